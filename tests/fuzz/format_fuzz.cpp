// libFuzzer target: any bytes the lexer reads keep their tokens through the
// formatter, and the formatted text is a fixed point. Built only by
// scripts/fuzz_format.sh (clang, ASan and UBSan).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/format_property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = format_property_fault(std::string_view(reinterpret_cast<const char*>(data), size));
    if (fault.empty()) return 0;
    std::fprintf(stdout, "formatter fault: %s\n", fault.c_str());
    std::fflush(stdout);
    std::abort();
}
