#pragma once
#include <cstdint>

#include "../../audio_buffer_view.h"
#include "../../process_spec.h"
#include "drive_oversampler.h"
#include "drive_ramps.h"
#include "drive_voicing_chains.h"
#include "level_envelope.h"

namespace quillo::dsp::nodes {

// The frame shared by five drive models: a sag envelope from channel 0, the
// model's chain at twice the rate, anti-aliasing, then two tone filters and the
// output level at the base rate. Frames past maxBlockSize and channels past the
// second are left as they are. prepare on the control thread; process on the
// audio thread, called by the drive engine with its ramps.
template <class Chain>
class TwoTimesVoicing {
public:
    void prepare(const ProcessSpec& spec);
    void process(AudioBufferView& view, DriveRamps& ramps) noexcept;

    float envelopeDb() const noexcept { return m_envelope.levelDb; }

private:
    DriveOversampler m_oversampler;
    LevelEnvelope m_envelope;
    Chain m_chain;
};

using TsProVoicing = TwoTimesVoicing<TsProChain>;
using SatchVoicing = TwoTimesVoicing<SatchChain>;
using IceVoicing = TwoTimesVoicing<IceChain>;
using AcLeadVoicing = TwoTimesVoicing<AcLeadChain>;
using ModernLeadVoicing = TwoTimesVoicing<ModernLeadChain>;

extern template class TwoTimesVoicing<TsProChain>;
extern template class TwoTimesVoicing<SatchChain>;
extern template class TwoTimesVoicing<IceChain>;
extern template class TwoTimesVoicing<AcLeadChain>;
extern template class TwoTimesVoicing<ModernLeadChain>;

}  // namespace quillo::dsp::nodes
