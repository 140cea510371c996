#pragma once
// The kernel sets of this library, for the choice among them.

#include "kernels/KernelSet.h"

namespace quenlix::kernels {

extern const KernelSet kPlainSet;

// The build defines QUENLIX_X86_KERNELS where it compiles the vector sets.
#ifdef QUENLIX_X86_KERNELS
extern const KernelSet kSsse3Set;  // needs SSSE3
extern const KernelSet kAvx2Set;   // needs AVX2
bool ProcessorRunsSsse3();
bool ProcessorRunsAvx2();
#endif

}  // namespace quenlix::kernels
