/*
 * Holds seven drive models behind one parameter set. On each block, runModel applies a per-model
 * input trim, runs the model's voicing, removes the trim while adding makeup, and then runs that
 * model's tone stack. A model change read from the atomic is only taken up when no crossfade is
 * running. During a fade the outgoing model runs on a scratch copy of the input, using a copy of
 * the ramps. Its output is then blended with the new one using cosine and sine gains over the fade
 * length.
 */
#include "quillo_drive_engine.h"
#include "../gain_ranges.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp::nodes {

namespace {
struct ModelTrim {
    float inputDb, makeupDb;
};
// For each model, the dB added before the voicing and the makeup left after it. runModel subtracts
// inputDb again, so the net gain around model 1's voicing is +7.1 dB.
constexpr std::array<ModelTrim, QuilloDriveEngine::kModelCount> kTrims{{
    {6.0f, 0.6f}, {28.0f, 7.1f}, {30.0f, 10.2f}, {30.0f, 8.7f}, {30.0f, 6.8f}, {30.0f, 9.7f}, {36.0f, 11.3f},
}};

// One row of tone-stack frequencies per model, passed to that model's DriveToneStack.
constexpr std::array<ToneStackFrequencies, QuilloDriveEngine::kModelCount> kToneRows{{
    {1600, 3000, 180, 1000, 2500},
    {1400, 3200, 200, 720, 2400},
    {1500, 3200, 160, 650, 2600},
    {1700, 3600, 170, 800, 2600},
    {1300, 3000, 160, 600, 2200},
    {1900, 3800, 200, 1500, 2800},
    {1800, 3800, 220, 900, 2700},
}};

// The model that plays for a stored index: anything outside the table is model 0.
int32_t playedModel(int32_t index) noexcept { return index >= 0 && index < QuilloDriveEngine::kModelCount ? index : 0; }

void scale(AudioBufferView& view, float db) noexcept
{
    // A 0 dB request skips the loop. Otherwise every channel of the view is multiplied by the
    // linear gain.
    if (db == 0.0f) return;
    const float g = std::pow(10.0f, db / 20.0f);
    for (int32_t c = 0; c < view.numChannels; ++c) {
        float* x = view.channel(c);
        for (int32_t i = 0; i < view.numFrames; ++i) x[i] *= g;
    }
}
}  // namespace

void QuilloDriveEngine::prepare(const ProcessSpec& spec)
{
    const auto sr = static_cast<float>(spec.sampleRate);
    const int32_t shortLength = LinearRamp::lengthFor(sr, 10.0f);
    const int32_t toneLength = LinearRamp::lengthFor(sr, 15.0f);
    const std::array<std::pair<LinearRamp*, float>, 10> ramps{{
        {&m_ramps.drive, m_drive}, {&m_ramps.level, m_level}, {&m_ramps.tone, m_tone},
        {&m_ramps.presence, m_presence}, {&m_ramps.midFocus, m_midFocus}, {&m_ramps.tight, m_tight},
        {&m_ramps.more, m_more}, {&m_ramps.bass, m_bassDb}, {&m_ramps.mid, m_midDb}, {&m_ramps.treble, m_trebleDb},
    }};
    for (const auto& [ramp, value] : ramps) {
        // Every ramp first gets the 15 ms length and jumps to its stored value. Drive, level and
        // more then get their own lengths below.
        ramp->length = toneLength;
        ramp->snap(value);
    }
    m_ramps.drive.length = m_ramps.level.length = shortLength;
    m_ramps.more.length = LinearRamp::lengthFor(sr, 60.0f);

    for (DriveToneStack& stack : m_toneStacks) stack.prepare(sr);
    m_klon.prepare(spec);
    m_tsPro.prepare(spec);
    m_santo.prepare(spec);
    m_satch.prepare(spec);
    m_ice.prepare(spec);
    m_acLead.prepare(spec);
    m_modernLead.prepare(spec);

    // Scratch holds two channels of the largest block, used by the outgoing model during a fade.
    m_scratchFrames = std::max(0, spec.maxBlockSize);
    m_scratch.assign(2u * static_cast<size_t>(m_scratchFrames), 0.0f);
    m_fadeLength = LinearRamp::lengthFor(sr, 30.0f);
    // Taking the requested model here means no crossfade starts on the first block.
    m_currentModel = m_previousModel = m_requestedModel.load(std::memory_order_relaxed);
    m_fadeRemaining = 0;
}

void QuilloDriveEngine::setParameter(int32_t param, float value) noexcept
{
    if (!std::isfinite(value)) return;  // NaN would pass every clamp
    auto set = [](float& raw, LinearRamp& ramp, float v) {
        raw = v;
        ramp.retarget(v);
    };
    switch (param) {
    case 0: set(m_drive, m_ramps.drive, std::max(1.0f, value)); break;
    case 1: set(m_level, m_ramps.level, gain_ranges::linearLevel(value)); break;
    case 2: set(m_tone, m_ramps.tone, std::clamp(value, 0.0f, 1.0f)); break;
    case 3: set(m_presence, m_ramps.presence, std::clamp(value, 0.0f, 1.0f)); break;
    case 4: set(m_midFocus, m_ramps.midFocus, std::clamp(value, 0.0f, 1.0f)); break;
    case 5: set(m_tight, m_ramps.tight, std::clamp(value, 0.0f, 1.0f)); break;
    case 6: set(m_more, m_ramps.more, std::clamp(value, 0.0f, 1.0f)); break;
    case 7: set(m_bassDb, m_ramps.bass, std::clamp(value, -12.0f, 12.0f)); break;
    case 8: set(m_midDb, m_ramps.mid, std::clamp(value, -12.0f, 12.0f)); break;
    case 9: set(m_trebleDb, m_ramps.treble, std::clamp(value, -12.0f, 12.0f)); break;
    case 10: m_modelTrimDb = std::clamp(value, -120.0f, gain_ranges::kLevelDbMax); break;  // -90 and below: no trim
    default: break;
    }
}

