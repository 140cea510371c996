/*
 * Turns operands into device and inode pairs, keeps them in `held_` and registers each with
 * files::OpenInputs; the destructor takes the same entries out again. RefuseOutput looks up the
 * output the same way and compares it with `held_`, so it needs to open neither file. Operands
 * that lead to no regular file leave no entry and can never match.
 */
#include "cli/HeldInputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "cli/Errors.h"
#include "cli/Input.h"

namespace quenlix::cli {

namespace {

// The regular file a name leads to (through links), or standard input's.
std::optional<files::FileId> InputIdOf(const std::string& operand) {
    if (operand == kStandardStream) {
        return files::RegularFileIdOf(STDIN_FILENO);
    }
    struct stat status {};
    if (::stat(operand.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return files::FileId{status.st_dev, status.st_ino};
}

std::optional<files::FileId> OutputIdOf(const std::string& operand) {
    if (operand == kStandardStream) {
        return files::RegularFileIdOf(STDOUT_FILENO);
    }
    // An output that does not exist yet fails stat and gives nullopt, so RefuseOutput lets it
    // pass.
    return InputIdOf(operand);
}

}  // namespace

HeldInputs::HeldInputs(const std::vector<std::string>& operands) {
    for (const std::string& operand : operands) {
        if (const std::optional<files::FileId> id = InputIdOf(operand)) {
            held_.push_back({*id, operand == kStandardStream ? kStandardInputName : operand});
            files::OpenInputs::Add(*id, held_.back().name);
        }
    }
}

HeldInputs::~HeldInputs() {
    for (const Held& input : held_) {
        files::OpenInputs::Remove(input.id);
    }
}

void HeldInputs::RefuseOutput(const std::string& operand) const {
    const std::optional<files::FileId> id = OutputIdOf(operand);
    if (!id) {
        return;
    }
    for (const Held& input : held_) {
        if (input.id == *id) {
            throw FileError(input.name, files::kInputIsOutput);
        }
    }
}

}  // namespace quenlix::cli
