/*
 * Runs a neural amplifier model on channel 0 and writes the result to both channels. Each block
 * applies the ramped preamp gain and runs the active model. During a model change it also runs the
 * incoming one and mixes the two with a 30 ms equal-power crossfade. Level compensation for the
 * preamp gain, a three-band tone stack and the ramped output level follow. Model slots pass
 * through atomics: publish puts one in m_published for process to take, process hands finished
 * slots back through m_retired, and freeRetiredModels drains them, while m_keepAlive owns every
 * slot until it is released.
 */
#include "nam_amplifier_node.h"
#include "../gain_ranges.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cmath>
#include <numbers>

#include "platform/line_queue.h"

namespace quillo::dsp::nodes {

namespace {

// Model ids that have a compensation column, in the column order of kCompensationDb.
constexpr int32_t kCompensationIds[] = {0, 17, 18, 19, 20, 22, 23};
constexpr int32_t kCompensationRows = 15;  // −48 … 36 dB in steps of 6
constexpr float kCompensationDb[kCompensationRows][std::size(kCompensationIds)] = {
    {2.4f, 12.0f, 12.0f, 12.0f, 8.0f, 12.0f, 12.0f},       // −48
    {2.4f, 12.0f, 12.0f, 12.0f, 4.5f, 12.0f, 12.0f},       // −42
    {2.4f, 12.0f, 12.0f, 8.8f, 3.0f, 8.2f, 12.0f},         // −36
    {2.4f, 12.0f, 12.0f, 5.7f, 2.0f, 5.2f, 10.0f},         // −30
    {2.3f, 12.0f, 12.0f, 4.2f, 1.4f, 3.9f, 7.5f},          // −24
    {2.3f, 12.0f, 9.4f, 2.3f, 0.9f, 2.2f, 4.8f},           // −18
    {2.2f, 11.6f, 4.5f, 0.8f, 0.3f, 0.9f, 2.4f},           // −12
    {1.6f, 5.6f, 1.7f, 0.2f, 0.0f, 0.2f, 1.1f},            // −6
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},            // 0
    {-3.5f, -5.0f, -1.0f, -0.1f, 0.0f, -0.1f, -0.8f},      // 6
    {-8.6f, -8.5f, -1.1f, -0.2f, 0.0f, -0.2f, -1.2f},      // 12
    {-14.2f, -10.3f, -0.8f, -0.2f, 0.0f, -0.2f, -1.4f},    // 18
    {-20.2f, -11.8f, -0.4f, -0.2f, 0.0f, -0.2f, -1.5f},    // 24
    {-26.1f, -12.5f, -0.1f, -0.2f, 0.0f, -0.2f, -1.6f},    // 30
    {-31.9f, -13.0f, -0.1f, -0.2f, 0.0f, -0.3f, -1.7f},    // 36
};
constexpr float kCompensationLowDb = -48.0f;
constexpr float kCompensationStepDb = 6.0f;

// Linear factor of the compensation; exactly 1 at 0 dB input gain, without a lookup.
float compensationFactor(int32_t modelId, float gainDb) noexcept
{
    if (gainDb == 0.0f) return 1.0f;
    return std::pow(10.0f, namLevelCompensation(modelId, gainDb) / 20.0f);
}

// A tone-stack result that is not finite or has decayed below the floor goes on
// as 0; the section keeps its own memory.
float toneStage(Biquad& section, float x) noexcept
{
    const float y = section.process(x);
    return (std::isfinite(y) && std::fabs(y) >= 1e-15f) ? y : 0.0f;
}

int64_t nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Interpolates linearly between the 6 dB rows and holds the end rows outside −48…36 dB; an unknown
// model id or a non-finite gain gets 0 dB. For example, model 20 at −45 dB has position 0.5 and
// row 0, so 8.0 + (4.5 − 8.0) · 0.5 = 6.25 dB.
float namLevelCompensation(int32_t modelId, float gainDb) noexcept
{
    const auto* column = std::find(std::begin(kCompensationIds), std::end(kCompensationIds), modelId);
    if (column == std::end(kCompensationIds) || !std::isfinite(gainDb)) return 0.0f;
    const auto c = static_cast<size_t>(column - std::begin(kCompensationIds));
    const float position = (gainDb - kCompensationLowDb) / kCompensationStepDb;
    if (position <= 0.0f) return kCompensationDb[0][c];
    if (position >= static_cast<float>(kCompensationRows - 1)) return kCompensationDb[kCompensationRows - 1][c];
    const auto row = static_cast<size_t>(position);
    const float fraction = position - static_cast<float>(row);
    const float low = kCompensationDb[row][c];
    return low + (kCompensationDb[row + 1][c] - low) * fraction;
}

NamAmplifierNode::NamAmplifierNode(ModelCreator create) : m_create(create)
{
    // Every retire slot starts empty, so process can take the first published model.
    for (auto& slot : m_retired) slot.store(nullptr, std::memory_order_relaxed);
}

NamAmplifierNode::~NamAmplifierNode() { releaseModels(); }

void NamAmplifierNode::prepare(const ProcessSpec& spec)
{
    m_maxBlock = std::max(0, spec.maxBlockSize);
    m_sampleRate = static_cast<float>(spec.sampleRate);

    m_outputRamp.length = LinearRamp::lengthFor(m_sampleRate, 10.0f);
    m_outputRamp.snap(m_outputLevel);
    m_preampRamp.length = LinearRamp::lengthFor(m_sampleRate, 30.0f);
    m_preampRamp.snap(m_preampGainDb);

    // Scratch buffers are sized to the largest block; process clamps its frame count to
    // m_maxBlock, so it never indexes past them.
    const auto frames = static_cast<size_t>(m_maxBlock);
    m_modelInput.assign(frames, 0.0f);
    m_gainDb.assign(frames, 0.0f);
    m_mixed.assign(frames, 0.0f);

    for (Biquad* section : {&m_bass, &m_mid, &m_treble}) section->sampleRate = m_sampleRate;
    const int32_t toneLength = LinearRamp::lengthFor(m_sampleRate, 15.0f);
    m_bassRamp.length = m_midRamp.length = m_trebleRamp.length = toneLength;
    m_bassRamp.snap(m_toneBassDb);
    m_midRamp.snap(m_toneMidDb);
    m_trebleRamp.snap(m_toneTrebleDb);
    // Coefficients are rebuilt from the snapped gains before the sections' memory is cleared.
    updateToneStack();
    for (Biquad* section : {&m_bass, &m_mid, &m_treble}) section->clear();

    m_spec = spec;
    // Drops every slot, published and retired ones included, before the fresh load.
    releaseModels();

    std::unique_ptr<NamModelSlot> slot;
    if (!m_requestedPath.empty()) {
        slot = loadUserNamModel(m_requestedPath, m_requestedBypassesCabinet, spec, m_create);
        // A user file that fails here falls back to the built-in and is tried
        // again at the next reload: only the reload remembers a failure.
        if (!slot->loaded) slot.reset();
    }
    if (!slot) slot = loadBuiltinNamModel(m_requestedBuiltinId, spec, m_create);
    // Copies the loaded slot's metadata into the fields that reloadPending, bypassesCabinet and
    // the other queries read.
    adoptLoadedModel(*slot);
    m_active = slot.get();
    m_keepAlive.push_back(std::move(slot));
    m_prepared = true;
}

void NamAmplifierNode::setParameter(int32_t param, float value) noexcept
{
    if (!std::isfinite(value)) return;
    switch (param) {
    case 1:
        m_outputLevel = gain_ranges::linearLevel(value);
        m_outputRamp.retarget(m_outputLevel);
        break;
    case 2: m_bassRamp.retarget(gain_ranges::toneDb(value)); break;
    case 3: m_midRamp.retarget(gain_ranges::toneDb(value)); break;
    case 4: m_trebleRamp.retarget(gain_ranges::toneDb(value)); break;
    case 6:
        // The same −48…36 dB range that the compensation table covers.
        m_preampGainDb = std::clamp(value, -48.0f, 36.0f);
        m_preampRamp.retarget(m_preampGainDb);
        break;
    default:
        break;  // 0 gain and 5 sag are not used; unknown numbers are ignored
    }
}

void NamAmplifierNode::process(AudioBufferView& view) noexcept
{
    if (view.channels == nullptr || view.numChannels < 1) return;
    const int32_t n = std::clamp(view.numFrames, 0, m_maxBlock);

    // A model published during a crossfade waits for it to end; one retire slot
    // must be free, so the slot this take will eventually replace has room.
    if (m_incoming == nullptr && hasFreeRetireSlot()) {
        m_incoming = m_published.exchange(nullptr, std::memory_order_acq_rel);
        if (m_incoming != nullptr) m_crossfadePos = 0;
    }

    // Without a playable active model the block is left as it came in. A loaded incoming model
    // becomes active at once with no crossfade, and an unloaded one is retired.
    if (m_active == nullptr || !m_active->loaded) {
        if (m_incoming != nullptr) {
            if (m_incoming->loaded) {
                NamModelSlot* previous = m_active;
                m_active = m_incoming;
                if (previous != nullptr) retire(previous);
            } else {
                retire(m_incoming);
            }
            m_incoming = nullptr;
        }
        return;
    }

    const float* in = view.channels[0];
    float lastGain = 0.0f;
    float lastFactor = 1.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float g = m_preampRamp.advance();
        // Kept per sample so the compensation below follows the same gain the model saw.
        m_gainDb[static_cast<size_t>(i)] = g;
        // pow runs only when the ramped gain moves. The start values, lastGain 0 and lastFactor 1,
        // match the gain-0 case below, where the input passes through exactly.
        if (g != lastGain) {
            lastGain = g;
            lastFactor = std::pow(10.0f, g / 20.0f);
        }
        m_modelInput[static_cast<size_t>(i)] = g == 0.0f ? in[i] : in[i] * lastFactor;
    }

