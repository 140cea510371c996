// Linked only into quenlix-cli-faults, the copy of the program that the
// tests run to make its file calls fail; the installed quenlix-cli has no
// such switch and cannot be made to fail this way.
//
//   QUENLIX_FAULT=CALL:N:ERROR   the Nth call of CALL (open, read, write, ...)
//                                fails with ERROR (EIO, ENOSPC, EDQUOT,
//                                EFBIG, EINTR, EOPNOTSUPP), or with "short"
//                                moves fewer bytes than asked
//   QUENLIX_FAULT_COUNTS=FILE    at exit, writes how many calls of each kind
//                                were made, one "CALL COUNT" a line

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/SystemCalls.h"

namespace {

int ErrorNamed(const std::string& name) {
    static const struct {
        const char* name;
        int error;
    } kErrors[] = {{"short", 0},   {"EIO", EIO},     {"ENOSPC", ENOSPC},         {"EDQUOT", EDQUOT},
                   {"EFBIG", EFBIG}, {"EINTR", EINTR}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EACCES", EACCES}};
    for (const auto& known : kErrors) {
        if (name == known.name) {
            return known.error;
        }
    }
    return std::atoi(name.c_str());
}

void WriteCounts() {
    const char* path = std::getenv("QUENLIX_FAULT_COUNTS");
    std::FILE* out = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (out == nullptr) {
        return;
    }
    for (int kind = 0; kind < quenlix::sys::kCallKinds; ++kind) {
        const auto call = static_cast<quenlix::sys::Call>(kind);
        std::fprintf(out, "%s %d\n", quenlix::fault::NameOf(call), quenlix::fault::CallsMade(call));
    }
    std::fclose(out);
}

// Armed before main, so the very first call counts.
const bool armed = [] {
    using namespace quenlix;
    if (const char* plan = std::getenv("QUENLIX_FAULT")) {
        const std::string text = plan;
        const std::size_t first = text.find(':');
        const std::size_t second = text.find(':', first + 1);
        sys::Call call{};
        if (first == std::string::npos || second == std::string::npos ||
            !fault::CallNamed(text.substr(0, first), call)) {
            std::fprintf(stderr, "QUENLIX_FAULT: expected CALL:N:ERROR, got %s\n", plan);
            std::exit(125);
        }
        fault::Arm({call, std::atoi(text.c_str() + first + 1), ErrorNamed(text.substr(second + 1))});
    } else if (std::getenv("QUENLIX_FAULT_COUNTS") != nullptr) {
        fault::Count();
    }
    if (std::getenv("QUENLIX_FAULT_COUNTS") != nullptr) {
        std::atexit(WriteCounts);
    }
    return true;
}();

}  // namespace
