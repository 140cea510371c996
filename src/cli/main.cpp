// quenlix-cli: the window's translations and sequence tools from the
// command line, on the same core, for batches and pipelines.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Errors.h"
#include "cli/Output.h"

int main(int argc, char** argv) {
    using namespace quenlix::cli;
    RemoveUnfinishedOutputOnSignals();
    Invocation invocation;
    try {
        invocation = ParseCommandLine(argc, argv);
        SettleThreads(invocation, std::getenv("QUENLIX_THREADS"));
    } catch (const UsageError& error) {
        ReportUsageError(error);
        return kExitUsage;
    }
    try {
        return RunCommand(invocation);
    } catch (const std::exception& error) {  // out of memory, say: still a message, never a crash
        std::fprintf(stderr, "quenlix-cli: %s\n", error.what());
        return kExitFileError;
    }
}
