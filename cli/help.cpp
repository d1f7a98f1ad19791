// The version block, the banner and the help screen, in both languages,
// coloured or plain.
#include <cstdio>
#include <string>

#include "cli/cli.h"

namespace {

// Version string shared by the version block's title row and by both banners' version lines; each
// of those rows takes it through a single %s.
constexpr const char* kVersion = "0.9.0";

// Each row is an id, an output stream, then texts in the order Turkish plain, English plain,
// Turkish coloured, English coloured; some rows give only one, two or three of these. Texts are
// printf-style formats: banner_title takes two %s, plain_title three, most rows one or none.
// print_range walks ids by enumerator value, so the help screen lists rows in enum order from
// usage_heading to example_build, and any row placed in that span appears on it.
constexpr MessageRow<HelpText> kMessages[] = {
    {HelpText::version_title, MessageStream::out, "Vexla Programlama Dili %s\n", "Vexla Programming Language %s\n",
     "\033[1;36mVexla Programlama Dili %s\033[0m\n", "\033[1;36mVexla Programming Language %s\033[0m\n"},
    {HelpText::version_developer, MessageStream::out, "Gelistirici : Vexla Developers\n",
     "Developer   : Vexla Developers\n"},
    {HelpText::version_syntax, MessageStream::out, "Destek      : Turkce (TR) & Ingilizce (EN) Cift Dilli Soz Dizimi\n",
     "Syntax      : Bilingual English (EN) & Turkish (TR)\n"},
    {HelpText::version_engine, MessageStream::out,
     "Motor       : AST Interpreter & Strict C17 Native Backend (libvexla_rt.a)\n",
     "Engine      : AST Interpreter & Strict C17 Native Backend (libvexla_rt.a)\n"},
    {HelpText::version_platform, MessageStream::out,
     "Platform    : llhttp v9.4.4 Web · SQLite WAL · Argon2id · JSON-RPC 2.0 LSP\n"},
    {HelpText::version_license, MessageStream::out, "Lisans      : Apache-2.0\n", "License     : Apache-2.0\n"},
    {HelpText::banner_top, MessageStream::out, "\033[1;34m╭%s╮\033[0m\n"},
    {HelpText::banner_title, MessageStream::out,
     "\033[1;34m│\033[0m  \033[1;36m⚡ VEXLA\033[0m  \033[1m%s\033[0m  "
     "\033[2m· Vexla Developers\033[0m%s\033[1;34m│\033[0m\n"},
    {HelpText::banner_product, MessageStream::out, "Programlama Dili SDK", "Programming Language SDK"},
    {HelpText::banner_version, MessageStream::out,
     "\033[1;34m│\033[0m  \033[2mSurum:\033[0m \033[1;32m%s\033[0m  "
     "\033[2m|  Cift Dilli (TR / EN)  |  C17 Native + LSP\033[0m    \033[1;34m│\033[0m\n",
     "\033[1;34m│\033[0m  \033[2mVersion:\033[0m \033[1;32m%s\033[0m  "
     "\033[2m|  Bilingual (EN / TR)  |  C17 Native + LSP\033[0m   \033[1;34m│\033[0m\n"},
    {HelpText::banner_bottom, MessageStream::out, "\033[1;34m╰%s╯\033[0m\n\n"},
    {HelpText::plain_title, MessageStream::out, "%s\n%s%s\n"},
    {HelpText::plain_product, MessageStream::out, "  ⚡ Vexla Programlama Dili - Vexla Developers",
     "  ⚡ Vexla Programming Language - Vexla Developers"},
    {HelpText::plain_version, MessageStream::out, "  Surum: %s | Cift Dilli (TR / EN) Destekli         \n",
     "  Version: %s | Bilingual (EN / TR) Toolchain       \n"},
    {HelpText::plain_bottom, MessageStream::out, "%s\n\n"},
    {HelpText::usage_heading, MessageStream::out, "Kullanim:\n", "Usage:\n", "\033[1mKullanim:\033[0m\n",
     "\033[1mUsage:\033[0m\n"},
    {HelpText::usage, MessageStream::out, "  %s [--ui-lang tr|en] <komut> [dosya.vxl] [secenekler]\n\n",
     "  %s [--ui-lang en|tr] <command> [file.vxl] [options]\n\n",
     "  \033[36m%s\033[0m [--ui-lang tr|en] <komut> [dosya.vxl] [secenekler]\n\n",
     "  \033[36m%s\033[0m [--ui-lang en|tr] <command> [file.vxl] [options]\n\n"},
    {HelpText::project_heading, MessageStream::out, "Proje & Paket Magazasi:\n", "Project & Package Registry:\n",
     "\033[1;34mProje & Paket Magazasi:\033[0m\n", "\033[1;34mProject & Package Registry:\033[0m\n"},
    {HelpText::new_command, MessageStream::out,
     "  new <ad> [--lang tr|en] [--template cli|webapi]\n"
     "                          Yeni Vexla CLI veya Web API projesi olusturur\n",
     "  new <name> [--lang en|tr] [--template cli|webapi]\n"
     "                          Scaffold a new Vexla CLI or Web API project\n",
     "  \033[1;36mnew <ad> [--lang tr|en] [--template cli|webapi]\033[0m\n"
     "                          Yeni Vexla CLI veya Web API projesi olusturur\n",
     "  \033[1;36mnew <name> [--lang en|tr] [--template cli|webapi]\033[0m\n"
     "                          Scaffold a new Vexla CLI or Web API project\n"},
    {HelpText::search_command, MessageStream::out,
     "  search [sorgu]          Merkezi Vexla paket magazasinda paket arar\n",
     "  search [query]          Search the central Vexla package registry\n",
     "  \033[1;36msearch [sorgu]\033[0m          Merkezi Vexla paket magazasinda paket arar\n",
     "  \033[1;36msearch [query]\033[0m          Search the central Vexla package registry\n"},
    {HelpText::info_command, MessageStream::out,
     "  info <paket>            Paket surumlerini ve butunluk ozetini gosterir\n",
     "  info <package>          Inspect package metadata and BLAKE2b integrity\n",
     "  \033[1;36minfo <paket>\033[0m            Paket surumlerini ve butunluk ozetini gosterir\n",
     "  \033[1;36minfo <package>\033[0m          Inspect package metadata and BLAKE2b integrity\n"},
    {HelpText::add_command, MessageStream::out,
     "  add <paket>[@surum]     Paketi indirir, BLAKE2b dogrular ve vexla.toml'a ekler\n",
     "  add <pkg>[@version]     Download, verify BLAKE2b, and add to vexla.toml\n",
     "  \033[1;36madd <paket>[@surum]\033[0m     Paketi indirir, BLAKE2b dogrular ve vexla.toml'a ekler\n",
     "  \033[1;36madd <pkg>[@version]\033[0m     Download, verify BLAKE2b, and add to vexla.toml\n"},
    {HelpText::remove_command, MessageStream::out,
     "  remove <paket>          Paketi projeden ve vexla.lock'tan kaldirir\n",
     "  remove <package>        Remove a dependency from project and vexla.lock\n",
     "  \033[1;36mremove <paket>\033[0m          Paketi projeden ve vexla.lock'tan kaldirir\n",
     "  \033[1;36mremove <package>\033[0m        Remove a dependency from project and vexla.lock\n"},
    {HelpText::login_command, MessageStream::out,
     "  login | publish         Yayinci girisi yapar veya paketi magazaya yayimlar\n",
     "  login | publish         Authenticate as a publisher or publish a package\n",
     "  \033[1;36mlogin | publish\033[0m         Yayinci girisi yapar veya paketi magazaya yayimlar\n",
     "  \033[1;36mlogin | publish\033[0m         Authenticate as a publisher or publish a package\n"},
    {HelpText::deps_command, MessageStream::out,
     "  deps | lock             vexla.toml bagimliliklarini cozer ve vexla.lock yazar\n\n",
     "  deps | lock             Resolve vexla.toml dependencies and write vexla.lock\n\n",
     "  \033[1;36mdeps | lock\033[0m             vexla.toml bagimliliklarini cozer ve vexla.lock yazar\n\n",
     "  \033[1;36mdeps | lock\033[0m             Resolve vexla.toml dependencies and write vexla.lock\n\n"},
    {HelpText::run_heading, MessageStream::out, "Calistirma & Derleme:\n", "Run & Compile:\n",
     "\033[1;34mCalistirma & Derleme:\033[0m\n", "\033[1;34mRun & Compile:\033[0m\n"},
    {HelpText::run_command, MessageStream::out,
     "  run [dosya] [arg...]    Vexla programini (veya vexla.toml projesini) calistirir\n",
     "  run [file] [args...]    Run a Vexla program or vexla.toml project\n",
     "  \033[1;36mrun [dosya] [arg...]\033[0m    Vexla programini (veya vexla.toml projesini) calistirir\n",
     "  \033[1;36mrun [file] [args...]\033[0m    Run a Vexla program or vexla.toml project\n"},
    {HelpText::build_command, MessageStream::out,
     "  build [dosya] [-o bin]  Strict C17 ile tasinabilir native ikili derler\n",
     "  build [file] [-o bin]   Compile a portable native binary via strict C17\n",
     "  \033[1;36mbuild [dosya] [-o bin]\033[0m  Strict C17 ile tasinabilir native ikili derler\n",
     "  \033[1;36mbuild [file] [-o bin]\033[0m   Compile a portable native binary via strict C17\n"},
    {HelpText::to_c_command, MessageStream::out,
     "  to-c <dosya> [cikti.c]  Uretilen C17 kaynak kodunu disa aktarir\n\n",
     "  to-c <file> [out.c]     Emit generated ISO C17 source code\n\n",
     "  \033[1;36mto-c <dosya> [cikti.c]\033[0m  Uretilen C17 kaynak kodunu disa aktarir\n\n",
     "  \033[1;36mto-c <file> [out.c]\033[0m     Emit generated ISO C17 source code\n\n"},
    {HelpText::quality_heading, MessageStream::out, "Kalite & IDE:\n", "Quality & IDE:\n",
     "\033[1;34mKalite & IDE:\033[0m\n", "\033[1;34mQuality & IDE:\033[0m\n"},
    {HelpText::test_command, MessageStream::out,
     "  test [yol]              *_test.vxl / test_*.vxl testlerini iki backend ile kosar\n",
     "  test [path]             Run *_test.vxl / test_*.vxl on both backends\n",
     "  \033[1;36mtest [yol]\033[0m              *_test.vxl / test_*.vxl testlerini iki backend ile kosar\n",
     "  \033[1;36mtest [path]\033[0m             Run *_test.vxl / test_*.vxl on both backends\n"},
    {HelpText::check_command, MessageStream::out,
     "  check [dosya]           Soz dizimi (syntax) ve statik tip denetimi yapar\n",
     "  check [file]            Run syntax and static type checking\n",
     "  \033[1;36mcheck [dosya]\033[0m           Soz dizimi (syntax) ve statik tip denetimi yapar\n",
     "  \033[1;36mcheck [file]\033[0m            Run syntax and static type checking\n"},
    {HelpText::fmt_command, MessageStream::out,
     "  fmt [-p|-w] <dosya...>  Vexla kaynak kodunu otomatik bicimlendirir\n",
     "  fmt [-p|-w] <files...>  Format Vexla source files\n",
     "  \033[1;36mfmt [-p|-w] <dosya...>\033[0m  Vexla kaynak kodunu otomatik bicimlendirir\n",
     "  \033[1;36mfmt [-p|-w] <files...>\033[0m  Format Vexla source files\n"},
    {HelpText::lsp_command, MessageStream::out,
     "  lsp                     JSON-RPC 2.0 dil sunucusunu (stdio) baslatir\n",
     "  lsp                     Start JSON-RPC 2.0 language server (stdio)\n",
     "  \033[1;36mlsp\033[0m                     JSON-RPC 2.0 dil sunucusunu (stdio) baslatir\n",
     "  \033[1;36mlsp\033[0m                     Start JSON-RPC 2.0 language server (stdio)\n"},
    {HelpText::version_command, MessageStream::out,
     "  version, -v             Vexla surum ve platform bilgilerini gosterir\n",
     "  version, -v             Display Vexla version and platform info\n",
     "  \033[1;36mversion, -v\033[0m             Vexla surum ve platform bilgilerini gosterir\n",
     "  \033[1;36mversion, -v\033[0m             Display Vexla version and platform info\n"},
    {HelpText::help_command, MessageStream::out, "  help, -h                Bu yardim ekranini gosterir\n\n",
     "  help, -h                Show this help screen\n\n",
     "  \033[1;36mhelp, -h\033[0m                Bu yardim ekranini gosterir\n\n",
     "  \033[1;36mhelp, -h\033[0m                Show this help screen\n\n"},
    {HelpText::language_heading, MessageStream::out, "Dil Secimi:\n", "CLI Language:\n", "\033[1mDil Secimi:\033[0m\n",
     "\033[1mCLI Language:\033[0m\n"},
    {HelpText::language_text, MessageStream::out,
     "  CLI dili sistem dilini otomatik algilar; VEXLA_LANG=tr|en veya --ui-lang tr|en ile degistirilebilir.\n\n",
     "  Auto-detected from OS locale; override with VEXLA_LANG=en|tr or --ui-lang en|tr.\n\n"},
    {HelpText::examples_heading, MessageStream::out, "Hizli Baslangic Ornekleri:\n", "Quick Start Examples:\n",
     "\033[1mHizli Baslangic Ornekleri:\033[0m\n", "\033[1mQuick Start Examples:\033[0m\n"},
    {HelpText::example_new, MessageStream::out, "    %s new ilk_apim --template webapi\n",
     "    %s new my_api --template webapi\n", "  \033[2m$ %s new ilk_apim --template webapi\033[0m\n",
     "  \033[2m$ %s new my_api --template webapi\033[0m\n"},
    {HelpText::example_run, MessageStream::out, "    %s run\n", nullptr, "  \033[2m$ %s run\033[0m\n"},
    {HelpText::example_build, MessageStream::out, "    %s build -o build/app && ./build/app\n", nullptr,
     "  \033[2m$ %s build -o build/app && ./build/app\033[0m\n"},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, HelpText::count>());

// ---- banner -------------------------------------------------------------------

// Terminal columns of a text without escape sequences; the lightning sign is
// a wide character and takes two.
std::size_t columns(const std::string& text) {
    // Static so the UTF-8 bytes of the wide sign are built once; the loop compares them byte by
    // byte against the text.
    static const std::string wide = "⚡";
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // compare clips the length at the end of the text, so a partial match in the last bytes
        // does not count as the wide sign.
        if (text.compare(i, wide.size(), wide) == 0) {
            // The wide sign is counted as two columns in one step, so its bytes must not also
            // reach the single-column branch below.
            count += 2;
            // Skips the sign's remaining bytes; the loop's own ++i moves past the last one.
            i += wide.size() - 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Only bytes that are not UTF-8 continuation bytes (top bits 10) are counted, so each
            // multi-byte character such as "·" or "─" adds one column. For example, "  ⚡ VEXLA  "
            // gives 2 + 2 + 1 + 5 + 2 = 12. Escape sequences would be counted byte by byte, which
            // is why callers measure text without them.
            ++count;
        }
    }
    // The count is in terminal columns, not bytes or characters, and can be smaller than
    // text.size().
    return count;
}

