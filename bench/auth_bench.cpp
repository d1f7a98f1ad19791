// Password verification: how long vexla_auth_verify_password takes for the
// hash a service stores (the default 16384 KiB, 2 passes) and for stored
// hashes that ask more than this runtime ever makes, which it refuses without
// hashing. Beside each refusal stands the peer: the argon2 library verifying
// the same hash itself, which is what the served program would otherwise wait
// for. The huge hashes of the refusals are never made; their parameters are
// written into a genuine hash, as an attacker who controls a stored hash would.
// Usage: build/bench/auth_bench   (prints the time of each call and the ratios)
#include <argon2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "runtime/vexla_auth.h"

namespace {

constexpr int kRounds = 5;

double best_ms(const std::function<void()>& body) {
    double best = 1e18;
    for (int round = 0; round < kRounds; round++) {
        auto start = std::chrono::steady_clock::now();
        body();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ms < best) best = ms;
    }
    return best;
}

std::string genuine_hash(uint32_t passes, uint32_t memory_kib, uint32_t lanes) {
    const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    char encoded[256];
    argon2id_hash_encoded(passes, memory_kib, lanes, "pw", 2, salt, sizeof salt, 32, encoded, sizeof encoded);
    return encoded;
}

std::string with_parameters(const std::string& genuine, const char* parameters) {
    std::string crafted = genuine;
    size_t start = crafted.find("m=");
    crafted.replace(start, crafted.find('$', start) - start, parameters);
    return crafted;
}

}  // namespace

int main() {
    std::string stored = genuine_hash(2, 16384, 1);
    double normal = best_ms([&] { vexla_auth_verify_password(stored.c_str(), "pw"); });
    std::printf("%-44s %10.3f ms\n", "stored hash, m=16384 t=2 p=1 (verifies)", normal);

    // The library's own time grows with the parameters; the largest ones here
    // stay small enough to measure in seconds.
    const char* over_bounds[] = {"m=262145,t=2,p=1", "m=16384,t=5,p=1", "m=16384,t=2,p=9"};
    for (const char* parameters : over_bounds) {
        std::string crafted = with_parameters(stored, parameters);
        double refused = best_ms([&] { vexla_auth_verify_password(crafted.c_str(), "pw"); });
        auto start = std::chrono::steady_clock::now();
        argon2id_verify(crafted.c_str(), "pw", 2);
        double library = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-20s refused %8.3f us   library %10.1f ms   library / refusal %.0f\n", parameters, refused * 1000,
                    library, library / (refused > 1e-6 ? refused : 1e-6));
    }

    // The fault's own hash (1 GiB, 16 passes) would take the library tens of
    // seconds; only the refusal is timed.
    std::string fault = with_parameters(stored, "m=1048576,t=16,p=1");
    std::printf("%-20s refused %8.3f us\n", "m=1048576,t=16,p=1",
                1000 * best_ms([&] { vexla_auth_verify_password(fault.c_str(), "pw"); }));
    return 0;
}
