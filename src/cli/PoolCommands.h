#pragma once
// The oligo-pool commands of quenlix-cli: pool, recover, check, simulate.
// Their table entries are in CommandTable.cpp.

#include "cli/CommandLine.h"

namespace quenlix::cli {

// "The data do not meet what was asked": the reads do not suffice to
// rebuild the file, a check finds a constraint broken.
inline constexpr int kExitDataFallsShort = 3;

int RunPool(const Invocation& invocation);
int RunRecover(const Invocation& invocation);
int RunCheck(const Invocation& invocation);
int RunSimulate(const Invocation& invocation);

void CheckPoolCommand(const Invocation& invocation);
void CheckRecoverCommand(const Invocation& invocation);
void CheckCheckCommand(const Invocation& invocation);
void CheckSimulateCommand(const Invocation& invocation);

}  // namespace quenlix::cli
