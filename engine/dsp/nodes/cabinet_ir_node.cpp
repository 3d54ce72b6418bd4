/*
 * Convolves up to two channels with an impulse response by uniformly partitioned overlap-save FFT
 * convolution, with partitions as long as the maximum block. setImpulseResponse computes one
 * spectrum per partition, keeps ownership in m_keepAlive and publishes a raw pointer through
 * m_published. adoptPublished takes that pointer at the start of process; when both the old and
 * new responses have sound, it fades between them over kFadePartitions partitions. Responses no
 * longer in use are parked in m_retired and freed by reclaimRetired on the next
 * setImpulseResponse. prepare sizes every buffer, drops all responses and re-prepares the last one
 * given.
 */
#include "cabinet_ir_node.h"

#include <algorithm>

#include "../spectral_mac.h"

namespace quillo::dsp::nodes {

CabinetIrNode::CabinetIrNode()
{
    for (auto& slot : m_retired) slot.store(nullptr, std::memory_order_relaxed);
}

void CabinetIrNode::prepare(const ProcessSpec& spec)
{
    m_spec = spec;
    // The FFT size is the smallest power of two of at least 2·b. Both 480 and 512 frames give
    // 1024, with 513 bins.
    const int32_t b = std::max<int32_t>(1, spec.maxBlockSize);
    int32_t n = 2;
    while (n < 2 * b) n *= 2;
    m_partitionSize = b;
    m_fftSize = n;
    // This is enough partitions for kMaxImpulseResponseFrames, rounded up; longer responses are
    // cut to this many.
    m_partitionCapacity = std::max<int32_t>(1, (static_cast<int32_t>(kMaxImpulseResponseFrames) + b - 1) / b);
    m_bins = n / 2 + 1;
    m_fft.prepare(n);

    const auto bins = static_cast<size_t>(m_bins);
    const auto ring = static_cast<size_t>(m_partitionCapacity) * bins;
    for (Channel& c : m_channels) {
        c.prevBlock.assign(static_cast<size_t>(b), 0.0f);
        c.inBlock.assign(static_cast<size_t>(b), 0.0f);
        c.fdlRe.assign(ring, 0.0f);
        c.fdlIm.assign(ring, 0.0f);
        c.outFifo.assign(2 * static_cast<size_t>(b), 0.0f);
    }
    clearHistory();
    m_frame.assign(static_cast<size_t>(n), 0.0f);
    m_time.assign(static_cast<size_t>(n), 0.0f);
    m_timePrevious.assign(static_cast<size_t>(n), 0.0f);
    m_accRe.assign(bins, 0.0f);
    m_accIm.assign(bins, 0.0f);
    m_accPreviousRe.assign(bins, 0.0f);
    m_accPreviousIm.assign(bins, 0.0f);
    m_work.assign(static_cast<size_t>(m_fft.workSize()), {});

    // The audio is stopped: whatever was published, parked or playing goes.
    m_current = nullptr;
    m_previous = nullptr;
    m_published.store(nullptr, std::memory_order_relaxed);
    for (auto& slot : m_retired) slot.store(nullptr, std::memory_order_relaxed);
    m_keepAlive.clear();

    // The last response given is prepared again at the new sizes and published. The slots were
    // just emptied, so nothing is reclaimed.
    std::shared_ptr<ImpulseResponse> source = m_irSource;
    setImpulseResponse(std::move(source));
}

void CabinetIrNode::setImpulseResponse(std::shared_ptr<ImpulseResponse> response)
{
    reclaimRetired();

    auto prepared = std::make_unique<PreparedIr>();
    if (response && !response->samples.empty() && m_fftSize > 0 && m_partitionSize > 0) {
        const auto& samples = response->samples;
        const size_t b = static_cast<size_t>(m_partitionSize);
        const size_t bins = static_cast<size_t>(m_bins);
        // The count is the length rounded up to whole partitions, capped at capacity. 1000 samples
        // with b = 480 gives 3, the last holding 40 samples and then zeros.
        const size_t count =
            std::min(static_cast<size_t>(m_partitionCapacity), (samples.size() + b - 1) / b);
        prepared->re.assign(count * bins, 0.0f);
        prepared->im.assign(count * bins, 0.0f);
        std::vector<float> frame(static_cast<size_t>(m_fftSize), 0.0f);
        std::vector<std::complex<float>> work(static_cast<size_t>(m_fft.workSize()));
        for (size_t i = 0; i < count; ++i) {
            for (size_t j = 0; j < b; ++j) {
                const size_t at = i * b + j;
                frame[j] = at < samples.size() ? samples[at] : 0.0f;
            }
            m_fft.forward(frame.data(), prepared->re.data() + i * bins, prepared->im.data() + i * bins,
                          work.data());
        }
        prepared->partitionCount = static_cast<int32_t>(count);
    }

    PreparedIr* next = prepared.get();
    // m_keepAlive owns every prepared response; the audio side only holds raw pointers into it.
    m_keepAlive.push_back(std::move(prepared));
    // A response the audio thread never took can go at once: it can no longer take it.
    if (PreparedIr* untaken = m_published.exchange(next, std::memory_order_acq_rel)) release(untaken);
    m_irSource = std::move(response);
}

void CabinetIrNode::adoptPublished() noexcept
{
    if (m_published.load(std::memory_order_relaxed) == nullptr) return;
    // At most two responses are parked below; without room the hand-over waits a block.
    if (freeRetireSlots() < 2) return;
    // Only this side fills retire slots, and reclaimRetired only empties them. The two free slots
    // counted above therefore stay free, and the park calls below succeed.
    PreparedIr* next = m_published.exchange(nullptr, std::memory_order_acquire);
    if (next == nullptr) return;

    const bool hadSound = m_current != nullptr && m_current->partitionCount > 0;
    const bool hasSound = next->partitionCount > 0;
    // With sound on both sides the node crossfades: the fade counters restart on both channels,
    // and convolvePartition mixes in the old response's output.
    if (hadSound && hasSound) {
        if (m_previous != nullptr) park(m_previous);  // a third response drops the one fading out
        m_previous = m_current;
        for (Channel& c : m_channels) c.fadeBlocks = 0;
    } else {
        if (m_current != nullptr) park(m_current);
        if (!hasSound && m_previous != nullptr) {  // no response ends everything at once
            park(m_previous);
            m_previous = nullptr;
        }
        // Audio from before a period without response must not be convolved again.
        if (!hadSound && hasSound) clearHistory();
    }
    m_current = next;
}

void CabinetIrNode::process(AudioBufferView& view) noexcept
{
    adoptPublished();
    // Without sound the buffer passes through unchanged and the history is not fed. adoptPublished
    // clears the history when sound returns for this reason.
    if (m_current == nullptr || m_current->partitionCount == 0 || view.numFrames < 1) return;

    const int32_t channels = std::min<int32_t>(view.numChannels, 2);
    for (int32_t ch = 0; ch < channels; ++ch)
        runChannel(m_channels[static_cast<size_t>(ch)], view.channels[ch], view.numFrames);

    // Once every processed channel has finished its fade, the old response is parked. If no slot
    // is free it stays, is no longer mixed in, and the park is retried next block.
    if (m_previous != nullptr && m_channels[0].fadeBlocks >= kFadePartitions &&
        (channels < 2 || m_channels[1].fadeBlocks >= kFadePartitions)) {
        if (park(m_previous)) m_previous = nullptr;
    }
}

void CabinetIrNode::runChannel(Channel& c, float* samples, int32_t frames) noexcept
{
    const int32_t b = m_partitionSize;
    const int32_t fifoSize = 2 * b;
    // Pieces of at most one partition keep the output queue within its size.
    for (int32_t offset = 0; offset < frames; offset += b) {
        float* x = samples + offset;
        const int32_t length = std::min(b, frames - offset);
        for (int32_t i = 0; i < length; ++i) {
            c.inBlock[static_cast<size_t>(c.inFill++)] = x[i];
            if (c.inFill == b) {
                convolvePartition(c);
                c.inFill = 0;
            }
        }
        for (int32_t i = 0; i < length; ++i) {
            // Until a first full partition after a clear has been convolved, the FIFO is empty and
            // zeros are written.
            if (c.fifoCount > 0) {
                x[i] = c.outFifo[static_cast<size_t>(c.readIndex)];
                c.readIndex = (c.readIndex + 1) % fifoSize;
                --c.fifoCount;
            } else {
                x[i] = 0.0f;
            }
        }
    }
}

void CabinetIrNode::convolvePartition(Channel& c) noexcept
{
    const int32_t b = m_partitionSize;
    const auto bins = static_cast<size_t>(m_bins);
    // Overlap-save: the previous partition and this one; the rest of the frame stays zero.
    std::copy(c.prevBlock.begin(), c.prevBlock.end(), m_frame.begin());
    std::copy(c.inBlock.begin(), c.inBlock.end(), m_frame.begin() + b);
    std::copy(c.inBlock.begin(), c.inBlock.end(), c.prevBlock.begin());

    const size_t slot = static_cast<size_t>(c.fdlIndex) * bins;
    m_fft.forward(m_frame.data(), c.fdlRe.data() + slot, c.fdlIm.data() + slot, m_work.data());

    // Accumulation treats fdlIndex as the newest slot, so the index advances only after both sums.
    accumulate(c, *m_current, m_accRe.data(), m_accIm.data());
    m_fft.inverse(m_accRe.data(), m_accIm.data(), m_time.data(), m_work.data());
    const bool fading = m_previous != nullptr && c.fadeBlocks < kFadePartitions;
    if (fading) {
        accumulate(c, *m_previous, m_accPreviousRe.data(), m_accPreviousIm.data());
        m_fft.inverse(m_accPreviousRe.data(), m_accPreviousIm.data(), m_timePrevious.data(), m_work.data());
    }
    c.fdlIndex = (c.fdlIndex + 1) % m_partitionCapacity;

    const float scale = 1.0f / static_cast<float>(m_fftSize);
    const float fadeLength = static_cast<float>(kFadePartitions * b);
    const float fadeStart = static_cast<float>(c.fadeBlocks) * (1.0f / kFadePartitions);
    const int32_t fifoSize = 2 * b;
    for (int32_t i = 0; i < b; ++i) {
        // Only the second half of the inverse is kept; with b-sample partitions those outputs are
        // free of circular wrap-around. The code applies the 1/fftSize scaling itself.
        float r = m_time[static_cast<size_t>(b + i)] * scale;
        if (fading) {
            const float o = m_timePrevious[static_cast<size_t>(b + i)] * scale;
            // The weight on the new response rises linearly across the fade. Sample i of fade
            // partition f gets (f·b + i)/(kFadePartitions·b), reaching 1 as the fade ends.
            r = o + (r - o) * (static_cast<float>(i) / fadeLength + fadeStart);
        }
        c.outFifo[static_cast<size_t>(c.writeIndex)] = r;
        c.writeIndex = (c.writeIndex + 1) % fifoSize;
        if (c.fifoCount < fifoSize) ++c.fifoCount;
    }
    if (fading) ++c.fadeBlocks;
}

void CabinetIrNode::accumulate(const Channel& c, const PreparedIr& ir, float* accRe, float* accIm) const noexcept
{
    // The partition count is capped at the ring size, so the sum never uses more slots than the
    // delay line holds.
    spectralMultiplyAccumulate(c.fdlRe.data(), c.fdlIm.data(), c.fdlIndex, m_partitionCapacity, ir.re.data(),
                               ir.im.data(), std::min(ir.partitionCount, m_partitionCapacity),
                               static_cast<size_t>(m_bins), accRe, accIm);
}

void CabinetIrNode::clearHistory() noexcept
{
    for (Channel& c : m_channels) {
        std::fill(c.prevBlock.begin(), c.prevBlock.end(), 0.0f);
        std::fill(c.inBlock.begin(), c.inBlock.end(), 0.0f);
        std::fill(c.fdlRe.begin(), c.fdlRe.end(), 0.0f);
        std::fill(c.fdlIm.begin(), c.fdlIm.end(), 0.0f);
        std::fill(c.outFifo.begin(), c.outFifo.end(), 0.0f);
        c.inFill = 0;
        c.fdlIndex = 0;
        // A fadeBlocks value of kFadePartitions marks no fade in progress.
        c.fadeBlocks = kFadePartitions;
        c.writeIndex = 0;
        c.readIndex = 0;
        c.fifoCount = 0;
    }
}

int32_t CabinetIrNode::freeRetireSlots() const noexcept
{
    int32_t free = 0;
    for (const auto& slot : m_retired)
        if (slot.load(std::memory_order_relaxed) == nullptr) ++free;
    return free;
}

bool CabinetIrNode::park(PreparedIr* ir) noexcept
{
    for (auto& slot : m_retired) {
        if (slot.load(std::memory_order_relaxed) == nullptr) {
            slot.store(ir, std::memory_order_release);
            return true;
        }
    }
    // When every slot is full this returns false, and the caller keeps its pointer.
    return false;
}

void CabinetIrNode::reclaimRetired()
{
    for (auto& slot : m_retired)
        if (PreparedIr* done = slot.exchange(nullptr, std::memory_order_acquire)) release(done);
}

void CabinetIrNode::release(const PreparedIr* ir)
{
    const auto it = std::find_if(m_keepAlive.begin(), m_keepAlive.end(),
                                 [ir](const std::unique_ptr<PreparedIr>& owned) { return owned.get() == ir; });
    if (it != m_keepAlive.end()) m_keepAlive.erase(it);
}

}  // namespace quillo::dsp::nodes
