// A served route for the web benchmark (bench/web_bench.sh): the loop a
// translated program runs for one routed function, answering
// GET /api/items/:id with a small JSON object, until the process is stopped.
// Usage: build/bench/web_bench [port]   (prints the bound port on stdout)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/vexla_memory.h"
#include "runtime/vexla_web.h"

namespace {

void serve(void* data) {
    int port = *static_cast<int*>(data);
    vexla_web_route("GET", "/api/items/:id", "Read an item");
    VexlaWebListenResult listening = vexla_web_listen(port);
    if (listening.error) {
        std::fprintf(stderr, "web_bench: %s\n", listening.error);
        return;
    }
    std::printf("%d\n", listening.value);
    std::fflush(stdout);
    while (vexla_web_accept(0)) {
        VexlaRegionFrame request_region = vexla_region_enter();
        if (vexla_web_match("GET", "/api/items/:id")) {
            VexlaWebOption id = vexla_req_param(nullptr, "id");
            std::string body = std::string("{\"id\":") + id.text +
                               ",\"name\":\"Widget\",\"price\":1250,\"tags\":[\"tools\",\"metal\"],\"in_stock\":true}";
            vexla_res_json(200, body.c_str());
        }
        vexla_region_leave(&request_region);
    }
    vexla_web_close();
}

}  // namespace

int main(int argc, char** argv) {
    int port = argc > 1 ? std::atoi(argv[1]) : 0;
    return vexla_runtime_execute(serve, &port) ? 0 : 1;
}
