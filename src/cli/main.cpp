// quenlix-cli: the window's translations and sequence tools from the
// command line, on the same core, for batches and pipelines.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Errors.h"
#include "cli/MemoryBudget.h"
#include "cli/Output.h"
#include "platform/SpillFile.h"

int main(int argc, char** argv) {
    using namespace quenlix::cli;
    OpenClosedStandardDescriptors();
    RemoveUnfinishedOutputOnSignals();
    Invocation invocation;
    try {
        invocation = ParseCommandLine(argc, argv);
        SettleThreads(invocation, std::getenv("QUENLIX_THREADS"));
        invocation.spill = quenlix::files::SpillOptionsFrom(std::getenv("TMPDIR"));
        invocation.recordMemory = MemoryBytesFrom(std::getenv("QUENLIX_RECORD_MEMORY"));
    } catch (const UsageError& error) {
        ReportUsageError(error);
        return kExitUsage;
    }
    try {
        return RunCommand(invocation);
    } catch (const std::bad_alloc&) {  // the commands name the input; this is the last resort
        std::fprintf(stderr, "quenlix-cli: %s\n", OutOfMemoryReason().c_str());
        return kExitFileError;
    } catch (const std::exception& error) {  // still a message, never a crash
        std::fprintf(stderr, "quenlix-cli: %s\n", error.what());
        return kExitFileError;
    }
}
