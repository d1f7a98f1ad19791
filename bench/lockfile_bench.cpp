// Reading vexla.lock back, as `deps`, `add` and `remove` do before they
// fetch. The reader takes at most one record per dependency a manifest may
// hold, so the largest work is the most records with the longest values: a
// generated lockfile of that many records whose paths hold control bytes
// (the longest form a byte is written in), the whole file about the 4 MiB
// read limit, is parsed and every name's locked digest looked up several
// times; then the same file with one more record, which the reader refuses
// at that record's first line. The best times are printed.
// Usage: build/bench/lockfile_bench [path bytes] [rounds]   (defaults 9000 and 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "project/project.h"

namespace {

// Path dependencies whose source and resolved paths are `path_bytes` long,
// every other byte a control byte, and every tenth a registry package with a
// digest.
std::vector<Dependency> generated_records(std::size_t count, std::size_t path_bytes) {
    std::string path = "/";
    while (path.size() < path_bytes) path += path.size() % 2 ? '\x01' : 'p';
    std::vector<Dependency> deps;
    deps.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Dependency dep;
        dep.name = "d" + std::to_string(i);
        dep.source = path;
        dep.resolved = path;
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
    std::size_t path_bytes = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 9000;
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<Dependency> deps = generated_records(kManifestDependencyMax + 1, path_bytes);
    const std::string over = lockfile_text(deps);
    deps.pop_back();
    const std::string text = lockfile_text(deps);
    // The line of the record past the limit: the header's three, then six
    // for each path record and eight for each registry record (every tenth).
    std::size_t registry_records = (deps.size() + 9) / 10;
    int expected_line = static_cast<int>(3 + 6 * deps.size() + 2 * registry_records + 1);

    double parse_ms = 0, lookup_ms = 0, refuse_ms = 0;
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
        for (int again = 0; again < 1000; ++again) {
            for (const Dependency& dep : deps) {
                found += !lockfile_locked_digest(records, dep.name, dep.source, dep.version).empty();
            }
        }
        double looked_up = elapsed_ms(start);
        if (found != registry_records * 1000) return 1;
        int bad_line = 0;
        start = std::chrono::steady_clock::now();
        if (lockfile_parse(over, records, &bad_line) || bad_line != expected_line) {
            std::fprintf(stderr, "lockfile_bench: a record past the limit was not refused at line %d\n", expected_line);
            return 1;
        }
        double refused = elapsed_ms(start);
        parse_ms = round == 0 ? parsed : std::min(parse_ms, parsed);
        lookup_ms = round == 0 ? looked_up : std::min(lookup_ms, looked_up);
        refuse_ms = round == 0 ? refused : std::min(refuse_ms, refused);
    }
    std::printf("%zu records, %.2f MiB: parse %.1f ms, %zu lookups %.1f ms; one more record refused in %.1f ms\n",
                deps.size(), static_cast<double>(text.size()) / (1 << 20), parse_ms, deps.size() * 1000, lookup_ms,
                refuse_ms);
    return 0;
}
