/*
 * Turns an errno value into a plain reason and throws it, with the path, as a Failure.
 */
#include "workspace/Failure.h"

#include "workspace/FileAccess.h"
#include "workspace/Names.h"

namespace quenlix {

void FailOnFile(const std::string& action, const std::string& path, int errorNumber) {
    throw Failure("Cannot " + action + " \"" + DisplayName(path) + "\": " + files::ReasonOf(errorNumber) + ".");
}

}  // namespace quenlix
