// Native build: the program's C file goes into a private temporary directory,
// and the C compiler builds it against the runtime library, or against the
// runtime's own sources where no library is installed.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cgen/cgen.h"
#include "platform/platform.h"

namespace {

enum class BuildMessage {
    runtime_dir_missing,
    temp_dir_failed,
    runtime_source_missing,
    compiler_failed,
    count,
};

// Turkish only, on standard error; the driver adds its own bilingual line.
constexpr MessageRow<BuildMessage> kMessages[] = {
    {BuildMessage::runtime_dir_missing, MessageStream::err,
     "Hata: Vexla runtime dizini bulunamadi (VEXLA_RUNTIME veya SDK kurulumunu kontrol edin).\n"},
    {BuildMessage::temp_dir_failed, MessageStream::err, "Hata: Gecici derleme klasoru olusturulamadi: %s\n"},
    {BuildMessage::runtime_source_missing, MessageStream::err, "Hata: Vexla runtime kaynagi bulunamadi: '%s'\n"},
    {BuildMessage::compiler_failed, MessageStream::err, "Hata: Native derleme basarisiz oldu (cc exit=%d).\n"},
};

// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, BuildMessage::count>());

template <class... Args>
void report(BuildMessage id, Args... args) {
    print_message(kMessages, id, args...);
}

// Where the shell reports a command it cannot start; the failure line shows it.
constexpr int kCompilerNotStarted = 127;

// The generated studio page is a build product: an installation puts its
// source beside the runtime's, where the source form needs it.
constexpr const char* kStudioPageSource = "vexla_studio_page.c";
constexpr const char* kLlhttpSources[] = {"llhttp.c", "api.c", "http.c"};

// The installed library, else the one a build tree keeps beside the runtime's
// sources; a directory of that name does not count. Empty when there is none.
std::string find_runtime_library(const std::string& runtime_dir) {
    std::string parent;
    path_dirname(runtime_dir, parent);
    std::string build_dir;
    std::string candidates[2];
    path_join(candidates[0], runtime_dir, "libvexla_rt.a");
    if (path_join(build_dir, parent, "build")) path_join(candidates[1], build_dir, "libvexla_rt.a");
    for (const std::string& candidate : candidates) {
        std::error_code error;
        if (!candidate.empty() && std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return {};
}

// What the source form compiles besides program.c.
struct RuntimeSources {
    std::vector<std::string> files;
    std::string llhttp_include;
};

enum class Collected { ok, too_long, missing };

// `dir`/`name` into `out` when it is a regular file; which way it failed otherwise.
Collected existing_file(const std::string& dir, const char* name, std::string& out) {
    if (!path_join(out, dir, name)) return Collected::too_long;
    std::error_code error;
    return std::filesystem::is_regular_file(out, error) ? Collected::ok : Collected::missing;
}

// llhttp comes from the runtime directory when an installation carries it,
// else from the system's copy.
std::string llhttp_directory(const std::string& runtime_dir, const char* file, const char* system_dir) {
    std::string third_party;
    std::string bundled;
    if (path_join(third_party, runtime_dir, "third_party/llhttp") &&
        existing_file(third_party, file, bundled) == Collected::ok) {
        return third_party;
    }
    return system_dir;
}

// Every runtime C file in name order (the studio page's among them), then
// llhttp's. `missing` names an input that is not there.
Collected collect_runtime_sources(const std::string& runtime_dir, RuntimeSources& sources, std::string& missing) {
    // A listing that fails part way ends it: what was read is what is compiled.
    std::error_code error;
    for (std::filesystem::directory_iterator entry(runtime_dir, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name.size() < 3 || !name.ends_with(".c")) continue;
        std::string path;
        Collected found = existing_file(runtime_dir, name.c_str(), path);
        if (found == Collected::too_long) return found;
        if (found == Collected::ok) sources.files.push_back(path);
    }
    std::sort(sources.files.begin(), sources.files.end());

    std::string studio_page;
    Collected found = existing_file(runtime_dir, kStudioPageSource, studio_page);
    if (found != Collected::ok) {
        missing = studio_page;
        return found;
    }
    std::string llhttp_sources = llhttp_directory(runtime_dir, "llhttp.c", VEXLA_LLHTTP_SOURCE_DIR);
    for (const char* name : kLlhttpSources) {
        std::string path;
        found = existing_file(llhttp_sources, name, path);
        if (found != Collected::ok) {
            missing = path;
            return found;
        }
        sources.files.push_back(path);
    }
    sources.llhttp_include = llhttp_directory(runtime_dir, "llhttp.h", VEXLA_LLHTTP_INCLUDE_DIR);
    return Collected::ok;
}

// The compiler is one program name; a value with blanks is a path, not a command.
std::string compiler_name() {
    const char* cc = non_empty_env("CC");
    return cc ? cc : "gcc";
}

// The compiler's arguments: the library form when `library` is set, the
// source form otherwise. The system libraries follow what needs them.
std::vector<std::string> compiler_arguments(const std::string& runtime_dir, const std::string& program_c,
                                            const std::string& library, const RuntimeSources& sources,
                                            const char* output) {
    std::vector<std::string> args = {compiler_name(), "-std=c11", "-D_POSIX_C_SOURCE=200809L"};
    if (library.empty()) args.insert(args.end(), {"-D_GNU_SOURCE", "-DLLHTTP_STRICT_MODE=1"});
    args.insert(args.end(), {"-DARGON2_NO_THREADS", "-O2", "-I", runtime_dir});
    if (library.empty()) args.insert(args.end(), {"-I", sources.llhttp_include});
    args.push_back(program_c);
    if (library.empty()) {
        args.insert(args.end(), sources.files.begin(), sources.files.end());
    } else {
        args.push_back(library);
    }
    args.insert(args.end(), {"-lsqlite3", "-largon2", "-lsodium", "-lm", "-o", output});
    return args;
}

}  // namespace

int native_build(Program* program, const char* output) {
    std::string runtime_dir;
    if (!find_runtime_dir(runtime_dir)) {
        report(BuildMessage::runtime_dir_missing);
        return 1;
    }
    ScopedTempDir work_dir;
    if (!work_dir.make("vexla-build")) {
        report(BuildMessage::temp_dir_failed, std::strerror(errno));
        return 1;
    }
    std::string program_c;
    if (!path_join(program_c, work_dir.path(), "program.c")) return 1;
    // The translator reports its own failure.
    if (cgen_emit_program(program, program_c.c_str()) != 0) return 1;

    std::string library = find_runtime_library(runtime_dir);
    RuntimeSources sources;
    if (library.empty()) {
        std::string missing;
        Collected collected = collect_runtime_sources(runtime_dir, sources, missing);
        if (collected == Collected::missing) report(BuildMessage::runtime_source_missing, missing.c_str());
        if (collected != Collected::ok) return 1;
    }

    // The compiler shares our console: its diagnostics are the user's to read.
    std::fflush(nullptr);
    int code = run_process(compiler_arguments(runtime_dir, program_c, library, sources, output), nullptr, false);
    if (code < 0) code = kCompilerNotStarted;
    if (code != 0) {
        report(BuildMessage::compiler_failed, code);
        return 1;
    }
    return 0;
}
