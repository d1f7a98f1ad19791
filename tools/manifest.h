// The project manifest `vexla.toml`: finding the project that encloses a path
// and resolving package imports through the project's dependencies. The one
// home of both, so the loader, the tools and the language server agree.
#pragma once

#include <string>

// The nearest directory at or above `start` (a file stands for its directory)
// that holds a regular file "vexla.toml". `start` is resolved to an absolute
// path first; an empty start means ".". False when no project encloses it.
bool manifest_find_root(const std::string& start, std::string& root);

// The file an import of a project package names, seen from the file
// `importer`: "name" (the package's src/lib.vxl, src/main.vxl or lib.vxl) or
// "name/sub/path.vxl" (under its src/, then its top), where the package is the
// installed .vexla/deps/name, else the directory the [dependencies] entry
// `name` gives; failing both, the import read under the project's own src/.
// False when the importer lies in no project or no candidate is a file.
bool resolve_package_import(const std::string& importer, const std::string& text, std::string& out);
