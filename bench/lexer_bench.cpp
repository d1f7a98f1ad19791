// Lexing speed: tokenises a generated source of just under 8 MiB (the largest
// file the lexer accepts) several times and prints the best time.
// Usage: build/bench/lexer_bench [file.vxl]   (a given file replaces the generated one)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/lexer.h"

namespace {

// A mix of what real programs hold: keywords in both languages, identifiers,
// numbers, strings, interpolated strings, operators and comments.
std::string generated_source() {
    const std::string unit =
        "// hesap modulu\n"
        "fonksiyon topla_ve_yaz(a: i32, b: i32) -> i32 {\n"
        "    degisken toplam = a + b * 2 - (a % 7);\n"
        "    eger toplam >= 100 && b != 0 { yaz($\"toplam {toplam} buyuk, oran {toplam / b}\"); }\n"
        "    /* blok yorum */ let ratio = 3.25e1 * 1.5;\n"
        "    for i in 0..10 { toplam += i; }\n"
        "    return toplam ?? 0;\n"
        "}\n"
        "fn greet(name: string) -> string { return \"Merhaba, \\\"\" + name + \"\\\"\\n\"; }\n";
    std::string source;
    source.reserve(kLexerSourceLimit);
    while (source.size() + unit.size() <= kLexerSourceLimit) source += unit;
    return source;
}

}  // namespace

int main(int argc, char** argv) {
    std::string source;
    if (argc > 1) {
        std::ifstream file(argv[1], std::ios::binary);
        std::stringstream buffer;
        buffer << file.rdbuf();
        source = buffer.str();
    } else {
        source = generated_source();
    }
    double best_ms = 1e9;
    long tokens = 0;
    for (int round = 0; round < 5; round++) {
        Lexer lexer;
        if (!lexer_open_text(&lexer, source, "bench.vxl")) return 1;
        auto start = std::chrono::steady_clock::now();
        tokens = 0;
        for (;;) {
            Token token = lexer_next_token(&lexer);
            if (token.type == TOKEN_EOF) break;
            if (lexer.failed) return 1;
            tokens++;
        }
        auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
        if (elapsed.count() < best_ms) best_ms = elapsed.count();
        lexer_close(&lexer);
    }
    std::printf("lexer: %zu bytes, %ld tokens, best of 5: %.1f ms (%.0f MiB/s)\n", source.size(), tokens, best_ms,
                source.size() / 1048576.0 / (best_ms / 1000.0));
    return 0;
}