    const bool crossfade = m_incoming != nullptr && m_incoming->loaded;
    const int64_t t0 = nowNs();
    // During a crossfade both models read the same input; t0 and t1 time the model work together
    // for the log.
    m_active->process(m_modelInput.data(), n);
    if (crossfade) m_incoming->process(m_modelInput.data(), n);
    const int64_t t1 = nowNs();

    // 30 ms in samples, for example 1440 at 48 kHz. At a rate too low for one sample, p is 1 and
    // the incoming model is heard alone at once.
    const auto fadeLength = static_cast<int32_t>(static_cast<float>(m_spec.sampleRate) * 30.0f / 1000.0f);
    float compGain = 0.0f;
    float compActive = 1.0f;
    float compIncoming = 1.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float g = m_gainDb[static_cast<size_t>(i)];
        if (g != compGain) {
            compGain = g;
            // Compensation factors are recomputed only when the gain changes, each from its own
            // model's id.
            compActive = compensationFactor(m_active->modelId, g);
            if (crossfade) compIncoming = compensationFactor(m_incoming->modelId, g);
        }
        float result = m_active->output[static_cast<size_t>(i)] * compActive;
        if (crossfade) {
            const float p = fadeLength < 1 ? 1.0f : static_cast<float>(m_crossfadePos) / static_cast<float>(fadeLength);
            const float theta = std::min(p, 1.0f) * std::numbers::pi_v<float> * 0.5f;
            const float b = m_incoming->output[static_cast<size_t>(i)] * compIncoming;
            // Equal-power mix: cos² + sin² = 1, so uncorrelated outputs keep their combined power
            // through the fade.
            result = std::cos(theta) * result + std::sin(theta) * b;
            if (m_crossfadePos < fadeLength) ++m_crossfadePos;
        }
        m_mixed[static_cast<size_t>(i)] = result;
    }

    // Read before the swap below, while m_active still names the outgoing model.
    const bool nanInf = m_active->nonFinite || (crossfade && m_incoming->nonFinite);

    // The fade ends on the block where the position reaches fadeLength; the incoming model then
    // becomes the only one.
    if (crossfade && m_crossfadePos >= fadeLength) {
        NamModelSlot* previous = m_active;
        m_active = m_incoming;
        m_incoming = nullptr;
        retire(previous);
    } else if (m_incoming != nullptr && !m_incoming->loaded) {
        retire(m_incoming);
        m_incoming = nullptr;
    }

    for (int32_t i = 0; i < n; ++i) {
        // The ramps advance a block's worth at once, so the tone stack is redesigned at most once
        // per block, with the gains reached at the block's end.
        m_bassRamp.advance();
        m_midRamp.advance();
        m_trebleRamp.advance();
    }
    if (m_bassRamp.current != m_toneBassDb || m_midRamp.current != m_toneMidDb ||
        m_trebleRamp.current != m_toneTrebleDb) {
        m_toneBassDb = m_bassRamp.current;
        m_toneMidDb = m_midRamp.current;
        m_toneTrebleDb = m_trebleRamp.current;
        updateToneStack();
    }

    float* left = view.channels[0];
    float* right = view.numChannels > 1 ? view.channels[1] : nullptr;
    double sumSquares = 0.0;
    float peak = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float v = m_outputRamp.advance();
        float x = m_mixed[static_cast<size_t>(i)];
        // RMS and peak are measured on the mixed signal before non-finite samples are zeroed, so
        // the log shows what the model produced.
        sumSquares += static_cast<double>(x) * x;
        peak = std::max(peak, std::fabs(x));
        if (!std::isfinite(x)) x = 0.0f;
        x = toneStage(m_treble, toneStage(m_mid, toneStage(m_bass, x)));
        const float y = x * v;
        left[i] = y;
        // The second channel gets a copy of the mono result; channels past the second are not
        // written.
        if (right != nullptr) right[i] = y;
    }

    ++m_blockCounter;
    // Logs every 40th block and every block with a non-finite model output; the lines go into the
    // audio line queue.
    if (nanInf || m_blockCounter % 40 == 0) {
        const double rms = n > 0 ? std::sqrt(sumSquares / n) : 0.0;
        const double micros = static_cast<double>(t1 - t0) / 1000.0;
        platform::LineQueue& lines = platform::audioLineQueue();
        lines.pushf(platform::LineSink::kStandardError,
                    "[QUILLO_PATH] NAM_OUT rms=%.6f peak=%.6f muteAtivo=%s tomAtivo=%s\n", rms,
                    static_cast<double>(peak), "nao", "nao");
        lines.pushf(platform::LineSink::kStandardError,
                    "[QUILLO_NAM] stage=NAMAmplifier block frames=%d us=%.2f us_per_sample=%.4f nanInf=%s "
                    "crossfade=%s\n",
                    n, micros, n > 0 ? micros / n : 0.0, nanInf ? "SIM" : "nao", crossfade ? "SIM" : "nao");
    }
}

