#pragma once
// Catches heap use on the audio thread. The global operator new/delete of every
// test executable are replaced (allocation_guard.cpp); while an AudioThreadScope
// is alive on a thread, each allocation or free on that thread is counted.
#include <cstdint>

namespace quillo::test {

// Arms the guard for the current thread for the scope's lifetime.
class AudioThreadScope {
public:
    AudioThreadScope() noexcept;
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;

    // Allocations and frees made on this thread since the scope began.
    std::int64_t allocations() const noexcept;
    std::int64_t frees() const noexcept;

private:
    std::int64_t m_startAllocations;
    std::int64_t m_startFrees;
    bool m_wasArmed;
};

// Totals for the current thread while armed (all scopes).
std::int64_t guardedAllocations() noexcept;
std::int64_t guardedFrees() noexcept;

}  // namespace quillo::test
