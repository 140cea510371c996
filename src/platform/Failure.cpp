/*
 * Turns an error number into a thrown one-sentence message.
 */
#include "platform/Failure.h"

#include "platform/FileAccess.h"
#include "platform/Names.h"

namespace quenlix {

void FailOnFile(const std::string& action, const std::string& path, int errorNumber) {
    // The action must read on from "Cannot", as "open" does.
    throw Failure("Cannot " + action + " \"" + DisplayName(path) + "\": " + files::ReasonOf(errorNumber) + ".");
}

}  // namespace quenlix