void NamAmplifierNode::updateToneStack() noexcept
{
    BiquadDesign::make(m_bass, BiquadDesign::kLowShelf, 100.0, 0.707, m_toneBassDb);
    BiquadDesign::make(m_mid, BiquadDesign::kPeaking, 700.0, 0.8, m_toneMidDb);
    BiquadDesign::make(m_treble, BiquadDesign::kHighShelf, 3000.0, 0.707, m_toneTrebleDb);
}

bool NamAmplifierNode::hasFreeRetireSlot() const noexcept
{
    return std::any_of(m_retired.begin(), m_retired.end(),
                       [](const auto& slot) { return slot.load(std::memory_order_relaxed) == nullptr; });
}

bool NamAmplifierNode::retire(NamModelSlot* slot) noexcept
{
    // Claims the first empty slot. Release ordering pairs with the acquire exchange in
    // freeRetiredModels, so the slot's last writes are visible to whoever frees it.
    for (auto& retired : m_retired) {
        NamModelSlot* expected = nullptr;
        if (retired.compare_exchange_strong(expected, slot, std::memory_order_release, std::memory_order_relaxed))
            return true;
    }
    // Can't happen (a take needs a free retire slot); the keep-alive list still
    // owns the slot, so it is freed by the next prepare or the destructor.
    return false;
}

