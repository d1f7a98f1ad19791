// Which open documents a saved file reaches. A check reads the modules a
// document imports from disk, so the save of one of them changes the
// diagnostics of every document whose imports lead to it.
#include <algorithm>
#include <map>
#include <set>

#include "lsp/lsp_internal.h"

namespace {

// For each file the open documents' imports reach on disk, the files that
// import it. Each file is read once, so cycles and modules that many others
// share cost one read each. Past the saved file nothing matters: whatever it
// imports cannot lead to it more than it does itself.
std::map<std::string, std::vector<std::string>> importers_on_disk(std::vector<std::string> to_read,
                                                                  const std::string& saved) {
    std::map<std::string, std::vector<std::string>> importers;
    std::set<std::string> visited;
    while (!to_read.empty()) {
        std::string file = std::move(to_read.back());
        to_read.pop_back();
        std::string text;
        if (!visited.insert(file).second || file == saved || !lsp_read_import_file(file, text)) continue;
        for (std::string& imported : lsp_import_files(text, file)) {
            importers[imported].push_back(file);
            to_read.push_back(std::move(imported));
        }
    }
    return importers;
}

// The saved file and every file whose imports lead to it.
std::set<std::string> leading_to(const std::string& saved,
                                 const std::map<std::string, std::vector<std::string>>& importers) {
    std::set<std::string> leading{saved};
    std::vector<std::string> walk{saved};
    while (!walk.empty()) {
        auto found = importers.find(walk.back());
        walk.pop_back();
        if (found == importers.end()) continue;
        for (const std::string& importer : found->second) {
            if (leading.insert(importer).second) walk.push_back(importer);
        }
    }
    return leading;
}

}  // namespace

std::vector<std::string> lsp_importers(const LspDocuments& documents, const std::string& saved) {
    // A document's own imports are read from its text, as its check gets it.
    std::vector<std::vector<std::string>> direct;
    std::vector<std::string> to_read;
    for (const LspDocument& document : documents.entries()) {
        direct.push_back(lsp_import_files(document.text, document.path));
        to_read.insert(to_read.end(), direct.back().begin(), direct.back().end());
    }
    std::set<std::string> leading = leading_to(saved, importers_on_disk(std::move(to_read), saved));
    std::vector<std::string> importers;
    for (std::size_t i = 0; i < direct.size(); i++) {
        if (std::any_of(direct[i].begin(), direct[i].end(), [&](const auto& file) { return leading.contains(file); }))
            importers.push_back(documents.entries()[i].path);
    }
    return importers;
}