void QuilloDriveEngine::process(AudioBufferView& view) noexcept
{
    const int32_t frames = std::max(0, view.numFrames);
    const int32_t channels = std::max(0, view.numChannels);
    const int32_t requested = m_requestedModel.load(std::memory_order_relaxed);
    // A request that arrives during a fade waits until that fade ends, so at most two models run
    // in one block.
    if (requested != m_currentModel && m_fadeRemaining == 0) {
        m_previousModel = m_currentModel;
        m_currentModel = requested;
        m_fadeRemaining = m_fadeLength;
    }

    // A fade needs the block to fit in scratch and at most two channels. Otherwise the else branch
    // below ends it at once.
    const bool fading = m_fadeRemaining >= 1 && frames <= m_scratchFrames && channels <= 2;
    float* previousChannels[2] = {m_scratch.data(), m_scratch.data() + m_scratchFrames};
    AudioBufferView previous{previousChannels, channels, frames};
    if (fading) {
        for (int32_t c = 0; c < channels; ++c) std::copy_n(view.channel(c), frames, previousChannels[c]);
        DriveRamps privateRamps = m_ramps;  // the node's own ramps advance once per block
        // The copy of the ramps is discarded after this call.
        runModel(m_previousModel, previous, privateRamps);
    }

    runModel(m_currentModel, view, m_ramps);

    if (fading) {
        for (int32_t i = 0; i < frames; ++i) {
            // position counts samples since the fade began. With a 1440-sample fade, 1000 samples
            // remaining and a 512-frame block, i covers positions 440 to 951.
            const int32_t position = m_fadeLength - m_fadeRemaining + i;
            const float p = position < m_fadeLength ? static_cast<float>(position) / static_cast<float>(m_fadeLength) : 1.0f;
            // a runs from 0 to π/2, so in² + out² = 1 on every sample. At the midpoint both gains
            // are about 0.707.
            const float a = p * 1.5707964f;
            const float in = std::sin(a), out = std::cos(a);
            for (int32_t c = 0; c < channels; ++c) view.channel(c)[i] = in * view.channel(c)[i] + out * previousChannels[c][i];
        }
        // A block longer than what remains ends the fade. Its later samples used p = 1, so only
        // the new model is heard.
        m_fadeRemaining = std::max(0, m_fadeRemaining - frames);
    } else if (m_fadeRemaining > 0) {
        m_fadeRemaining = 0;  // no room for the outgoing model: switch at once
    }
}

void QuilloDriveEngine::runModel(int32_t index, AudioBufferView& view, DriveRamps& ramps) noexcept
{
    const int32_t model = playedModel(index);
    // A model trim above −90 dB replaces the table's input trim and drops the makeup, so the net
    // gain around the voicing is 0 dB.
    const bool trimmed = m_modelTrimDb > -90.0f;
    const float preDb = trimmed ? m_modelTrimDb : kTrims[static_cast<size_t>(model)].inputDb;
    scale(view, preDb);

    // Tone and presence are read before the model runs, so the tone stack uses the values from the
    // start of the block.
    const float tone = ramps.tone.current;
    const float presence = ramps.presence.current;

    switch (model) {
    case 1: m_tsPro.process(view, ramps); break;
    case 2: m_santo.process(view, ramps); break;
    case 3: m_satch.process(view, ramps); break;
    case 4: m_ice.process(view, ramps); break;
    case 5: m_acLead.process(view, ramps); break;
    case 6: m_modernLead.process(view, ramps); break;
    default: {
        // Model 0 takes plain drive and level values, so its ramps are advanced here by the block
        // length.
        m_klon.setDrive(std::max(1.0f, ramps.drive.current));
        m_klon.setLevel(ramps.level.current);
        for (LinearRamp* r : {&ramps.drive, &ramps.level, &ramps.tone, &ramps.presence, &ramps.midFocus,
                              &ramps.tight, &ramps.more})
            advanceBy(*r, view.numFrames);
        m_klon.process(view);
        break;
    }
    }

    const float postDb = (trimmed ? 0.0f : kTrims[static_cast<size_t>(model)].makeupDb) - preDb;
    scale(view, postDb);

    float bass = 0.0f, mid = 0.0f, treble = 0.0f;
    // For an empty block the three bands stay at 0 dB and their ramps do not move.
    if (view.numFrames > 0) {
        advanceBy(ramps.bass, view.numFrames);
        advanceBy(ramps.mid, view.numFrames);
        advanceBy(ramps.treble, view.numFrames);
        bass = ramps.bass.current;
        mid = ramps.mid.current;
        treble = ramps.treble.current;
    }
    m_toneStacks[static_cast<size_t>(model)].process(view, kToneRows[static_cast<size_t>(model)], tone, presence,
                                                     bass, mid, treble);
}

}  // namespace quillo::dsp::nodes
