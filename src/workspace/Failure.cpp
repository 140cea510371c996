#include "workspace/Failure.h"

#include <cstring>

namespace quenlix {

void FailOnFile(const std::string& action, const std::string& path, int errorNumber) {
    std::string reason = std::strerror(errorNumber);
    if (errorNumber == ENOSPC) {
        reason = "the disk is full";
    } else if (errorNumber == EFBIG) {
        reason = "the file would grow past the largest size allowed";
    }
    throw Failure("Cannot " + action + " \"" + path + "\": " + reason + ".");
}

}  // namespace quenlix