void NamAmplifierNode::selectBuiltinModel(int32_t id)
{
    m_requestedBuiltinId = id;
    m_requestedPath.clear();
    // Choosing a built-in model forgets any user file and its recorded failure.
    m_failedPath.clear();
}

void NamAmplifierNode::setModelFile(const std::string& path, bool bypassesCabinet)
{
    m_requestedPath = path;
    m_requestedBypassesCabinet = bypassesCabinet;
    // A new file request clears the failure record, so even a path that failed before is tried
    // again.
    m_failedPath.clear();
}

bool NamAmplifierNode::reloadPending() const noexcept
{
    // A user file is pending unless it is the one recorded as failed or is already loaded. A
    // built-in request is pending while a user file or another id is loaded.
    if (!m_requestedPath.empty()) {
        if (m_requestedPath == m_failedPath) return false;
        return !(m_loadedIsUserFile && m_loadedPath == m_requestedPath);
    }
    return m_loadedIsUserFile || m_loadedModelId != m_requestedBuiltinId;
}

bool NamAmplifierNode::userModelFailed() const noexcept
{
    return !m_requestedPath.empty() && m_requestedPath == m_failedPath;
}

bool NamAmplifierNode::bypassesCabinet() const noexcept
{
    // With nothing loaded the answer is false; a built-in model takes its flag from its table row.
    if (!m_loaded) return false;
    if (m_loadedIsUserFile) return m_loadedBypassesCabinet;
    const BuiltinNamModel* row = findBuiltinNamModel(m_loadedModelId);
    return row != nullptr && row->bypassesCabinet != 0;
}

