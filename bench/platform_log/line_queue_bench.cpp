// Cost of one audio-thread line: format, push into the lock-free queue, and the
// writer's pop. The disk side is left out: it never runs on the audio thread.
#include <memory>

#include <benchmark/benchmark.h>

#include "platform/line_queue.h"

namespace {

using quillo::dsp::platform::LineQueue;
using quillo::dsp::platform::LineSink;

void BM_LineQueue_FormatPushPop(benchmark::State& state)
{
    auto queue = std::make_unique<LineQueue>();
    LineQueue::Line line;
    int frames = 0;
    for (auto _ : state) {
        queue->pushf(LineSink::kDriverLog, "XRUN_REAL captura: %d frames perdidos, padding=%d", ++frames, 256);
        benchmark::DoNotOptimize(queue->pop(line));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineQueue_FormatPushPop);

void BM_LineQueue_PushWhenFull(benchmark::State& state)
{
    auto queue = std::make_unique<LineQueue>();
    while (queue->push(LineSink::kStandardError, "x", 1)) {
    }
    for (auto _ : state) benchmark::DoNotOptimize(queue->push(LineSink::kStandardError, "x", 1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineQueue_PushWhenFull);

}  // namespace
