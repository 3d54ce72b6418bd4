#pragma once
// One activation function of the format, applied in place to a channels × time block.
#include <string>

#include "config_reader.h"
#include "dsp.h"

namespace quillo::modelkit::detail {

class Activation {
public:
    enum class Kind { Tanh, FastTanh, Hardtanh, ReLU, LeakyReLU, PReLU, Sigmoid, SiLU, Hardswish, LeakyHardtanh, Softsign };

    Activation() = default;
    explicit Activation(Kind kind) : m_kind(kind) {}
    // A name string or an object {"type": name, …params}.
    static Activation fromJson(const Json& value, const std::string& where);

    // Checks (and for a slimmed model, trims) the per-channel slopes of PReLU.
    void bindChannels(int rows, const std::string& where);

    // Audio thread.
    void apply(SignalRef x) const noexcept;
    // apply(x), then sum += x (same shape), in one pass where the function allows.
    void applyAndAdd(SignalRef x, SignalRef sum) const noexcept;

private:
    template <class A>
    void applyElementwise(A a) const noexcept;

    Kind m_kind = Kind::Tanh;
    float m_p0 = 0.01f;  // slope (LeakyReLU, PReLU), or min_val
    float m_p1 = 1.0f;   // max_val
    float m_p2 = 0.01f;  // min_slope
    float m_p3 = 0.01f;  // max_slope
    Vector m_slopes;     // PReLU: one per channel (empty = m_p0 for all)
};

float fastTanh(float x) noexcept;

}  // namespace quillo::modelkit::detail
