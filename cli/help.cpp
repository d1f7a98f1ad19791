// The version block, the banner and the help screen, in both languages,
// coloured or plain.
#include <cstdio>
#include <string>

#include "cli/cli.h"

namespace {

constexpr const char* VERSION = "0.9.0";

constexpr const char* RESET = "\033[0m";
constexpr const char* BOLD = "\033[1m";
constexpr const char* BOLD_BLUE = "\033[1;34m";
constexpr const char* BOLD_CYAN = "\033[1;36m";
constexpr const char* CYAN = "\033[36m";
constexpr const char* DIM_PROMPT = "\033[2m$ ";

// ---- version block ------------------------------------------------------------

const UiText version_title = {"%sVexla Programlama Dili %s%s\n", "%sVexla Programming Language %s%s\n"};
const UiText version_lines[] = {
    {"Gelistirici : Vexla Developers\n", "Developer   : Vexla Developers\n"},
    {"Destek      : Turkce (TR) & Ingilizce (EN) Cift Dilli Soz Dizimi\n",
     "Syntax      : Bilingual English (EN) & Turkish (TR)\n"},
    {"Motor       : AST Interpreter & Strict C17 Native Backend (libvexla_rt.a)\n",
     "Engine      : AST Interpreter & Strict C17 Native Backend (libvexla_rt.a)\n"},
    {"Platform    : llhttp v9.4.4 Web · SQLite WAL · Argon2id · JSON-RPC 2.0 LSP\n",
     "Platform    : llhttp v9.4.4 Web · SQLite WAL · Argon2id · JSON-RPC 2.0 LSP\n"},
    {"Lisans      : Apache-2.0\n", "License     : Apache-2.0\n"},
};

// ---- banner -------------------------------------------------------------------

// Terminal columns of a text without escape sequences; the lightning sign is
// a wide character and takes two.
std::size_t columns(const std::string& text) {
    static const std::string wide = "⚡";
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, wide.size(), wide) == 0) {
            count += 2;
            i += wide.size() - 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

std::string pad_to(const std::string& visible, std::size_t width) {
    std::size_t used = columns(visible);
    return used < width ? std::string(width - used, ' ') : std::string();
}

std::string repeat(const char* piece, int times) {
    std::string line;
    for (int i = 0; i < times; ++i) line += piece;
    return line;
}

const UiText banner_product = {"Programlama Dili SDK", "Programming Language SDK"};
const UiText banner_version = {
    "\033[1;34m│\033[0m  \033[2mSurum:\033[0m \033[1;32m%s\033[0m  \033[2m|  Cift Dilli (TR / EN)  |  C17 Native + LSP\033[0m    "
    "\033[1;34m│\033[0m\n",
    "\033[1;34m│\033[0m  \033[2mVersion:\033[0m \033[1;32m%s\033[0m  \033[2m|  Bilingual (EN / TR)  |  C17 Native + LSP\033[0m   "
    "\033[1;34m│\033[0m\n",
};
const UiText plain_product = {"  ⚡ Vexla Programlama Dili - Vexla Developers",
                              "  ⚡ Vexla Programming Language - Vexla Developers"};
const UiText plain_version = {"  Surum: %s | Cift Dilli (TR / EN) Destekli         \n",
                              "  Version: %s | Bilingual (EN / TR) Toolchain       \n"};

// The box is 64 columns wide: its corners and edges sit at columns 1 and 64.
constexpr std::size_t BOX_WIDTH = 64;
// The plain banner's lines are as wide as its version line.
constexpr std::size_t PLAIN_WIDTH = 55;

void print_colored_banner() {
    std::printf("%s╭%s╮%s\n", BOLD_BLUE, repeat("─", BOX_WIDTH - 2).c_str(), RESET);
    std::string inside = std::string("  ⚡ VEXLA  ") + ui_text(banner_product) + "  · Vexla Developers";
    std::printf("%s│%s  %s⚡ VEXLA%s  %s%s%s  \033[2m· Vexla Developers%s%s%s│%s\n", BOLD_BLUE, RESET, BOLD_CYAN, RESET,
                BOLD, ui_text(banner_product), RESET, RESET, pad_to(inside, BOX_WIDTH - 2).c_str(), BOLD_BLUE,
                RESET);
    std::printf(ui_text(banner_version), VERSION);
    std::printf("%s╰%s╯%s\n\n", BOLD_BLUE, repeat("─", BOX_WIDTH - 2).c_str(), RESET);
}

void print_plain_banner() {
    std::string rule(53, '=');
    std::string product = ui_text(plain_product);
    std::printf("%s\n%s%s\n", rule.c_str(), product.c_str(), pad_to(product, PLAIN_WIDTH).c_str());
    std::printf(ui_text(plain_version), VERSION);
    std::printf("%s\n\n", rule.c_str());
}

// ---- help body ----------------------------------------------------------------

// How a line of the help body is coloured; every line is one printf format.
enum class Style {
    Heading,      // "%s...%s" in bold blue
    BoldHeading,  // "%s...%s" in bold
    Command,      // "%s...%s" around the command part, in bold cyan
    Usage,        // "%s%s%s": cyan, program name, reset
    Example,      // "%s%s...%s": dim prompt, program name, reset
    Text,         // no arguments
};

struct HelpLine {
    Style style;
    UiText text;
};

const HelpLine help_body[] = {
    {Style::BoldHeading, {"%sKullanim:%s\n", "%sUsage:%s\n"}},
    {Style::Usage,
     {"  %s%s%s [--ui-lang tr|en] <komut> [dosya.vxl] [secenekler]\n\n",
      "  %s%s%s [--ui-lang en|tr] <command> [file.vxl] [options]\n\n"}},
    {Style::Heading, {"%sProje & Paket Magazasi:%s\n", "%sProject & Package Registry:%s\n"}},
    {Style::Command,
     {"  %snew <ad> [--lang tr|en] [--template cli|webapi]%s\n"
      "                          Yeni Vexla CLI veya Web API projesi olusturur\n",
      "  %snew <name> [--lang en|tr] [--template cli|webapi]%s\n"
      "                          Scaffold a new Vexla CLI or Web API project\n"}},
    {Style::Command,
     {"  %ssearch [sorgu]%s          Merkezi Vexla paket magazasinda paket arar\n",
      "  %ssearch [query]%s          Search the central Vexla package registry\n"}},
    {Style::Command,
     {"  %sinfo <paket>%s            Paket surumlerini ve butunluk ozetini gosterir\n",
      "  %sinfo <package>%s          Inspect package metadata and BLAKE2b integrity\n"}},
    {Style::Command,
     {"  %sadd <paket>[@surum]%s     Paketi indirir, BLAKE2b dogrular ve vexla.toml'a ekler\n",
      "  %sadd <pkg>[@version]%s     Download, verify BLAKE2b, and add to vexla.toml\n"}},
    {Style::Command,
     {"  %sremove <paket>%s          Paketi projeden ve vexla.lock'tan kaldirir\n",
      "  %sremove <package>%s        Remove a dependency from project and vexla.lock\n"}},
    {Style::Command,
     {"  %slogin | publish%s         Yayinci girisi yapar veya paketi magazaya yayimlar\n",
      "  %slogin | publish%s         Authenticate as a publisher or publish a package\n"}},
    {Style::Command,
     {"  %sdeps | lock%s             vexla.toml bagimliliklarini cozer ve vexla.lock yazar\n\n",
      "  %sdeps | lock%s             Resolve vexla.toml dependencies and write vexla.lock\n\n"}},
    {Style::Heading, {"%sCalistirma & Derleme:%s\n", "%sRun & Compile:%s\n"}},
    {Style::Command,
     {"  %srun [dosya] [arg...]%s    Vexla programini (veya vexla.toml projesini) calistirir\n",
      "  %srun [file] [args...]%s    Run a Vexla program or vexla.toml project\n"}},
    {Style::Command,
     {"  %sbuild [dosya] [-o bin]%s  Strict C17 ile tasinabilir native ikili derler\n",
      "  %sbuild [file] [-o bin]%s   Compile a portable native binary via strict C17\n"}},
    {Style::Command,
     {"  %sto-c <dosya> [cikti.c]%s  Uretilen C17 kaynak kodunu disa aktarir\n\n",
      "  %sto-c <file> [out.c]%s     Emit generated ISO C17 source code\n\n"}},
    {Style::Heading, {"%sKalite & IDE:%s\n", "%sQuality & IDE:%s\n"}},
    {Style::Command,
     {"  %stest [yol]%s              *_test.vxl / test_*.vxl testlerini iki backend ile kosar\n",
      "  %stest [path]%s             Run *_test.vxl / test_*.vxl on both backends\n"}},
    {Style::Command,
     {"  %scheck [dosya]%s           Soz dizimi (syntax) ve statik tip denetimi yapar\n",
      "  %scheck [file]%s            Run syntax and static type checking\n"}},
    {Style::Command,
     {"  %sfmt [-p|-w] <dosya...>%s  Vexla kaynak kodunu otomatik bicimlendirir\n",
      "  %sfmt [-p|-w] <files...>%s  Format Vexla source files\n"}},
    {Style::Command,
     {"  %slsp%s                     JSON-RPC 2.0 dil sunucusunu (stdio) baslatir\n",
      "  %slsp%s                     Start JSON-RPC 2.0 language server (stdio)\n"}},
    {Style::Command,
     {"  %sversion, -v%s             Vexla surum ve platform bilgilerini gosterir\n",
      "  %sversion, -v%s             Display Vexla version and platform info\n"}},
    {Style::Command,
     {"  %shelp, -h%s                Bu yardim ekranini gosterir\n\n",
      "  %shelp, -h%s                Show this help screen\n\n"}},
    {Style::BoldHeading, {"%sDil Secimi:%s\n", "%sCLI Language:%s\n"}},
    {Style::Text,
     {"  CLI dili sistem dilini otomatik algilar; VEXLA_LANG=tr|en veya --ui-lang tr|en ile degistirilebilir.\n\n",
      "  Auto-detected from OS locale; override with VEXLA_LANG=en|tr or --ui-lang en|tr.\n\n"}},
    {Style::BoldHeading, {"%sHizli Baslangic Ornekleri:%s\n", "%sQuick Start Examples:%s\n"}},
    {Style::Example, {"  %s%s new ilk_apim --template webapi%s\n", "  %s%s new my_api --template webapi%s\n"}},
    {Style::Example, {"  %s%s run%s\n", "  %s%s run%s\n"}},
    {Style::Example,
     {"  %s%s build -o build/app && ./build/app%s\n", "  %s%s build -o build/app && ./build/app%s\n"}},
};

void print_help_line(const HelpLine& line, const char* argv0, bool color) {
    const char* format = ui_text(line.text);
    const char* reset = color ? RESET : "";
    switch (line.style) {
        case Style::Heading: std::printf(format, color ? BOLD_BLUE : "", reset); break;
        case Style::BoldHeading: std::printf(format, color ? BOLD : "", reset); break;
        case Style::Command: std::printf(format, color ? BOLD_CYAN : "", reset); break;
        case Style::Usage: std::printf(format, color ? CYAN : "", argv0, reset); break;
        case Style::Example: std::printf(format, color ? DIM_PROMPT : "  ", argv0, reset); break;
        case Style::Text: std::fputs(format, stdout); break;
    }
}

}  // namespace

void print_version() {
    bool color = use_color(stdout);
    std::printf(ui_text(version_title), color ? BOLD_CYAN : "", VERSION, color ? RESET : "");
    for (const UiText& line : version_lines) std::fputs(ui_text(line), stdout);
}

void print_help(const char* argv0) {
    if (use_color(stdout)) print_colored_banner();
    else print_plain_banner();
    bool color = use_color(stdout);
    for (const HelpLine& line : help_body) print_help_line(line, argv0, color);
}