// Returns the spaces that bring the visible text up to width columns.
std::string pad_to(const std::string& visible, std::size_t width) {
    std::size_t used = columns(visible);
    // Text that already fills or passes the width gets no padding; the comparison comes first so
    // the unsigned subtraction cannot wrap around.
    return used < width ? std::string(width - used, ' ') : std::string();
}

// Repeats a string rather than a char because "─" is several bytes in UTF-8; a count of zero or
// below returns an empty string.
std::string repeat(const char* piece, int times) {
    std::string line;
    for (int i = 0; i < times; ++i) line += piece;
    return line;
}

// The box is 64 columns wide: its corners and edges sit at columns 1 and 64.
constexpr std::size_t kBoxWidth = 64;
// The plain banner's lines are as wide as its version line.
constexpr std::size_t kPlainWidth = 55;

void print_colored_banner() {
    // 62 rule pieces plus the two corner characters fill the 64 columns of the box.
    std::string rule = repeat("─", kBoxWidth - 2);
    // The product name is formatted once in the active language and used both inside the title row
    // and in the measured copy below.
    std::string product = format_message(kMessages, HelpText::banner_product);
    // Mirrors the visible text of banner_title without its escape sequences, so columns() can
    // measure it; this line has to change whenever banner_title's wording changes. In English it
    // is 12 + 24 + 20 = 56 columns, so pad_to adds 6 spaces to reach 62. In Turkish the product is
    // 20 columns, the total is 52, and 10 spaces are added.
    std::string inside = "  ⚡ VEXLA  " + product + "  · Vexla Developers";
    print_message(kMessages, HelpText::banner_top, rule.c_str());
    // The padding fills the second %s, between the text and the closing right edge.
    print_message(kMessages, HelpText::banner_title, product.c_str(), pad_to(inside, kBoxWidth - 2).c_str());
    // The version line is not padded here; its trailing spaces are fixed in the row, so where its
    // right edge lands depends on how long kVersion is.
    print_message(kMessages, HelpText::banner_version, kVersion);
    // The bottom edge reuses the same rule as the top so both corners line up.
    print_message(kMessages, HelpText::banner_bottom, rule.c_str());
}

