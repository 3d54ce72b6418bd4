// The morph: its node-11 protocol and its movement at the start of each block.
#include <algorithm>
#include <cmath>

#include "quillo_engine_handle.h"

namespace quillo::dsp {

namespace {
// Integer part of value + 0.5, truncated toward zero.
int32_t roundKey(float value) noexcept
{
    // The 0.5 bias makes this round to nearest for non-negative values: 12.4 gives 12, 12.6 gives
    // 13.
    const float v = value + 0.5f;
    // NaN and values whose magnitude reaches 2e9 fail this test and give key 0, which keeps the
    // cast within the int32 range.
    if (!(std::fabs(v) < 2.0e9f)) return 0;
    return static_cast<int32_t>(v);
}
}  // namespace

void MorphState::configure(int32_t param, float value) noexcept
{
    switch (param) {
    case kReset:
        active.count = 0;
        activeSwitchCount = 0;
        position = target = 0.0f;
        publishedPosition.store(0.0f, std::memory_order_relaxed);
        followMode = lastSide = dirty = false;
        break;
    case kClearStaging:
        staging.count = 0;
        stagingSwitchCount = 0;
        break;
    case kAddEntry:
        if (staging.count < MorphTable::kCapacity) {
            // The key's decimal digits are split into node (hundreds and above), parameter (tens)
            // and curve (units): key 1234 gives node 12, parameter 3, curve 4.
            const int32_t key = roundKey(value);
            MorphEntry& e = staging.entries[staging.count++];
            e.node = key / 100;
            e.param = key / 10 - (key / 100) * 10;
            e.curve = key - (key / 10) * 10;
            e.valueA = e.valueB = 0.0f;
        }
        break;
    case kValueA:
        // kValueA and kValueB set the ends of the most recently added entry, so each is sent after
        // its kAddEntry.
        if (staging.count > 0) staging.entries[staging.count - 1].valueA = value;
        break;
    case kValueB:
        if (staging.count > 0) staging.entries[staging.count - 1].valueB = value;
        break;
    case kAddSwitch:
        if (stagingSwitchCount < kMaxSwitches) {
            const int32_t key = roundKey(value);
            MorphSwitch& s = stagingSwitches[stagingSwitchCount++];
            s.slot = key / 100;
            s.stateA = key / 10 - (key / 100) * 10;
            s.stateB = key - (key / 10) * 10;
        }
        break;
    case kCommit:
        // Staging is copied, not emptied, so a further commit without kClearStaging applies the
        // same table again; dirty and forceSwitch make the next block apply it even when the
        // position is at rest.
        active = staging;
        std::copy(std::begin(stagingSwitches), std::end(stagingSwitches), std::begin(activeSwitches));
        activeSwitchCount = stagingSwitchCount;
        dirty = true;
        forceSwitch = true;
        break;
    case kRiseMs:
        riseMs = std::clamp(value, 50.0f, 10000.0f);
        break;
    case kFallMs:
        fallMs = std::clamp(value, 50.0f, 10000.0f);
        break;
    case kListen:
        target = value >= 0.5f ? 1.0f : 0.0f;
        followMode = false;
        break;
    case kPosition:
        target = std::clamp(value, 0.0f, 1.0f);
        followMode = true;
        break;
    default:
        break;
    }
}

void QuilloEngineHandle::stepMorph(int32_t frames) noexcept
{
    MorphState& m = m_morph;
    if (m.active.count == 0 && m.activeSwitchCount == 0) return;
    if (m.position == m.target) {
        if (!m.dirty) return;
    } else {
        // Milliseconds for a full 0..1 move: at 48 kHz with 400 ms, 256 frames move the position
        // by 256 / 19200, about 0.013, so a full move takes 75 blocks.
        const float time = m.followMode ? 60.0f : (m.target > m.position ? m.riseMs : m.fallMs);
        const float delta = static_cast<float>(frames) / (static_cast<float>(m.sampleRate) * time / 1000.0f);
        m.position = m.target > m.position ? std::min(m.target, m.position + delta)
                                           : std::max(m.target, m.position - delta);
        m.publishedPosition.store(m.position, std::memory_order_relaxed);
    }

    m.dirty = false;
    const bool side = m.position >= 0.5f;
    // Switch entries and node states are sent only when the position crosses 0.5 or a commit
    // forces them; continuous entries are sent in every block that moves.
    const bool changed = m.forceSwitch || side != m.lastSide;
    m.lastSide = side;
    m.forceSwitch = false;

    for (int32_t i = 0; i < m.active.count; ++i) {
        const MorphEntry& e = m.active.entries[i];
        // An entry aimed at the morph itself would reset or commit mid-loop; the
        // application never sends one, so it is skipped.
        if (e.node == 11) continue;
        float value;
        if (e.curve == 2) {
            if (!changed) continue;
            value = side ? e.valueB : e.valueA;
        } else if (e.curve == 1 && e.valueA > 0.0f && e.valueB > 0.0f) {
            // Geometric glide between positive ends: A 100 and B 1000 at position 0.5 give 100 ×
            // 10^0.5, about 316; a non-positive end falls back to linear.
            value = e.valueA * std::pow(e.valueB / e.valueA, m.position);
        } else {
            value = e.valueA + (e.valueB - e.valueA) * m.position;
        }
        applyParameter(ParamChange{e.node, e.param, value});
    }

    if (!changed) return;
    for (int32_t i = 0; i < m.activeSwitchCount; ++i) {
        const MorphSwitch& s = m.activeSwitches[i];
        if (s.slot == kSlotDrive || s.slot < 0 || s.slot >= m_chain.nodeCount()) continue;  // the drive stays bypassed
        m_chain.node(s.slot)->setState(side ? s.stateB : s.stateA);
    }
}

}  // namespace quillo::dsp
