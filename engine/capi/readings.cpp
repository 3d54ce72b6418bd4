// Levels, snapshots and the tuner reading.
#include "capi_support.h"
#include "dsp/nodes/acoustic_preamp_node.h"

using namespace quillo;
using quillo::capi::handleOf;

namespace {
// The preamp of chain slot 13, or null while the chain is not built.
const dsp::nodes::AcousticPreampNode* preampOf(QuilloEngine* engine) noexcept
{
    // Null for a null handle, an unbuilt chain, an empty slot, or a slot that holds another node
    // type.
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr || !h->chainBuilt()) return nullptr;
    dsp::BypassableNode* slot = h->chain().node(dsp::kSlotAcousticPreamp);
    return slot != nullptr ? dynamic_cast<const dsp::nodes::AcousticPreampNode*>(&slot->inner()) : nullptr;
}
}  // namespace

// These checks pin the sizes and field offsets of the snapshot structs returned by value across
// the C boundary; for example, TunerSnapshot is 24 bytes with valid at offset 16. Any field change
// that moves them fails the build.
static_assert(sizeof(TunerSnapshot) == 24 && offsetof(TunerSnapshot, valid) == 16);
static_assert(sizeof(AudioDiagSnapshot) == 32 && offsetof(AudioDiagSnapshot, sampleRate) == 16 &&
              offsetof(AudioDiagSnapshot, blockSize) == 24);
static_assert(sizeof(LatencySnapshot) == 40 && offsetof(LatencySnapshot, blocks) == 32);

extern "C" {

float quillo_engine_take_input_peak_hold(QuilloEngine* engine)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    // 0 for a null handle.
    return h == nullptr ? 0.0f : h->takeInputPeak();
}

float quillo_engine_take_output_peak_hold(QuilloEngine* engine)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    return h == nullptr ? 0.0f : h->takeOutputPeak();
}

AudioDiagSnapshot quillo_engine_audio_diag_snapshot(QuilloEngine* engine)
{
    // Value-initialized, so a null handle yields an all-zero snapshot.
    AudioDiagSnapshot s{};
    if (dsp::QuilloEngineHandle* h = handleOf(engine)) {
        s.inputRms = h->inputRms();
        s.inputPeak = h->inputPeak();
        s.outputRms = h->outputRms();
        s.outputPeak = h->outputPeak();
        // Rate and block size come from the handle's spec, not from the driver.
        s.sampleRate = h->spec().sampleRate;
        s.blockSize = h->spec().maxBlockSize;
    }
    return s;
}

LatencySnapshot quillo_engine_latency_snapshot(QuilloEngine* engine)
{
    LatencySnapshot s{};
    if (dsp::QuilloEngineHandle* h = handleOf(engine)) {
        const dsp::BlockTimingStats& t = h->timing();
        // Each field is loaded on its own with relaxed order, so the fields can come from
        // different blocks. averageMs and loadPercent are computed by the stats object.
        s.lastMs = t.lastMs.load(std::memory_order_relaxed);
        s.averageMs = t.averageMs();
        s.maxMs = t.maxMs.load(std::memory_order_relaxed);
        s.loadPercent = t.loadPercent();
        s.blocks = t.blocks.load(std::memory_order_relaxed);
    }
    return s;
}

TunerSnapshot quillo_engine_tuner_snapshot(QuilloEngine* engine)
{
    TunerSnapshot s{};
    if (dsp::QuilloEngineHandle* h = handleOf(engine)) {
        // The reading is taken once, so all five fields describe the same moment.
        const dsp::TunerReading r = h->tunerReading();
        s.hz = r.hz;
        s.cents = r.cents;
        s.note = r.note;
        s.octave = r.octave;
        s.valid = r.valid;
    }
    return s;
}

float quillo_engine_violao_agc_gain_db(QuilloEngine* engine)
{
    const dsp::nodes::AcousticPreampNode* preamp = preampOf(engine);
    // 0 when the chain has no preamp.
    return preamp == nullptr ? 0.0f : preamp->agcGainDb();
}

float quillo_engine_violao_mic_position(QuilloEngine* engine)
{
    const dsp::nodes::AcousticPreampNode* preamp = preampOf(engine);
    return preamp == nullptr ? 0.0f : preamp->micPosition();
}

}  // extern "C"