void print_plain_banner() {
    // The plain banner frames its text with lines of '=' above and below, with no side edges.
    std::string rule(53, '=');
    // The plain product text starts with the wide sign, so its width is measured with columns()
    // and not with size(). In English it is 2 + 2 + 1 + 45 = 50 columns.
    std::string product = format_message(kMessages, HelpText::plain_product);
    // plain_title prints the rule on its own line, then the product followed by its padding. For
    // the English 50-column product, pad_to adds 5 spaces to reach 55.
    print_message(kMessages, HelpText::plain_title, rule.c_str(), product.c_str(),
                  pad_to(product, kPlainWidth).c_str());
    // The plain version row has fixed trailing spaces, like the coloured one.
    print_message(kMessages, HelpText::plain_version, kVersion);
    print_message(kMessages, HelpText::plain_bottom, rule.c_str());
}

// Prints every id from first to last, both ends included, by stepping through their integer
// values. It relies on the ids in between being consecutive enumerators with rows of their own.
// The same argument goes to each row, and a range with first after last prints nothing.
void print_range(HelpText first, HelpText last, const char* argument) {
    for (int id = static_cast<int>(first); id <= static_cast<int>(last); ++id) {
        print_message(kMessages, static_cast<HelpText>(id), argument);
    }
}

}  // namespace

// Prints the six version rows from title to license; only the title row has a %s, and that is
// where kVersion goes.
void print_version() { print_range(HelpText::version_title, HelpText::version_license, kVersion); }

// argv0 is the name the program was invoked with; it fills the %s in the usage line and in the
// quick start examples.
void print_help(const char* argv0) {
    // The banner style follows what use_color reports for stdout; the coloured and plain banners
    // use separate rows and separate width rules.
    if (use_color(stdout)) print_colored_banner();
    else print_plain_banner();
    // Prints the rest of the help screen in enum order, from the usage heading through the last
    // example.
    print_range(HelpText::usage_heading, HelpText::example_build, argv0);
}
