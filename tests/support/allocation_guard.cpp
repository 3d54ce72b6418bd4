/*
 * Counts heap allocations and frees per thread. Every global operator new and delete is replaced
 * by functions that call malloc, posix_memalign and free, and they bump thread-local counters only
 * while the thread is armed. AudioThreadScope arms the current thread and remembers the counters
 * at its start, so its own figures are differences. When it ends it restores the previous armed
 * state, so nested scopes keep an outer scope armed.
 */
#include "allocation_guard.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
thread_local bool t_armed = false;
thread_local std::int64_t t_allocations = 0;
thread_local std::int64_t t_frees = 0;

void* allocate(std::size_t size, std::size_t alignment)
{
    // The attempt is counted before allocating, so a failed allocation still counts.
    if (t_armed) ++t_allocations;
    // A zero-byte request becomes one byte, so new still returns a distinct pointer.
    if (size == 0) size = 1;
    void* p = nullptr;
    // Over-aligned requests go through posix_memalign; memory from both paths is released by free
    // in release.
    if (alignment > alignof(std::max_align_t)) {
        if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
    } else {
        p = std::malloc(size);
    }
    return p;
}

void release(void* p) noexcept
{
    // Deleting null is not counted as a free.
    if (p == nullptr) return;
    if (t_armed) ++t_frees;
    std::free(p);
}
}  // namespace

namespace quillo::test {

AudioThreadScope::AudioThreadScope() noexcept
    : m_startAllocations(t_allocations), m_startFrees(t_frees), m_wasArmed(t_armed)
{
    t_armed = true;
}

AudioThreadScope::~AudioThreadScope() { t_armed = m_wasArmed; }

// Example: 40 allocations when the scope began and 43 now gives 3, including any made under a
// nested scope.
std::int64_t AudioThreadScope::allocations() const noexcept { return t_allocations - m_startAllocations; }
std::int64_t AudioThreadScope::frees() const noexcept { return t_frees - m_startFrees; }
std::int64_t guardedAllocations() noexcept { return t_allocations; }
std::int64_t guardedFrees() noexcept { return t_frees; }

}  // namespace quillo::test

// Replacements of the global allocation functions. They live in the same object
// file as AudioThreadScope, so every test that uses the guard links them in.
void* operator new(std::size_t size)
{
    if (void* p = allocate(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = allocate(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t a)
{
    if (void* p = allocate(size, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    if (void* p = allocate(size, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
// The nothrow forms return null instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
