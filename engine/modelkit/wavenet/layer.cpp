/*
 * Loads a WaveNet layer and its FiLMs from the weight reader and runs one block through them. Call
 * load, then prepare, then inputSlot and process once per block. inputSlot records where the
 * residual stream lives (m_input, m_inputLd), and process reads it from there.
 */
#include "wavenet/layer.h"

#include <algorithm>

namespace quillo::modelkit::detail {

void Film::load(WeightReader& reader, const FilmConfig& config, int conditionSize, int dim, int usedDim,
                const std::string& where)
{
    // An inactive FiLM returns here and reads no weights.
    m_active = config.active;
    if (!m_active) return;
    m_shift = config.shift;
    m_dim = usedDim;
    // With a shift, the conv makes twice the rows: apply scales by the first m_dim rows and shifts
    // by the next m_dim. For example, dim 16 with usedDim 8 loads 32 rows, of which 16 are used.
    const int rows = m_shift ? 2 * dim : dim;
    const int usedRows = m_shift ? 2 * usedDim : usedDim;
    m_conv.load(reader, conditionSize, rows, true, config.groups, where, -1, usedRows);
}

int WaveNetLayer::filmRows() const noexcept
{
    int rows = 0;
    for (const Film& f : m_films)
        if (f.active()) rows = std::max(rows, f.rows());
    return rows;
}

void WaveNetLayer::load(WeightReader& reader, const LayerArrayConfig& c, int index, const ArrayShape& shape,
                        const std::string& where)
{
    const auto i = static_cast<std::size_t>(index);
    m_gating = c.gating[i];
    m_activation = c.activations[i];
    m_secondary = c.secondary[i];
    m_channels = shape.channels;
    m_bottleneck = shape.bottleneck;
    m_layer1x1 = c.layer1x1Active;
    m_head1x1 = c.head1x1Active;
    m_activation.bindChannels(m_bottleneck, where + ".activation");
    // Only gated and blended layers use the secondary activation.
    if (m_gating != Gating::None) m_secondary.bindChannels(m_bottleneck, where + ".secondary_activation");

    // Gated and blended layers double the conv rows. process treats the top B rows as the
    // activation input and the next B as the gate or blend factor. For example, a bottleneck of 8
    // with gating gives 16 rows.
    const int factor = m_gating == Gating::None ? 1 : 2;
    const int bg = factor * c.bottleneck, usedBg = factor * shape.bottleneck;
    const int cond = c.conditionSize;
    m_taps = static_cast<std::size_t>(c.kernelSizes[i]);
    m_conv.load(reader, c.channels, bg, c.kernelSizes[i], c.dilations[i], true, c.groupsInput, where + " conv",
                shape.channels, usedBg);
    m_mixin.load(reader, cond, bg, false, c.groupsMixin, where + " input mixin", -1, usedBg);
    if (m_layer1x1)
        m_layerConv.load(reader, c.bottleneck, c.channels, true, c.layer1x1Groups, where + " layer1x1",
                         shape.bottleneck, shape.channels);
    if (m_head1x1)
        m_headConv.load(reader, c.bottleneck, c.head1x1Out, true, c.head1x1Groups, where + " head1x1",
                        shape.bottleneck, -1);

    // One dimension per FiLM slot, taken in slot order. Every slot is passed to Film::load, and
    // the inactive ones read nothing.
    const int dims[kFilmSlots] = {c.channels, bg, cond, bg, bg, c.bottleneck, c.channels, c.head1x1Out};
    const int usedDims[kFilmSlots] = {shape.channels, usedBg, cond, usedBg, usedBg, shape.bottleneck, shape.channels,
                                      c.head1x1Out};
    for (int f = 0; f < kFilmSlots; ++f)
        m_films[static_cast<std::size_t>(f)].load(reader, c.films[static_cast<std::size_t>(f)], cond, dims[f],
                                                  usedDims[f], where + " FiLM");
}

Needs WaveNetLayer::needs(int maxBlock) const noexcept
{
    Needs n = m_conv.needs(maxBlock);
    n += m_mixin.needs();
    if (m_layer1x1) n += m_layerConv.needs();
    if (m_head1x1) n += m_headConv.needs();
    for (const Film& f : m_films) n += f.needs();
    // The extra copy of the residual stream, C × maxBlock floats, exists only when a FiLM sits
    // before the conv.
    if (m_films[kConvPre].active()) n.bytes += floatBytes(static_cast<double>(m_channels) * maxBlock);
    return n;
}

void WaveNetLayer::prepare(int maxBlock)
{
    m_conv.prepare(maxBlock);
    // One source per conv tap plus one for the input mixin, filled by the fused path in process.
    m_terms.resize(m_taps + 1);
    if (m_films[kConvPre].active()) m_filmInput = Signal::Zero(m_channels, maxBlock);
}

SignalMap WaveNetLayer::inputSlot(int n) noexcept
{
    // Without a FiLM in front, the conv's own history holds the residual stream,
    // which saves a copy per layer.
    SignalMap slot = m_films[kConvPre].active()
                               ? SignalMap(m_filmInput.data(), m_channels, n, Eigen::OuterStride<>(m_filmInput.cols()))
                               : m_conv.input(n);
    // process reads its input from this pointer and stride, so this must run before process in
    // every block.
    m_input = slot.data();
    m_inputLd = slot.outerStride();
    return slot;
}

void WaveNetLayer::process(const Signal& condition, SignalMap headSum, SignalMap next, LayerScratch& s,
                           int n) noexcept
{
    const int bg = m_conv.outputs();
    const int b = m_bottleneck;
    const ConstSignalMap h(m_input, m_channels, n, Eigen::OuterStride<>(m_inputLd));

    // The residual is copied into the conv's input and the FiLM is applied there. h keeps the
    // un-FiLMed values for the residual sum.
    if (m_films[kConvPre].active()) {
        auto in = m_conv.input(n);
        in = h;
        m_films[kConvPre].apply(in, condition, s.film, n);
    }
    auto z = s.z.topRows(bg).leftCols(n);
    const bool plainMixin = !m_films[kMixinPre].active() && !m_films[kMixinPost].active();
    // With no FiLM around the conv output or the mixin, and both dense, the taps and the mixin go
    // through a single multiply-accumulate into z. The conv history is then advanced by hand.
    if (plainMixin && !m_films[kConvPost].active() && m_conv.dense() && m_mixin.dense()) {
        const int taps = m_conv.tapSources();
        std::copy(m_conv.sources(), m_conv.sources() + taps, m_terms.begin());
        m_terms[static_cast<std::size_t>(taps)] = m_mixin.source(condition.data(), condition.cols());
        multiplyAccumulateTimeMajor(bg, m_terms.data(), taps + 1, m_conv.bias(), nullptr, 0, z.data(), s.z.cols(), n);
        m_conv.advance(n);
    } else {
        m_conv.process(n, z);
        if (m_films[kConvPost].active()) m_films[kConvPost].apply(z, condition, s.film, n);
        if (plainMixin) {
            m_mixin.accumulate(condition.leftCols(n), z);
        } else {
            // The condition is copied so that the pre-mixin FiLM changes only the copy. FiLM
            // parameters are still computed from the caller's condition.
            const int cr = static_cast<int>(condition.rows());
            auto cm = s.condition.topRows(cr).leftCols(n);
            cm = condition.leftCols(n);
            if (m_films[kMixinPre].active()) m_films[kMixinPre].apply(cm, condition, s.film, n);
            auto zm = s.mixin.topRows(bg).leftCols(n);
            m_mixin.apply(cm, zm);
            if (m_films[kMixinPost].active()) m_films[kMixinPost].apply(zm, condition, s.film, n);
            z += zm;
        }
    }
    if (m_films[kActivationPre].active()) m_films[kActivationPre].apply(z, condition, s.film, n);

    // For an ungated layer Bg equals B, so a is all of z.
    auto a = s.z.topRows(b).leftCols(n);
    // A plain layer without a head 1x1 adds its activation straight into the head sum.
    const bool sumWhileActivating = m_gating == Gating::None && !m_head1x1 &&
                                    !m_films[kActivationPost].active() && headSum.rows() == b;
    switch (m_gating) {
    case Gating::None:
        if (sumWhileActivating)
            m_activation.applyAndAdd(a, headSum);
        else
            m_activation.apply(a);
        break;
    // a = activation(a) × secondary(gate), element by element.
    case Gating::Gated: {
        auto gate = s.z.middleRows(b, b).leftCols(n);
        m_activation.apply(a);
        m_secondary.apply(gate);
        a.array() *= gate.array();
        break;
    }
    // a = α·activation(a) + (1 − α)·raw, where α is the secondary activation of the second B rows.
    case Gating::Blended: {
        auto alpha = s.z.middleRows(b, b).leftCols(n);
        auto raw = s.blendIn.topRows(b).leftCols(n);
        // The copy is taken before the activation overwrites a, so raw holds the pre-activation
        // values.
        raw = a;
        m_secondary.apply(alpha);
        m_activation.apply(a);
        a.array() = alpha.array() * a.array() + (1.0f - alpha.array()) * raw.array();
        break;
    }
    }
    if (m_films[kActivationPost].active()) m_films[kActivationPost].apply(a, condition, s.film, n);

    if (!m_layer1x1) {
        // Without a layer 1x1 the residual stream passes on unchanged.
        next = h;
    } else if (m_gating == Gating::Blended && m_films[kLayer1x1Post].active()) {
        // Only blended layers apply this FiLM; the other kinds load and skip it, and
        // trained files depend on that.
        auto r = s.residual.topRows(m_channels).leftCols(n);
        m_layerConv.apply(a, r);
        m_films[kLayer1x1Post].apply(r, condition, s.film, n);
        next = h + r;
    } else {
        // The residual stream is passed in with a, so the result written to next draws on both.
        m_layerConv.multiply(a.data(), s.z.cols(), m_input, m_inputLd, next.data(), next.outerStride(), n);
    }

    if (m_head1x1) {
        if (m_films[kHead1x1Post].active()) {
            auto o = s.head.topRows(m_headConv.outputs()).leftCols(n);
            m_headConv.apply(a, o);
            m_films[kHead1x1Post].apply(o, condition, s.film, n);
            headSum += o;
        } else {
            m_headConv.accumulate(a, headSum);
        }
    } else if (!sumWhileActivating) {
        // The activation is added here unless applyAndAdd already added it above.
        addRows(headSum.data(), headSum.outerStride(), a.data(), a.outerStride(), headSum.rows(), n);
    }
}

}  // namespace quillo::modelkit::detail
