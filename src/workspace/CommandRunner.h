#pragma once
// Runs one command of the window so that a failure never ends the program:
// a command that throws leaves the slot labels, the choosers' names, the
// buttons and the text box as they were before it, puts the progress bar
// back at rest, and hands back the message that names the file and reason.

#include <functional>
#include <optional>
#include <string>

#include "workspace/Workspace.h"

namespace quenlix {

std::optional<std::string> RunCommand(Workspace& ws, const std::function<void(Workspace&)>& command);

}  // namespace quenlix
