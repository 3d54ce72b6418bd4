/*
 * Replaces the C allocation functions and forwards each one to glibc's own entry points, keeping a
 * running total of the usable bytes held and the highest total reached. Every successful
 * allocation adds its block's usable size and raises the peak; every release subtracts it.
 * resetHeapPeak moves the baseline and the peak to the current total, so heapPeakSinceReset reads
 * growth above that point.
 */
#include "heap_peak.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<std::size_t> current{0};
std::atomic<std::size_t> base{0};
std::atomic<std::size_t> peak{0};

void* counted(void* p)
{
    if (p != nullptr) {
        // fetch_add returns the total before the addition, so the size is added again to get the
        // new total.
        const std::size_t now = current.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
        std::size_t seen = peak.load(std::memory_order_relaxed);
        // The peak is only ever raised. A failed exchange reloads seen, and the loop stops once
        // another thread has stored a peak at least as high.
        while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
        }
    }
    return p;
}

void uncount(void* p)
{
    if (p != nullptr) current.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    return counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size)
{
    return counted(__libc_calloc(count, size));
}

void* realloc(void* p, std::size_t size)
{
    // The old block's size is removed before the call, because a successful realloc may free p.
    uncount(p);
    void* q = __libc_realloc(p, size);
    // A failed resize with a nonzero size leaves p allocated, so its size is counted again before
    // returning null.
    if (q == nullptr && size != 0) return counted(p), nullptr;  // the old block stays
    return counted(q);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    void* p = counted(__libc_memalign(alignment, size));
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p)
{
    uncount(p);
    __libc_free(p);
}

}  // extern "C"

namespace quillo::bench {

void resetHeapPeak()
{
    const std::size_t now = current.load();
    base.store(now);
    peak.store(now);
}

std::size_t heapPeakSinceReset()
{
    // After a reset the peak starts at the baseline and only rises, so the difference counts
    // growth from that point.
    return peak.load() - base.load();
}

}  // namespace quillo::bench
