#include "runtime_io_helpers.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "vexla_memory.h"

namespace {

struct RunEnded {};

void throw_on_fatal(VexlaRuntime*) { throw RunEnded{}; }

void call_body(void* data) { (*static_cast<const std::function<void()>*>(data))(); }

}  // namespace

bool run_in_context(const std::function<void()>& body, uint64_t memory_limit) {
    VexlaFatalHook previous = vexla_runtime_set_fatal_hook(throw_on_fatal);
    VexlaRuntimeLimits limits{memory_limit, 0};
    bool ok = false;
    try {
        ok = vexla_runtime_execute_limits(call_body, const_cast<std::function<void()>*>(&body),
                                          memory_limit ? &limits : nullptr) == 1;
    } catch (const RunEnded&) {
        vexla_runtime_release(vexla_runtime_current());
    }
    vexla_runtime_set_fatal_hook(previous);
    return ok;
}

void TempDirTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexla-io-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
}

void TempDirTest::TearDown() {
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

int open_descriptor_count() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count++;
    return count;
}
