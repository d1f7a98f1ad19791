// `vexla new`: a ready-to-run project directory from one of two templates,
// written with the language's Turkish or English words.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "project/project.h"
#include "tools/tool_support.h"
#include "tools/tools.h"

namespace {

// Each enumerator picks the row of kMessages at the same position; `count` is not a message but
// the number of them, which the static check compares with the table.
enum class NewMessage {
    invalid_name,
    invalid_template,
    path_exists,
    cannot_create_directories,
    cannot_create_file,
    cannot_write_file,
    left_incomplete,
    created,  // name, kind
    count,
};

// Each row gives its message, the stream it goes to, and its Turkish and English texts; only the
// `created` row adds coloured forms, whose positional %1$s and %2$s let the project name appear
// several times and the kind once.
constexpr MessageRow<NewMessage> kMessages[] = {
    {NewMessage::invalid_name, MessageStream::err,
     "Vexla: Gecersiz proje adi '%s'. Yalniz harf, rakam, '_' ve '-' kullanin.\n",
     "Vexla: invalid project name '%s'. Use only letters, digits, '_' and '-'.\n"},
    {NewMessage::invalid_template, MessageStream::err,
     "Vexla: Gecersiz sablon '%s'. Desteklenen sablonlar: 'cli', 'webapi'.\n",
     "Vexla: invalid template '%s'. Supported templates: 'cli', 'webapi'.\n"},
    {NewMessage::path_exists, MessageStream::err, "Vexla: '%s' yolu zaten mevcut.\n",
     "Vexla: path '%s' already exists.\n"},
    {NewMessage::cannot_create_directories, MessageStream::err, "Vexla: Proje klasorleri olusturulamadi: %s\n",
     "Vexla: failed to create project directories: %s\n"},
    {NewMessage::cannot_create_file, MessageStream::err, "Vexla: '%s' olusturulamadi: %s\n",
     "Vexla: failed to create '%s': %s\n"},
    {NewMessage::cannot_write_file, MessageStream::err, "Vexla: '%s' yazilamadi.\n", "Vexla: failed to write '%s'.\n"},
    {NewMessage::left_incomplete, MessageStream::err,
     "Vexla: '%s' projesi yarim kaldi; yeniden denemeden once silin.\n",
     "Vexla: project '%s' was left incomplete; remove it before trying again.\n"},
    // Name, then kind; only the coloured form shows the kind, the new tree and the next step.
    {NewMessage::created, MessageStream::out, "Yeni Vexla projesi olusturuldu: '%s'\n",
     "Created new Vexla project: '%s'\n",
     "\033[1;32m✔\033[0m Yeni Vexla %2$s projesi olusturuldu: \033[1;36m%1$s\033[0m\n"
     "  \033[2m├──\033[0m %1$s/vexla.toml\n"
     "  \033[2m├──\033[0m %1$s/src/main.vxl\n"
     "  \033[2m└──\033[0m %1$s/tests/basic_test.vxl\n\n"
     "  \033[1;34m➜\033[0m Baslatmak icin:\n"
     "    \033[36mcd %1$s && vexla run\033[0m\n",
     "\033[1;32m✔\033[0m Created new Vexla %2$s project: \033[1;36m%1$s\033[0m\n"
     "  \033[2m├──\033[0m %1$s/vexla.toml\n"
     "  \033[2m├──\033[0m %1$s/src/main.vxl\n"
     "  \033[2m└──\033[0m %1$s/tests/basic_test.vxl\n\n"
     "  \033[1;34m➜\033[0m Next steps:\n"
     "    \033[36mcd %1$s && vexla run\033[0m\n"},
};

// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, NewMessage::count>());

// ---- file texts --------------------------------------------------------------------------

constexpr const char* kManifestFormat =
    "[package]\nname = \"%s\"\nversion = \"0.1.0\"\nentry = \"src/main.vxl\"\n\n[dependencies]\n";
// Keeps build output, the .vexla directory and SQLite database files, with their -wal and -shm
// companions, out of version control.
constexpr const char* kGitignore = "build/\n.vexla/\n*.sqlite\n*.sqlite-wal\n*.sqlite-shm\n";

// The three source texts of one language; cli_main and test are written as they stand, and only
// web_main goes through fill_name.
struct TemplateTexts {
    const char* cli_main;
    const char* test;
    const char* web_main;  // format text: both %s are the project name
};

// The English texts; web_main holds two %s, one in the header comment and one as the health
// response's service name.
constexpr TemplateTexts kEnglish = {
    "fn greet(name: string): string {\n    return $\"Hello, {name}!\";\n}\n\nprint(greet(\"Vexla\"));\n",
    "fn add(a: i32, b: i32): i32 {\n    return a + b;\n}\n\nassert(add(2, 3) == 5, \"2 + 3 must equal 5\");\n"
    "print(\"ok\");\n",
    "// %s - Vexla Enterprise Web API (Native C17 + OpenAPI 3.0.3 + Studio /forge)\n"
    "\n"
    "struct HealthResponse {\n    status: string;\n    service: string;\n}\n\n"
    "struct MessageResponse {\n    message: string;\n}\n\n"
    "struct ItemResponse {\n    id: string;\n    active: bool;\n}\n\n"
    "struct GreetRequest {\n    name: string;\n}\n\n"
    "@get(\"/healthz\", \"Health check\")\n"
    "fn health(): HealthResponse { return HealthResponse { status: \"ok\", service: \"%s\" }; }\n\n"
    "@get(\"/api/hello\", \"Greeting endpoint\")\n"
    "fn hello(): MessageResponse { return MessageResponse { message: \"Hello from Vexla Web API!\" }; }\n\n"
    "@get(\"/api/items/:id\", \"Get item by id\")\n"
    "fn get_item(id: string): ItemResponse { return ItemResponse { id: id, active: true }; }\n\n"
    "@post(\"/api/greet\", \"Personalized greeting\")\n"
    "fn greet(req: GreetRequest): MessageResponse { return MessageResponse { message: $\"Welcome, {req.name}!\" }; "
    "}\n\n"
    "web_cors(\"*\");\n"
    "app_run(8080);\n",
};

// The same three texts with the language's Turkish words, with web_main again holding two %s.
constexpr TemplateTexts kTurkish = {
    "fonksiyon selam(ad: metin): metin {\n    dondur $\"Merhaba, {ad}!\";\n}\n\nyaz(selam(\"Vexla\"));\n",
    "fonksiyon topla(a: i32, b: i32): i32 {\n    dondur a + b;\n}\n\ndogrula(topla(2, 3) == 5, \"2 + 3 == 5 "
    "olmali\");\n"
    "yaz(\"ok\");\n",
    "// %s - Vexla Enterprise Web API (Native C17 + OpenAPI 3.0.3 + Studio /forge)\n"
    "\n"
    "yapi SaglikYaniti {\n    sonuc: metin;\n    servis: metin;\n}\n\n"
    "yapi MesajYaniti {\n    mesaj: metin;\n}\n\n"
    "yapi OgeYaniti {\n    id: metin;\n    aktif: mantik;\n}\n\n"
    "yapi SelamIstegi {\n    isim: metin;\n}\n\n"
    "@get(\"/healthz\", \"Saglik kontrolu\")\n"
    "fn saglik(): SaglikYaniti { dondur SaglikYaniti { sonuc: \"ok\", servis: \"%s\" }; }\n\n"
    "@get(\"/api/merhaba\", \"Karsilama mesaji\")\n"
    "fn merhaba(): MesajYaniti { dondur MesajYaniti { mesaj: \"Merhaba, Vexla Web API!\" }; }\n\n"
    "@get(\"/api/ogeler/:id\", \"Kimlige gore oge\")\n"
    "fn oge_getir(id: metin): OgeYaniti { dondur OgeYaniti { id: id, aktif: dogru }; }\n\n"
    "@post(\"/api/selamla\", \"Kisiye ozel karsilama\")\n"
    "fn selamla(istek: SelamIstegi): MesajYaniti { dondur MesajYaniti { mesaj: $\"Hos geldin, {istek.isim}!\" }; }\n\n"
    "web_cors_izni(\"*\");\n"
    "uygulama_calistir(8080);\n",
};

// `format` with every "%s" replaced by `name`.
std::string fill_name(std::string_view format, std::string_view name) {
    std::string text;
    // Unlike printf, only the two bytes "%s" are read: any other '%' is copied, a trailing '%' is
    // compared against a one-byte substring and copied too, and the name is inserted as plain
    // bytes. For example, "name = \"%s\"" with "demo" gives "name = \"demo\"".
    for (std::size_t i = 0; i < format.size(); i++) {
        if (format.substr(i, 2) == "%s") {
            text += name;
            // Skips the 's' so that the loop's own increment moves past the whole "%s".
            i++;
        } else {
            text += format[i];
        }
    }
    return text;
}

enum class Template { cli, web_api, unknown };

// The comparison is case-sensitive, and "api" and "web" are aliases of "webapi"; anything else is
// unknown, which cmd_new_project rejects.
Template template_named(std::string_view name) {
    if (name == "webapi" || name == "api" || name == "web") return Template::web_api;
    if (name == "cli") return Template::cli;
    return Template::unknown;
}

// A new project's files are written like every other project file; nothing
// is in the fresh directory to follow.
constexpr VexlaReplacePolicy kNewFilePolicy = {VEXLA_LINK_REPLACE, 0666, false};

void report(const std::string& name, Template kind) {
    // The name is passed first and the kind label second, in the order the coloured row's %1$s and
    // %2$s expect.
    print_message(kMessages, NewMessage::created, name.c_str(), kind == Template::web_api ? "Web API" : "CLI");
}

// Creates the top directory, then src, then tests, stopping at the first mkdir failure, including
// one for an existing directory. `made_top` becomes true as soon as the top directory exists, so
// the caller knows whether a partial tree was left behind.
bool make_project_directories(const std::string& name, bool& made_top) {
    for (const std::string& dir : {name, name + "/src", name + "/tests"}) {
        if (mkdir(dir.c_str(), 0777) != 0) {
            print_message(kMessages, NewMessage::cannot_create_directories, std::strerror(errno));
            return false;
        }
        made_top = true;
    }
    return true;
}

}  // namespace

