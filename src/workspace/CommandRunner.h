#pragma once
// Runs one command of the window so that a failure never ends the program:
// a command that throws leaves the slot labels, the choosers' names, the
// buttons and the text box as they were before it, puts the progress bar
// back at rest, and hands back the message that names the file and reason.
// A command the user called off (Cancelled) leaves the same and gives no
// message. When a failed command had already changed a file that it writes
// in place, the message says that the file holds what was written.

#include <functional>
#include <optional>
#include <string>

#include "workspace/Workspace.h"

namespace quenlix {

std::optional<std::string> RunCommand(Workspace& ws, const std::function<void(Workspace&)>& command);

}  // namespace quenlix
