/*
 * Accumulates each block's processing time next to the real time the block represents, so average
 * time and load can be read from another thread. Every field is a separate relaxed atomic, so a
 * reader may see sums and counts from slightly different moments.
 */
#pragma once
#include <atomic>
#include <cstdint>

namespace quillo::dsp {

// Processing-time statistics of the engine block, written by the audio thread
// and read by the readings export on the control thread.
struct BlockTimingStats {
    std::atomic<double> sampleRate{48000.0};
    std::atomic<double> lastMs{0.0};
    std::atomic<double> maxMs{0.0};
    std::atomic<double> sumMs{0.0};
    std::atomic<double> sumBlockMs{0.0};
    std::atomic<int64_t> blocks{0};

    // Audio thread, once per block.
    void record(double elapsedMs, int32_t frames) noexcept
    {
        lastMs.store(elapsedMs, std::memory_order_relaxed);
        double seen = maxMs.load(std::memory_order_relaxed);
        // On failure compare_exchange_weak reloads `seen`; the loop ends once the stored maximum
        // is at least elapsedMs, so the maximum only grows.
        while (elapsedMs > seen && !maxMs.compare_exchange_weak(seen, elapsedMs, std::memory_order_relaxed)) {
        }
        add(sumMs, elapsedMs);
        const double rate = sampleRate.load(std::memory_order_relaxed);
        // The real duration of the block: 256 frames at 48000 Hz give 5.333 ms.
        if (rate > 0.0) add(sumBlockMs, frames * 1000.0 / rate);
        blocks.fetch_add(1, std::memory_order_relaxed);
    }

    // Control thread, from prepare: everything but lastMs starts again.
    void reset(double rate) noexcept
    {
        // lastMs is deliberately left as it was.
        sampleRate.store(rate, std::memory_order_relaxed);
        maxMs.store(0.0, std::memory_order_relaxed);
        sumMs.store(0.0, std::memory_order_relaxed);
        sumBlockMs.store(0.0, std::memory_order_relaxed);
        blocks.store(0, std::memory_order_relaxed);
    }

    double averageMs() const noexcept
    {
        const int64_t n = blocks.load(std::memory_order_relaxed);
        return n > 0 ? sumMs.load(std::memory_order_relaxed) / static_cast<double>(n) : 0.0;
    }

    double loadPercent() const noexcept
    {
        const double budget = sumBlockMs.load(std::memory_order_relaxed);
        // Time spent over time available: 1 ms of work per 5.333 ms block gives 18.75 %.
        return budget > 0.0 ? sumMs.load(std::memory_order_relaxed) * 100.0 / budget : 0.0;
    }

private:
    static void add(std::atomic<double>& sum, double value) noexcept
    {
        double seen = sum.load(std::memory_order_relaxed);
        // Retries until the sum is replaced by its own value plus `value`, so an addition is not
        // lost if the sum changes in between.
        while (!sum.compare_exchange_weak(seen, seen + value, std::memory_order_relaxed)) {
        }
    }
};

}  // namespace quillo::dsp
