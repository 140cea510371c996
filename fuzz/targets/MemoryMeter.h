#pragma once
// The memory a target takes for one input, against the budget of the
// command it stands for: every operator new of the program is counted
// (the replacements below, which this header defines, so that a target
// includes it once), and a target ends its input with
// FUZZ_CHECK_MEMORY(start, budget), which fails when the most held at once passed
// the budget. The standard library's and ours alike allocate through
// operator new, so what a claim in the input makes the code allocate
// shows, whichever container holds it.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "FuzzCheck.h"

namespace fuzzmemory {

inline std::atomic<std::size_t> live{0};
inline std::atomic<std::size_t> peak{0};

inline void Took(void* block) {
    const std::size_t now = live.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
    for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
}

inline void* TryAllocate(std::size_t size) noexcept {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) Took(block);
    return block;
}

inline void* Allocate(std::size_t size) {
    void* block = TryAllocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

inline void Free(void* block) noexcept {
    if (block == nullptr) return;
    live.fetch_sub(malloc_usable_size(block));
    std::free(block);
}

// Starts the count of one input, returning what is held from before,
// which stays out of it.
inline std::size_t Begin() {
    const std::size_t now = live.load();
    peak.store(now);
    return now;
}

inline std::size_t PeakSinceStart(std::size_t atStart) {
    return peak.load() - atStart;
}

}  // namespace fuzzmemory

void* operator new(std::size_t size) { return fuzzmemory::Allocate(size); }
void* operator new[](std::size_t size) { return fuzzmemory::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return fuzzmemory::TryAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return fuzzmemory::TryAllocate(size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { fuzzmemory::Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { fuzzmemory::Free(block); }
void operator delete(void* block) noexcept { fuzzmemory::Free(block); }
void operator delete[](void* block) noexcept { fuzzmemory::Free(block); }
void operator delete(void* block, std::size_t) noexcept { fuzzmemory::Free(block); }
void operator delete[](void* block, std::size_t) noexcept { fuzzmemory::Free(block); }

// The budget holds for the most held at once since Begin gave `atStart`.
#define FUZZ_CHECK_MEMORY(atStart, budget)                                                        \
    do {                                                                                          \
        const std::size_t used = fuzzmemory::PeakSinceStart(atStart);                             \
        if (used > (budget)) {                                                                    \
            std::fprintf(stderr, "%s:%d: %zu bytes held at once, past the budget of %zu\n", __FILE__, \
                         __LINE__, used, static_cast<std::size_t>(budget));                       \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)
