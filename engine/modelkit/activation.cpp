/*
 * Builds an activation from its JSON description and applies it in place to a channels × time
 * block on the audio thread. fromJson maps a bare name, or an object with a type and optional
 * parameters, to a Kind plus up to four float parameters and, for PReLU, an optional per-channel
 * slope vector. bindChannels then matches those slopes to the block's row count, which apply
 * relies on because it reads one slope per row. apply takes a per-row path for PReLU with slopes
 * and otherwise one elementwise pass, and applyAndAdd adds the result into a running sum.
 */
#include "activation.h"

#include <algorithm>
#include <cmath>

#include "quillo/modelkit/model.h"
#include "tanh_kernel.h"

namespace quillo::modelkit::detail {

namespace {
// Reads an optional float parameter: absent or null gives the fallback, a non-number throws
// through numberMember, and an infinite or NaN value throws here.
float floatParam(const Json& object, const char* key, float fallback, const std::string& where)
{
    if (!has(object, key)) return fallback;
    const double v = numberMember(object, key, where);
    if (!std::isfinite(v)) throw ModelError(where + "." + key + " is not finite");
    return static_cast<float>(v);
}
}  // namespace

// A rational expression in x and |x|, used for FastTanh in place of the library tanh; it is odd in
// x, because x is the only sign-carrying factor and everything else uses |x| or x².
float fastTanh(float x) noexcept
{
    const float ax = std::fabs(x);
    const float x2 = x * x;
    return (x * (2.45550750702956f + 2.45550750702956f * ax + (0.893229853513558f + 0.821226666969744f * ax) * x2)) /
           (2.44506634652299f + (2.44506634652299f + x2) * std::fabs(x + 0.814642734961073f * x * ax));
}

Activation Activation::fromJson(const Json& value, const std::string& where)
{
    const Json* params = nullptr;
    std::string name;
    // The string form carries no parameters, so params stays null and every parameterised kind
    // keeps its defaults.
    if (value.is_string()) {
        name = value.get<std::string>();
    } else if (value.is_object()) {
        const Json& type = member(value, "type", where);
        if (!type.is_string()) throw ModelError(where + ".type is not a name");
        name = type.get<std::string>();
        params = &value;
    } else {
        throw ModelError(where + " is not an activation name or object");
    }

    Activation a;
    if (name == "Tanh") a.m_kind = Kind::Tanh;
    else if (name == "Fasttanh") a.m_kind = Kind::FastTanh;
    else if (name == "Hardtanh") a.m_kind = Kind::Hardtanh;
    else if (name == "ReLU") a.m_kind = Kind::ReLU;
    else if (name == "Sigmoid") a.m_kind = Kind::Sigmoid;
    else if (name == "SiLU") a.m_kind = Kind::SiLU;
    else if (name == "Hardswish") a.m_kind = Kind::Hardswish;
    else if (name == "Softsign") a.m_kind = Kind::Softsign;
    else if (name == "LeakyReLU") {
        // Without a parameter object the slope stays at the member default of 0.01.
        a.m_kind = Kind::LeakyReLU;
        if (params) a.m_p0 = floatParam(*params, "negative_slope", 0.01f, where);
    } else if (name == "PReLU") {
        a.m_kind = Kind::PReLU;
        if (params) {
            a.m_p0 = floatParam(*params, "negative_slope", 0.01f, where);
            // Optional per-channel slopes, at most kMaxChannels of them; m_p0 still holds the
            // shared slope that applies when the list is absent.
            if (has(*params, "negative_slopes")) {
                const Json& list = (*params)["negative_slopes"];
                if (!list.is_array() || list.empty() || list.size() > kMaxChannels)
                    throw ModelError(where + ".negative_slopes is not a list of slopes");
                a.m_slopes.resize(static_cast<Eigen::Index>(list.size()));
                for (std::size_t i = 0; i < list.size(); ++i) {
                    if (!list[i].is_number()) throw ModelError(where + ".negative_slopes holds a non-number");
                    a.m_slopes[static_cast<Eigen::Index>(i)] = list[i].get<float>();
                }
            }
        }
    } else if (name == "LeakyHardtanh" || name == "LeakyHardTanh") {
        a.m_kind = Kind::LeakyHardtanh;
        // m_p0 defaults to 0.01 for use as a slope, so the lower bound is reset to −1 here for the
        // string form; the other three defaults already match min_val's partners.
        a.m_p0 = -1.0f;
        if (params) {
            a.m_p0 = floatParam(*params, "min_val", -1.0f, where);
            a.m_p1 = floatParam(*params, "max_val", 1.0f, where);
            a.m_p2 = floatParam(*params, "min_slope", 0.01f, where);
            a.m_p3 = floatParam(*params, "max_slope", 0.01f, where);
        }
    } else {
        throw ModelError("unknown activation \"" + name + "\" in " + where);
    }
    return a;
}

void Activation::bindChannels(int rows, const std::string& where)
{
    // Only PReLU with an explicit slope list needs matching. Fewer slopes than rows is an error
    // because apply reads slope r for row r; more are trimmed, e.g. 16 slopes for 12 rows keeps
    // the first 12.
    if (m_kind != Kind::PReLU || m_slopes.size() == 0) return;
    if (m_slopes.size() < rows)
        throw ModelError(where + ": PReLU has " + std::to_string(m_slopes.size()) + " slopes for " +
                         std::to_string(rows) + " channels");
    if (m_slopes.size() > rows) {
        // A slimmed model keeps the leading channels, and their slopes.
        const Vector kept = m_slopes.head(rows);
        m_slopes = kept;
    }
}

template <class A>
void Activation::applyElementwise(A a) const noexcept
{
    switch (m_kind) {
    // tanhInPlace takes a pointer and a length, which works because apply only passes contiguous
    // maps.
    case Kind::Tanh: tanhInPlace(a.data(), a.size()); break;  // a is one contiguous run
    case Kind::FastTanh: a = a.unaryExpr([](float v) { return fastTanh(v); }); break;
    case Kind::Hardtanh: a = a.max(-1.0f).min(1.0f); break;
    case Kind::ReLU: a = a.max(0.0f); break;
    case Kind::LeakyReLU: {
        const float s = m_p0;
        a = a.unaryExpr([s](float v) { return v > 0.0f ? v : s * v; });
        break;
    }
    // Reached only when there is no per-channel list, since apply handles that case itself.
    case Kind::PReLU: {
        const float s = m_p0;
        a = a.unaryExpr([s](float v) { return v > 0.0f ? v : s * v; });
        break;
    }
    case Kind::Sigmoid: a = (1.0f + (-a).exp()).inverse(); break;
    case Kind::SiLU: a = a * (1.0f + (-a).exp()).inverse(); break;
    // x · clamp(x + 3, 0, 6) / 6, e.g. x = 1 gives 1 · 4 / 6 ≈ 0.667.
    case Kind::Hardswish: a = a * (a + 3.0f).max(0.0f).min(6.0f) / 6.0f; break;
    case Kind::LeakyHardtanh: {
        const float lo = m_p0, hi = m_p1, sl = m_p2, sh = m_p3;
        a = a.unaryExpr([=](float v) {
            // Outside [lo, hi] the line continues from the bound with its own slope: lo = −1, sl =
            // 0.01 and v = −3 give −1.02.
            if (v < lo) return (v - lo) * sl + lo;
            if (v > hi) return (v - hi) * sh + hi;
            return v;
        });
        break;
    }
    case Kind::Softsign: a = a / (1.0f + a.abs()); break;
    }
}

void Activation::apply(SignalRef x) const noexcept
{
    // Row r uses m_slopes[r]; this relies on bindChannels having been given this row count.
    if (m_kind == Kind::PReLU && m_slopes.size() != 0) {
        for (Eigen::Index r = 0; r < x.rows(); ++r) {
            const float s = m_slopes[r];
            x.row(r) = x.row(r).unaryExpr([s](float v) { return v > 0.0f ? v : s * v; });
        }
        return;
    }
    // Whole rows lie one after another: one flat pass vectorises best.
    if (x.outerStride() == x.cols() || x.rows() == 1) {
        applyElementwise(Eigen::Map<Eigen::ArrayXf>(x.data(), x.size()));
        return;
    }
    // Rows are padded apart here, so each row gets its own contiguous pass.
    for (Eigen::Index r = 0; r < x.rows(); ++r)
        applyElementwise(Eigen::Map<Eigen::ArrayXf>(x.row(r).data(), x.cols()));
}

void Activation::applyAndAdd(SignalRef x, SignalRef sum) const noexcept
{
    // Tanh has a fused kernel that applies and accumulates in one pass; every other kind applies
    // first and then adds row by row.
    if (m_kind == Kind::Tanh) {
        tanhInPlaceAndAdd(x.data(), x.outerStride(), sum.data(), sum.outerStride(), static_cast<int>(x.rows()), x.cols());
        return;
    }
    apply(x);
    addRows(sum.data(), sum.outerStride(), x.data(), x.outerStride(), x.rows(), x.cols());
}

}  // namespace quillo::modelkit::detail
