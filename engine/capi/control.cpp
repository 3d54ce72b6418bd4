// Parameters, node states, the chain order, the morph position and the tuner mode.
#include "capi_support.h"

using namespace quillo;
using quillo::capi::handleOf;

namespace {
// Delay, chorus and reverb: held bypassed while the rack effect plays.
constexpr int32_t kMutedBySlot[3] = {dsp::kSlotDelay, dsp::kSlotChorus, dsp::kSlotReverb};

// Maps a chain slot to its position in kMutedBySlot, so rememberedStates is indexed the same way.
// kSlotChorus gives 1, and any slot not in the table gives -1.
int32_t effectIndex(int32_t slot) noexcept
{
    for (int32_t i = 0; i < 3; ++i)
        if (kMutedBySlot[i] == slot) return i;
    return -1;
}
}  // namespace

extern "C" {

// Returns 0 when the handle accepts the change, and -1 for a null handle or a refused enqueue.
int32_t quillo_engine_enqueue_parameter(QuilloEngine* engine, int32_t node, int32_t param, float value)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr) return -1;
    return h->enqueueParameter({node, param, value}) ? 0 : -1;
}

void quillo_engine_set_preset_level_matching_db(QuilloEngine* engine, float db)
{
    // Goes through the same queue as other parameter changes; with a null handle it is dropped
    // without a report.
    if (dsp::QuilloEngineHandle* h = handleOf(engine)) h->enqueueParameter({10, 0, db});
}

void quillo_engine_set_node_state(QuilloEngine* engine, int32_t slot, int32_t state)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr) return;
    if (slot == dsp::kSlotDrive) state = dsp::kNodeBypassed;  // the drive is never heard
    // For delay, chorus and reverb the request is always remembered first, so lifting the rack
    // mute restores the latest one. While effectMute is set, the request is not applied.
    if (const int32_t k = effectIndex(slot); k >= 0) {
        h->rememberedStates[k] = state;
        if (h->effectMute) return;
    }
    h->setNodeState(slot, state);
}

void quillo_engine_rack80_mute_quillo_fx(QuilloEngine* engine, int32_t on)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr) return;
    const bool mute = on != 0;
    // A repeated call with the same value does nothing. On unmute, each of the three slots gets
    // its remembered state back.
    if (mute == h->effectMute) return;
    h->effectMute = mute;
    for (int32_t k = 0; k < 3; ++k) h->setNodeState(kMutedBySlot[k], mute ? dsp::kNodeBypassed : h->rememberedStates[k]);
}

void quillo_engine_set_chain_order(QuilloEngine* engine, const int32_t* slots, int32_t count)
{
    if (dsp::QuilloEngineHandle* h = handleOf(engine)) h->setChainOrder(slots, count);
}

float quillo_engine_morph_position(QuilloEngine* engine)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    // A relaxed load of the last published position, with no ordering against other engine state;
    // 0 for a null handle.
    return h == nullptr ? 0.0f : h->morph().publishedPosition.load(std::memory_order_relaxed);
}

void quillo_engine_set_tuner_mode_enabled(QuilloEngine* engine, bool enabled)
{
    if (dsp::QuilloEngineHandle* h = handleOf(engine)) h->setTunerMode(enabled);
}

}  // extern "C"
