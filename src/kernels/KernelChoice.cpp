// Which kernel set runs: the fastest the processor has, unless the
// environment variable QUENLIX_KERNEL names another one.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernels/Implementations.h"

namespace quenlix::kernels {

namespace {

std::vector<const KernelSet*> DetectKernels() {
    std::vector<const KernelSet*> sets = {&kPlainSet};
#ifdef QUENLIX_X86_KERNELS
    if (ProcessorRunsSsse3()) {
        sets.push_back(&kSsse3Set);
    }
    if (ProcessorRunsAvx2()) {
        sets.push_back(&kAvx2Set);
    }
#endif
    return sets;
}

std::string NamesOf(std::span<const KernelSet* const> sets) {
    std::string names;
    for (const KernelSet* set : sets) {
        names += names.empty() ? "" : ", ";
        names += set->name;
    }
    return names;
}

// An unknown name is no reason to stop a command: the results are the same
// with every set, so the fastest runs and the user is told once.
const KernelSet& ChooseKernels() {
    const std::span<const KernelSet* const> sets = AvailableKernels();
    const char* wanted = std::getenv("QUENLIX_KERNEL");
    if (wanted == nullptr || *wanted == '\0') {
        return *sets.back();
    }
    for (const KernelSet* set : sets) {
        if (std::string_view(set->name) == wanted) {
            return *set;
        }
    }
    std::fprintf(stderr, "QUENLIX_KERNEL=%s names no kernel set this processor runs (%s); using %s\n", wanted,
                 NamesOf(sets).c_str(), sets.back()->name);
    return *sets.back();
}

}  // namespace

std::span<const KernelSet* const> AvailableKernels() {
    static const std::vector<const KernelSet*> sets = DetectKernels();
    return sets;
}

const KernelSet& PlainKernels() {
    return kPlainSet;
}

const KernelSet& ActiveKernels() {
    static const KernelSet& active = ChooseKernels();
    return active;
}

std::string_view ActiveKernelName() {
    return ActiveKernels().name;
}

}  // namespace quenlix::kernels
