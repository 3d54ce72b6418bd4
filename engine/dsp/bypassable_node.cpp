/*
 * Wraps a node with mute, bypass and a 20 ms linear crossfade between the processed and the dry
 * signal. Each block the input is copied as dry, the inner node runs, and the per-frame gains mix
 * dry back in. Nodes with a spillover tail get their input faded out instead, so echoes ring out
 * while bypassed. Nodes that keep running while bypassed are parked after five seconds of silent
 * output. prepare must run first, because it sizes the dry and gain buffers that process then uses
 * without allocating.
 */
#include "bypassable_node.h"

#include <algorithm>

namespace quillo::dsp {

BypassableNode::BypassableNode(std::unique_ptr<IAudioNode> inner) : m_inner(std::move(inner)) {}

void BypassableNode::prepare(const ProcessSpec& spec)
{
    m_spec = spec;
    m_inner->prepare(spec);
    const bool bypassed = state() == kNodeBypassed;
    // Amount 1 means fully dry; prepare jumps to the current state with no fade.
    m_amount = m_targetAmount = bypassed ? 1.0f : 0.0f;
    m_step = 0.0f;
    m_fadeRemaining = 0;
    // At 48000 Hz the fade lasts 960 frames; the floor of 1 keeps the step division defined.
    m_fadeLength = std::max(1, static_cast<int32_t>(static_cast<float>(spec.sampleRate) * 20.0f / 1000.0f));
    m_maxFrames = std::max(0, spec.maxBlockSize);
    m_preparedChannels = std::max(0, spec.numChannels);
    m_dryCopy.assign(static_cast<size_t>(m_maxFrames) * static_cast<size_t>(m_preparedChannels), 0.0f);
    m_gains.assign(static_cast<size_t>(m_maxFrames), 0.0f);
    m_silentFrames = 0;
    m_parked = false;
    // At 48000 Hz this is 240000 frames.
    m_silenceLimit = static_cast<int64_t>(spec.sampleRate * 5.0);
}

void BypassableNode::process(AudioBufferView& whole) noexcept
{
    const int32_t state = this->state();
    if (state == kNodeMuted) {
        whole.clear();
        return;
    }

    // Only what prepare sized is processed: extra frames and channels pass as they came.
    float* channels[16];
    // Frames beyond the prepared block size and channels beyond the prepared count pass through
    // untouched.
    AudioBufferView view = subView(whole, 0, std::min(whole.numFrames, m_maxFrames), m_preparedChannels, channels);
    const int32_t n = view.numFrames;
    const int32_t c = view.numChannels;
    if (n <= 0 || c <= 0) return;

    const float target = state == kNodeBypassed ? 1.0f : 0.0f;
    // The fade starts from the current amount, so a change in the middle of a fade turns back
    // smoothly: from 0.5 toward 1 over 960 frames the step is about 0.00052.
    if (target != m_targetAmount) {
        m_targetAmount = target;
        m_fadeRemaining = m_fadeLength;
        m_step = (target - m_amount) / static_cast<float>(m_fadeLength);
    }

    // The dry copy uses a stride of n for this block; it fits because n and c never exceed what
    // prepare sized.
    for (int32_t ch = 0; ch < c; ++ch) std::copy_n(view.channels[ch], n, m_dryCopy.data() + ch * n);

    bool fullyBypassed = false;
    // Fully active and not fading: the inner node processes directly and the dry copy goes unused.
    if (m_fadeRemaining <= 0 && m_amount <= 0.0f) {
        m_silentFrames = 0;
        m_parked = false;
        m_inner->process(view);
        return;
    }
    if (m_fadeRemaining <= 0 && m_amount >= 1.0f) {
        fullyBypassed = true;
        if (m_inner->processesWhileBypassed()) {
            // A parked node is not run at all, so the output is the unprocessed input.
            if (m_parked) return;  // the view keeps its input: the bypassed signal
        } else {
            m_silentFrames = 0;
            m_parked = false;
        }
    } else {
        m_silentFrames = 0;
        m_parked = false;
    }

    for (int32_t i = 0; i < n; ++i) {
        if (m_fadeRemaining > 0) {
            m_amount += m_step;
            --m_fadeRemaining;
        } else {
            // Once the fade ends the amount snaps to the target, which removes the drift of
            // repeated float steps.
            m_amount = m_targetAmount;
        }
        m_gains[i] = m_amount;
    }

    if (m_inner->hasSpilloverTail()) {
        for (int32_t ch = 0; ch < c; ++ch) {
            float* x = view.channels[ch];
            // Scaling the input by 1 − gain feeds the node silence when fully bypassed, while its
            // existing tail keeps sounding.
            for (int32_t i = 0; i < n; ++i) x[i] *= 1.0f - m_gains[i];
        }
        m_inner->process(view);
        if (fullyBypassed && m_inner->processesWhileBypassed()) {
            bool silent = true;
            for (int32_t ch = 0; ch < c && silent; ++ch) {
                const float* x = view.channels[ch];
                for (int32_t i = 0; i < n; ++i) {
                    // Only exact zeros count, so NaN or denormal residue keeps the node running.
                    if (!(x[i] == 0.0f)) {  // a NaN is not silence
                        silent = false;
                        break;
                    }
                }
            }
            m_silentFrames = silent ? m_silentFrames + n : 0;
            // Silent frames add up across blocks; any block that is not silent resets the count to
            // zero.
            if (m_silentFrames >= m_silenceLimit) m_parked = true;
        }
        for (int32_t ch = 0; ch < c; ++ch) {
            float* x = view.channels[ch];
            const float* dry = m_dryCopy.data() + ch * n;
            // The dry signal is added on top of the tail rather than crossfaded, so the tail stays
            // audible while bypassed.
            for (int32_t i = 0; i < n; ++i) x[i] += m_gains[i] * dry[i];
        }
        return;
    }

    m_inner->process(view);
    for (int32_t ch = 0; ch < c; ++ch) {
        float* x = view.channels[ch];
        const float* dry = m_dryCopy.data() + ch * n;
        if (fullyBypassed) {
            // Fully bypassed without a tail: the inner node still ran, but its output is replaced
            // by the dry copy.
            std::copy_n(dry, n, x);
        } else {
            for (int32_t i = 0; i < n; ++i) x[i] = (1.0f - m_gains[i]) * x[i] + m_gains[i] * dry[i];
        }
    }
}

}  // namespace quillo::dsp
