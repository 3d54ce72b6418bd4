#pragma once
#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "../audio_node.h"
#include "../impulse_response.h"
#include "../real_fft.h"

namespace quillo::dsp::nodes {

// The loudspeaker cabinet: convolves channels 0 and 1 with a mono impulse
// response of up to 8192 samples by uniformly partitioned overlap-save in the
// frequency domain, with partitions as long as the prepared block. Blocks of
// exactly that length pass without delay; shorter ones are delayed by up to one
// partition. A new response fades in over four partitions. Without a response
// the audio passes unchanged.
//
// Hand-over: the control thread transforms a response into a PreparedIr, keeps
// it in its keep-alive list and publishes a raw pointer. The audio thread only
// borrows prepared responses and parks every one it stops using in a retire
// slot; the control thread frees them at its next setImpulseResponse. No
// response is ever freed, and nothing is allocated, on the audio thread.
class CabinetIrNode final : public IAudioNode {
public:
    // Immutable once published.
    struct PreparedIr {
        std::vector<float> re;       // partitionCount spectra of bins() values, one after another
        std::vector<float> im;
        int32_t partitionCount = 0;  // 0: no response
    };

    CabinetIrNode();

    void prepare(const ProcessSpec& spec) override;        // control thread, audio stopped
    void process(AudioBufferView& view) noexcept override;  // audio thread
    const char* name() const noexcept override { return "CabinetIR"; }

    // Control thread. Null or empty ends the response at once, without a fade.
    // Kept, so a later prepare builds it again for its sizes.
    void setImpulseResponse(std::shared_ptr<ImpulseResponse> response);

    // Audio thread: takes over a newly published response without touching audio.
    void adoptPublished() noexcept;

    int32_t partitionSize() const noexcept { return m_partitionSize; }
    int32_t fftSize() const noexcept { return m_fftSize; }
    int32_t partitionCapacity() const noexcept { return m_partitionCapacity; }
    // Control thread: prepared responses still owned. Bounded, because what the
    // audio thread gives back is freed at each setImpulseResponse.
    size_t retainedResponses() const noexcept { return m_keepAlive.size(); }

    static constexpr int32_t kFadePartitions = 4;

private:
    struct Channel {
        std::vector<float> prevBlock;  // B: the previous input partition
        std::vector<float> inBlock;    // B: the partition being collected
        int32_t inFill = 0;
        std::vector<float> fdlRe;      // P spectra of the last input frames, as a ring
        std::vector<float> fdlIm;
        int32_t fdlIndex = 0;          // newest spectrum
        int32_t fadeBlocks = kFadePartitions;
        std::vector<float> outFifo;    // 2B: convolved samples waiting to be played
        int32_t writeIndex = 0;
        int32_t readIndex = 0;
        int32_t fifoCount = 0;
    };

    void runChannel(Channel& channel, float* samples, int32_t frames) noexcept;
    void convolvePartition(Channel& channel) noexcept;
    void accumulate(const Channel& channel, const PreparedIr& ir, float* accRe, float* accIm) const noexcept;
    void clearHistory() noexcept;
    int32_t freeRetireSlots() const noexcept;
    bool park(PreparedIr* ir) noexcept;      // audio thread
    void reclaimRetired();                   // control thread
    void release(const PreparedIr* ir);      // control thread

    ProcessSpec m_spec;
    int32_t m_partitionSize = 0;      // B
    int32_t m_fftSize = 0;            // N
    int32_t m_partitionCapacity = 1;  // P
    int32_t m_bins = 0;               // N/2 + 1
    RealFft m_fft;
    std::array<Channel, 2> m_channels;

    // Audio-thread scratch, sized at prepare.
    std::vector<float> m_frame;       // N: previous and current partition, then zeros
    std::vector<float> m_time;        // N: inverse transform with the current response
    std::vector<float> m_timePrevious;
    std::vector<float> m_accRe, m_accIm, m_accPreviousRe, m_accPreviousIm;
    std::vector<std::complex<float>> m_work;

    std::shared_ptr<ImpulseResponse> m_irSource;              // control thread only
    std::vector<std::unique_ptr<PreparedIr>> m_keepAlive;     // control thread only
    std::atomic<PreparedIr*> m_published{nullptr};            // newest, not yet taken
    std::array<std::atomic<PreparedIr*>, 4> m_retired;        // handed back by the audio thread
    PreparedIr* m_current = nullptr;                          // audio thread only
    PreparedIr* m_previous = nullptr;                         // audio thread only: fading out
};

}  // namespace quillo::dsp::nodes
