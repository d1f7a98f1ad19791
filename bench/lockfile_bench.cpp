// Reading vexla.lock back, as `deps`, `add` and `remove` do before they
// fetch: a generated lockfile of about the 4 MiB read limit (56,678 short
// records by default) is parsed, then the locked digest of every name is
// looked up, each several times; the best times are printed.
// Usage: build/bench/lockfile_bench [records] [rounds]   (defaults 56678 and 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "project/project.h"

namespace {

// The shortest records there are (path dependencies with one-byte values),
// so that the most fit the read limit, and every tenth a registry package
// with a digest.
std::vector<Dependency> generated_records(int count) {
    std::vector<Dependency> deps;
    deps.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Dependency dep;
        dep.name = "d" + std::to_string(i);
        dep.resolved = "/";
        if (i % 10 == 0) {
            dep.kind = DEP_KIND_REGISTRY;
            dep.version = "1.0.0";
            dep.integrity = "b";
        }
        deps.push_back(std::move(dep));
    }
    return deps;
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 56678;
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<Dependency> deps = generated_records(count);
    std::string text = lockfile_text(deps);

    double parse_ms = 0, lookup_ms = 0;
    for (int round = 0; round < rounds; ++round) {
        LockRecords records;
        auto start = std::chrono::steady_clock::now();
        if (!lockfile_parse(text, records) || records.by_name.size() != deps.size()) {
            std::fprintf(stderr, "lockfile_bench: the generated lockfile did not read back\n");
            return 1;
        }
        double parsed = elapsed_ms(start);
        start = std::chrono::steady_clock::now();
        std::size_t found = 0;
        for (const Dependency& dep : deps) {
            found += !lockfile_locked_digest(records, dep.name, dep.source, dep.version).empty();
        }
        double looked_up = elapsed_ms(start);
        if (found != (deps.size() + 9) / 10) return 1;
        parse_ms = round == 0 ? parsed : std::min(parse_ms, parsed);
        lookup_ms = round == 0 ? looked_up : std::min(lookup_ms, looked_up);
    }
    std::printf("%zu records, %.2f MiB: parse %.1f ms, %zu lookups %.1f ms\n", deps.size(),
                static_cast<double>(text.size()) / (1 << 20), parse_ms, deps.size(), lookup_ms);
    return 0;
}