// A failure to create the file reports the errno text with the path, and a failure to write
// reports only the path; either of these returns false after its one message.
bool project_write_file(const std::string& path, std::string_view text) {
    VexlaReplaceResult written = write_file_atomic(path, text, kNewFilePolicy);
    if (written.failed_step == VEXLA_REPLACE_CREATE) {
        print_message(kMessages, NewMessage::cannot_create_file, path.c_str(), std::strerror(written.error_number));
        return false;
    }
    if (written.failed_step == VEXLA_REPLACE_WRITE) {
        print_message(kMessages, NewMessage::cannot_write_file, path.c_str());
        return false;
    }
    return true;
}

// The steps run in a fixed order: validate the name and the template, choose the language, make
// sure nothing exists at the path, then create the directories and the files. The return value is
// the exit status, 0 or 1.
int cmd_new_project(const char* name_arg, const char* lang, const char* template_arg) {
    std::string name = name_arg ? name_arg : "";
    // A name that looks like an option would make a directory called "--lang".
    if (!project_name_is_valid(name) || name.front() == '-') {
        print_message(kMessages, NewMessage::invalid_name, name.c_str());
        return 1;
    }
    // Without a template argument the project is a CLI one.
    Template kind = template_named(template_arg ? template_arg : "cli");
    if (kind == Template::unknown) {
        // template_arg cannot be null here, because a null argument maps to "cli", which is known.
        print_message(kMessages, NewMessage::invalid_template, template_arg);
        return 1;
    }
    // Only "tr" or "TR" selects Turkish; any other value, or none, gives English.
    bool turkish = lang && (std::strcmp(lang, "tr") == 0 || std::strcmp(lang, "TR") == 0);
    const TemplateTexts& texts = turkish ? kTurkish : kEnglish;

    struct stat info {};
    // lstat counts any entry at the path as taken, including a symlink whose target is missing,
    // because it does not follow the link.
    if (lstat(name.c_str(), &info) == 0) {
        print_message(kMessages, NewMessage::path_exists, name.c_str());
        return 1;
    }
    bool made_top = false;
    // The && chain stops at the first failure. Files are written in this order: the manifest with
    // the name filled in, .gitignore, src/main.vxl chosen by template, then the test.
    bool ok = make_project_directories(name, made_top) &&
              project_write_file(name + "/vexla.toml", fill_name(kManifestFormat, name)) &&
              project_write_file(name + "/.gitignore", kGitignore) &&
              project_write_file(name + "/src/main.vxl",
                                 kind == Template::web_api ? fill_name(texts.web_main, name) : texts.cli_main) &&
              project_write_file(name + "/tests/basic_test.vxl", texts.test);
    if (!ok) {
        // If even the top directory could not be made, nothing was created and only the earlier
        // error stands; otherwise the partial tree stays on disk and the user is told to remove
        // it.
        if (made_top) print_message(kMessages, NewMessage::left_incomplete, name.c_str());
        return 1;
    }
    // The success report is printed only after every directory and file is in place.
    report(name, kind);
    return 0;
}
