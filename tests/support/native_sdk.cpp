/*
 * Lays out a test SDK by copying files from the directories named by VEXLA_SOURCE_DIR and
 * VEXLA_BUILD_DIR, taking either the prebuilt runtime library or the runtime's C sources.
 */
#include "tests/support/native_sdk.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Only the top level of the runtime directory is scanned, and the extension is matched with its
// dot, such as ".h"; fs::copy throws if a same-named file already exists in `to`.
void copy_runtime_files(const std::string& extension, const std::string& to) {
    for (const auto& entry : fs::directory_iterator(fs::path(VEXLA_SOURCE_DIR) / "runtime")) {
        if (entry.path().extension() == extension) fs::copy(entry.path(), to);
    }
}

}  // namespace

NativeSdk make_native_sdk(const TempDir& tmp, RuntimeForm form) {
    NativeSdk sdk{tmp / "sdk/runtime", std::nullopt};
    tmp.make_dirs("sdk/runtime");
    copy_runtime_files(".h", sdk.runtime_dir);
    if (form == RuntimeForm::library) {
        tmp.make_dirs("sdk/build");
        fs::copy(std::string(VEXLA_BUILD_DIR) + "/libvexla_rt.a", tmp / "sdk/build");
    } else {
        copy_runtime_files(".c", sdk.runtime_dir);
        fs::copy(std::string(VEXLA_BUILD_DIR) + "/generated/vexla_studio_page.c", sdk.runtime_dir);
    }
#if defined(__SANITIZE_ADDRESS__)
    // The script runs gcc with the sanitizers and passes every argument through, and owner_all
    // makes it executable.
    sdk.cc = tmp / "sdk/cc";
    tmp.write_file("sdk/cc", "#!/bin/sh\nexec gcc -fsanitize=address,undefined -fno-omit-frame-pointer \"$@\"\n");
    fs::permissions(*sdk.cc, fs::perms::owner_all);
#endif
    return sdk;
}