void NamAmplifierNode::adoptLoadedModel(const NamModelSlot& slot)
{
    m_loadedModelId = slot.modelId;
    m_loaded = slot.loaded;
    m_recommendedOutputDb = slot.recommendedOutputDb;
    m_loadedIsUserFile = slot.isUserFile;
    m_loadedPath = slot.path;
    m_loadedBypassesCabinet = slot.bypassesCabinet;
}

void NamAmplifierNode::publish(std::unique_ptr<NamModelSlot> slot)
{
    NamModelSlot* next = slot.get();
    // The keep-alive list takes ownership before the pointer becomes visible to process.
    m_keepAlive.push_back(std::move(slot));
    // A slot the audio thread never took can go: it can no longer take it.
    if (NamModelSlot* untaken = m_published.exchange(next, std::memory_order_acq_rel)) release(untaken);
}

void NamAmplifierNode::freeRetiredModels()
{
    // Each retired slot is taken out with acquire ordering, pairing with retire's release, then
    // destroyed through release.
    for (auto& retired : m_retired)
        if (NamModelSlot* slot = retired.exchange(nullptr, std::memory_order_acquire)) release(slot);
}

void NamAmplifierNode::release(const NamModelSlot* slot)
{
    // Destroys the slot by erasing its owner; a pointer not in the list leaves the list unchanged.
    std::erase_if(m_keepAlive, [slot](const auto& owned) { return owned.get() == slot; });
}

void NamAmplifierNode::releaseModels()
{
    // The raw pointers are cleared before m_keepAlive destroys the slots they point at.
    m_active = nullptr;
    m_incoming = nullptr;
    m_published.store(nullptr, std::memory_order_relaxed);
    for (auto& retired : m_retired) retired.store(nullptr, std::memory_order_relaxed);
    m_keepAlive.clear();
    m_crossfadePos = 0;
}

}  // namespace quillo::dsp::nodes
