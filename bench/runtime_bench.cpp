// Runtime hot paths: entering and leaving a region (every function body,
// statement and condition of a program opens one), a call bracket with a
// region and a small allocation, JSON member, key and element picking, and text
// splitting. Each is run several rounds inside one runtime context; the best
// round is printed as nanoseconds per operation.
// Usage: build/bench/runtime_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "runtime/vexla_json.h"
#include "runtime/vexla_memory.h"
#include "runtime/vexla_text.h"

namespace {

// Every measurement runs its body this many times and keeps the fastest run.
constexpr int kRounds = 5;

// Times each whole run of body, keeps the minimum and divides by operations: a best run of 30 ms
// over 2,000,000 operations gives 15 ns. operations must match the loop count inside body, and the
// loop's own cost is included.
double best_ns_per_op(long operations, const std::function<void()>& body) {
    double best = 1e18;
    for (int round = 0; round < kRounds; round++) {
        auto start = std::chrono::steady_clock::now();
        body();
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        if (ns < best) best = ns;
    }
    return best / static_cast<double>(operations);
}

// Name left-aligned in 44 columns, then the figure in 10 columns with one decimal.
void report(const char* what, double ns) { std::printf("%-44s %10.1f ns/op\n", what, ns); }

// Members field0 … field<n-1>, each an object with id and name; 0 members gives "{}".
std::string json_object(int members) {
    std::string text = "{";
    for (int i = 0; i < members; i++) {
        if (i) text += ",";
        text += "\"field" + std::to_string(i) + "\": {\"id\": " + std::to_string(i) + ", \"name\": \"x\"}";
    }
    return text + "}";
}

// Elements are multiples of 7 (0, 7, … 6993 for 1000); 0 elements gives "[]".
std::string json_array(int elements) {
    std::string text = "[";
    for (int i = 0; i < elements; i++) text += (i ? ", " : "") + std::to_string(i * 7);
    return text + "]";
}

// Has the void(void *) shape that vexla_runtime_execute calls, so every benchmark runs inside that
// one runtime context; the argument is unused.
void run_benchmarks(void*) {
    const long regions = 2000000;
    // Opens and closes a region with nothing allocated, timing the bracket alone.
    report("region enter + leave", best_ns_per_op(regions, [] {
               for (long i = 0; i < regions; i++) {
                   VexlaRegionFrame frame = vexla_region_enter();
                   vexla_region_leave(&frame);
               }
           }));

    // Nests like a call: depth entered, region opened, three 24-byte allocations from the frame's
    // arena, then the region left before the depth, in reverse order.
    report("call: depth, region, 3 small allocations", best_ns_per_op(regions, [] {
               for (long i = 0; i < regions; i++) {
                   vexla_runtime_call_enter();
                   VexlaRegionFrame frame = vexla_region_enter();
                   for (int k = 0; k < 3; k++) vexla_arena_alloc(frame.arena, 24);
                   vexla_region_leave(&frame);
                   vexla_runtime_call_leave();
               }
           }));

    // Built once, outside the timed bodies, which capture it by reference.
    const std::string object = json_object(100);
    const long gets = 20000;
    // field99 is the object's last member. Each call gets its own region, so whatever it allocates
    // in frame.arena is released every iteration; the result is discarded.
    report("json_get, last of 100 members (4 KiB text)", best_ns_per_op(gets, [&] {
               for (long i = 0; i < gets; i++) {
                   VexlaRegionFrame frame = vexla_region_enter();
                   vexla_json_get(frame.arena, object.c_str(), "field99");
                   vexla_region_leave(&frame);
               }
           }));

    const long key_calls = 20000;
    report("json_keys, 100 members (4 KiB text)", best_ns_per_op(key_calls, [&] {
               for (long i = 0; i < key_calls; i++) {
                   VexlaRegionFrame frame = vexla_region_enter();
                   vexla_json_keys(frame.arena, object.c_str());
                   vexla_region_leave(&frame);
               }
           }));

    const std::string array = json_array(1000);
    const long item_calls = 5000;
    report("json_items, 1000 numbers", best_ns_per_op(item_calls, [&] {
               for (long i = 0; i < item_calls; i++) {
                   VexlaRegionFrame frame = vexla_region_enter();
                   vexla_json_items(frame.arena, array.c_str());
                   vexla_region_leave(&frame);
               }
           }));

    // Each part is followed by a comma, the last one too.
    std::string csv;
    for (int i = 0; i < 1000; i++) csv += "deger" + std::to_string(i) + ",";
    const long splits = 5000;
    report("text_split, 1000 parts", best_ns_per_op(splits, [&] {
               for (long i = 0; i < splits; i++) {
                   VexlaRegionFrame frame = vexla_region_enter();
                   vexla_text_split(frame.arena, csv.c_str(), ",");
                   vexla_region_leave(&frame);
               }
           }));
}

}  // namespace

int main() {
    // A failure must not jump over the C++ frames above; none is expected.
    vexla_runtime_set_fatal_hook([](VexlaRuntime*) { std::exit(1); });
    // Exit status 0 only when vexla_runtime_execute reports success.
    return vexla_runtime_execute(run_benchmarks, nullptr) ? 0 : 1;
}
