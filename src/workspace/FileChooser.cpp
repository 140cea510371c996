#include "workspace/FileChooser.h"

#include <filesystem>
#include <system_error>

namespace quenlix {

std::string LastPathComponent(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

void FileChooser::SetFileName(const std::string& fileName) {
    fileName_ = fileName;
    fileTitle_ = LastPathComponent(fileName);
}

void FileChooser::ShowOpen() {
    const std::optional<std::string> chosen = AskForFile();
    if (!chosen) {
        return;
    }
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(*chosen, ignored);
    if (ignored) {
        full = *chosen;
    }
    full = full.lexically_normal();
    fileName_ = full.string();
    fileTitle_ = full.filename().string();
    // A folder that cannot be entered leaves the current folder as it was;
    // opening the file then reports what is wrong.
    std::filesystem::current_path(full.parent_path(), ignored);
}

}  // namespace quenlix
