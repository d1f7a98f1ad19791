// Whole-file reads: read_file_limited on a 1 KiB file beside the same read
// done with open, read(2) and close; and the language server's hover over a
// project document whose imports cost a manifest read each (100 and 4,000
// that resolve to nothing) or an import file read each (64 small modules).
// The best of several rounds is printed.
// Usage: build/bench/file_read_bench
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "lsp/lsp_internal.h"
#include "project/project.h"
#include "runtime/vexla_memory.h"

namespace {

constexpr int kRounds = 5;

double best_ns(long operations, const std::function<void()>& body) {
    double best = 1e18;
    for (int round = 0; round < kRounds; round++) {
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < operations; i++) body();
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        if (ns < best) best = ns;
    }
    return best / static_cast<double>(operations);
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The plain system-call read of a small file, the floor for read_file_limited.
std::string read_with_syscalls(const std::string& path) {
    char buffer[4096];
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = fd < 0 ? -1 : read(fd, buffer, sizeof buffer);
    if (fd >= 0) close(fd);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

void bench_small_file(const std::filesystem::path& dir) {
    const std::string path = dir / "one_kib.txt";
    write_file(path, std::string(1023, 'x') + "\n");
    std::string out;
    double limited = best_ns(20000, [&] { read_file_limited(path, out); });
    double plain = best_ns(20000, [&] { out = read_with_syscalls(path); });
    std::printf("%-44s %10.0f ns/op\n", "read_file_limited, 1 KiB file", limited);
    std::printf("%-44s %10.0f ns/op\n", "open + read(2) + close, 1 KiB file", plain);
}

// A hover over `main` in a document of the project at `dir` that holds
// `imports` import lines; every import is looked up, found or not.
double hover_ms(const std::filesystem::path& dir, const std::string& imports) {
    LspServer server;
    server.arena = vexla_arena_create(1 << 20);
    const std::string uri = lsp_uri_from_path((dir / "src/main.vxl").string());
    std::optional<LspDocument> set_aside;
    server.documents.open(uri, imports + "fn main() {\n}\n", set_aside);
    const std::string params = "{\"textDocument\":{\"uri\":\"" + uri + "\"},\"position\":{\"line\":" +
                               std::to_string(std::count(imports.begin(), imports.end(), '\n')) + ",\"character\":4}}";
    double ns = best_ns(1, [&] {
        if (lsp_hover(server, params.c_str()) == "null") std::abort();
    });
    vexla_arena_destroy(server.arena);
    return ns / 1e6;
}

void bench_hover(const std::filesystem::path& dir) {
    write_file(dir / "vexla.toml", "[package]\nname = \"bench\"\nversion = \"0.1.0\"\n");
    write_file(dir / "src/main.vxl", "fn main() {\n}\n");
    for (int count : {100, 4000}) {
        std::string imports;
        for (int i = 0; i < count; i++) imports += "import \"missing_" + std::to_string(i) + ".vxl\"\n";
        std::string what = "hover, " + std::to_string(count) + " unresolvable imports";
        std::printf("%-44s %10.2f ms\n", what.c_str(), hover_ms(dir, imports));
    }
    std::string imports;
    for (int i = 0; i < 64; i++) {
        std::string name = "mod_" + std::to_string(i) + ".vxl";
        write_file(dir / "src" / name, "fn f" + std::to_string(i) + "() {\n}\n" + std::string(1000, '\n'));
        imports += "import \"" + name + "\"\n";
    }
    std::printf("%-44s %10.2f ms\n", "hover, 64 imports of 1 KiB modules", hover_ms(dir, imports));
}

}  // namespace

int main() {
    char pattern[] = "/tmp/vexla-file-read-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    std::filesystem::path dir = made;
    bench_small_file(dir);
    bench_hover(dir);
    std::filesystem::remove_all(dir);
    return 0;
}
