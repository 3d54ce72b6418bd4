#include "real_fft.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace quillo::dsp {

namespace {

// Four floats: SSE, which every x86-64 has. The same templates run on single
// floats where a pass is narrower than a vector, with the same arithmetic.
using Vec = float __attribute__((vector_size(16)));
constexpr int32_t kLanes = 4;

template <class T>
T load(const float* p) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return *p;
    else
    {
        Vec v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}
template <class T>
T broadcast(float v) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return v;
    else
        return Vec{v, v, v, v};
}
inline void store(float* p, float v) noexcept { *p = v; }
inline void store(float* p, Vec v) noexcept { std::memcpy(p, &v, sizeof v); }
inline Vec reversed(Vec v) noexcept { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// A complex value, or a vector of them, real and imaginary parts apart.
template <class T>
struct Cx {
    T r, i;
};

template <class T>
[[gnu::always_inline]] inline Cx<T> turned(Cx<T> w, T ur, T ui) noexcept
{
    return {w.r * ur - w.i * ui, w.r * ui + w.i * ur};
}

// The four-point transform of a, b, c, d (a quarter of the pass apart), outputs
// 1–3 turned by their twiddles w1–w3.
template <class T>
[[gnu::always_inline]] inline void butterfly(Cx<T> a, Cx<T> b, Cx<T> c, Cx<T> d, Cx<T> w1, Cx<T> w2, Cx<T> w3,
                                             Cx<T> (&y)[4]) noexcept
{
    const T sr = a.r + c.r, si = a.i + c.i;  // a + c
    const T mr = a.r - c.r, mi = a.i - c.i;  // a − c
    const T pr = b.r + d.r, pi = b.i + d.i;  // b + d
    const T qr = b.r - d.r, qi = b.i - d.i;  // b − d
    y[0] = {sr + pr, si + pi};
    y[1] = turned(w1, mr + qi, mi - qr);  // (a − c) − j(b − d)
    y[2] = turned(w2, sr - pr, si - pi);
    y[3] = turned(w3, mr - qi, mi + qr);  // (a − c) + j(b − d)
}

template <class T>
[[gnu::always_inline]] inline Cx<T> loadCx(RealFft::Split x, int32_t at) noexcept
{
    return {load<T>(x.re + at), load<T>(x.im + at)};
}

// A radix-4 pass of length 4·quarter over `stride` interleaved sequences: input
// p + j·quarter of column q goes to output 4p + j. T is float or, for a stride
// of a whole number of vectors, Vec (one vector of columns at a time).
template <class T>
void radix4Columns(int32_t quarter, int32_t stride, RealFft::Split x, RealFft::Split y, const float* tw) noexcept
{
    constexpr int32_t step = std::is_same_v<T, float> ? 1 : kLanes;
    const int32_t apart = stride * quarter;
    for (int32_t p = 0; p < quarter; ++p) {
        const Cx<T> w1{broadcast<T>(tw[p]), broadcast<T>(tw[quarter + p])};
        const Cx<T> w2{broadcast<T>(tw[2 * quarter + p]), broadcast<T>(tw[3 * quarter + p])};
        const Cx<T> w3{broadcast<T>(tw[4 * quarter + p]), broadcast<T>(tw[5 * quarter + p])};
        for (int32_t q = 0; q < stride; q += step) {
            const int32_t in = q + stride * p;
            Cx<T> out[4];
            butterfly(loadCx<T>(x, in), loadCx<T>(x, in + apart), loadCx<T>(x, in + 2 * apart),
                      loadCx<T>(x, in + 3 * apart), w1, w2, w3, out);
            const int32_t at = q + stride * 4 * p;
            store(y.re + at, out[0].r);
            store(y.im + at, out[0].i);
            store(y.re + at + stride, out[1].r);
            store(y.im + at + stride, out[1].i);
            store(y.re + at + 2 * stride, out[2].r);
            store(y.im + at + 2 * stride, out[2].i);
            store(y.re + at + 3 * stride, out[3].r);
            store(y.im + at + 3 * stride, out[3].i);
        }
    }
}

// The first pass (one sequence): four values of p a vector, the four outputs of
// each then transposed into place.
void radix4Rows(int32_t quarter, RealFft::Split x, RealFft::Split y, const float* tw) noexcept
{
    for (int32_t p = 0; p < quarter; p += kLanes) {
        const Cx<Vec> w1{load<Vec>(tw + p), load<Vec>(tw + quarter + p)};
        const Cx<Vec> w2{load<Vec>(tw + 2 * quarter + p), load<Vec>(tw + 3 * quarter + p)};
        const Cx<Vec> w3{load<Vec>(tw + 4 * quarter + p), load<Vec>(tw + 5 * quarter + p)};
        Cx<Vec> out[4];
        butterfly(loadCx<Vec>(x, p), loadCx<Vec>(x, p + quarter), loadCx<Vec>(x, p + 2 * quarter),
                  loadCx<Vec>(x, p + 3 * quarter), w1, w2, w3, out);
        Vec r0 = out[0].r, r1 = out[1].r, r2 = out[2].r, r3 = out[3].r;
        Vec i0 = out[0].i, i1 = out[1].i, i2 = out[2].i, i3 = out[3].i;
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
        float* re = y.re + 4 * p;
        float* im = y.im + 4 * p;
        store(re, r0);
        store(re + kLanes, r1);
        store(re + 2 * kLanes, r2);
        store(re + 3 * kLanes, r3);
        store(im, i0);
        store(im + kLanes, i1);
        store(im + 2 * kLanes, i2);
        store(im + 3 * kLanes, i3);
    }
}

// The last pass when the length is not a power of four: sums and differences.
template <class T>
void radix2Columns(int32_t stride, RealFft::Split x, RealFft::Split y) noexcept
{
    constexpr int32_t step = std::is_same_v<T, float> ? 1 : kLanes;
    for (int32_t q = 0; q < stride; q += step) {
        const T ar = load<T>(x.re + q), ai = load<T>(x.im + q);
        const T br = load<T>(x.re + q + stride), bi = load<T>(x.im + q + stride);
        store(y.re + q, ar + br);
        store(y.im + q, ai + bi);
        store(y.re + q + stride, ar - br);
        store(y.im + q + stride, ai - bi);
    }
}

// Bin k of the real sequence from bins k and m − k of the packed half-size
// transform z (even samples as real parts, odd as imaginary): even part
// (z_k + z̄_{m−k})/2, odd part (z_k − z̄_{m−k})/2j, turned by w = e^(−2πik/size).
template <class T>
[[gnu::always_inline]] inline void unpack(T zr, T zi, T cr, T ci, T wr, T wi, T& xr, T& xi) noexcept
{
    const T half = broadcast<T>(0.5f);
    const T er = half * (zr + cr), ei = half * (zi - ci);
    const T orr = half * (zi + ci), oi = half * (cr - zr);
    xr = er + (wr * orr - wi * oi);
    xi = ei + (wr * oi + wi * orr);
}

// The inverse of unpack: packed bin k from bins k and m − k of the spectrum.
template <class T>
[[gnu::always_inline]] inline void pack(T xr, T xi, T cr, T ci, T wr, T wi, T& zr, T& zi) noexcept
{
    const T er = xr + cr, ei = xi - ci;
    const T dr = xr - cr, di = xi + ci;
    const T orr = dr * wr + di * wi, oi = di * wr - dr * wi;  // times the conjugate of w
    zr = er - oi;
    zi = ei + orr;
}

}  // namespace

void RealFft::prepare(int32_t size)
{
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument("FFT length " + std::to_string(size) + " is not a power of two of at least 2");
    m_size = size;
    m_half = size / 2;
    m_passTwiddles.clear();
    for (int32_t n = m_half; n >= 4; n /= 4) {
        const int32_t quarter = n / 4;
        const size_t base = m_passTwiddles.size();
        m_passTwiddles.resize(base + 6 * static_cast<size_t>(quarter));
        for (int k = 1; k < 4; ++k)
            for (int32_t p = 0; p < quarter; ++p) {
                const double angle = -2.0 * std::numbers::pi * static_cast<double>(k * p) / static_cast<double>(n);
                m_passTwiddles[base + static_cast<size_t>((2 * k - 2) * quarter + p)] = static_cast<float>(std::cos(angle));
                m_passTwiddles[base + static_cast<size_t>((2 * k - 1) * quarter + p)] = static_cast<float>(std::sin(angle));
            }
    }
    m_splitRe.resize(static_cast<size_t>(m_half) + 1);
    m_splitIm.resize(static_cast<size_t>(m_half) + 1);
    for (int32_t k = 0; k <= m_half; ++k) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(m_size);
        m_splitRe[static_cast<size_t>(k)] = static_cast<float>(std::cos(angle));
        m_splitIm[static_cast<size_t>(k)] = static_cast<float>(std::sin(angle));
    }
}

RealFft::Split RealFft::transformHalf(Split x, Split y) const noexcept
{
    // Self-sorting: each pass reads in one order and writes in another, from x
    // to y, so the result comes out in natural order without a reordering sweep.
    const float* tw = m_passTwiddles.data();
    int32_t n = m_half;
    int32_t stride = 1;
    for (; n >= 4; n /= 4, stride *= 4) {
        const int32_t quarter = n / 4;
        if (stride >= kLanes)
            radix4Columns<Vec>(quarter, stride, x, y, tw);
        else if (quarter >= kLanes)
            radix4Rows(quarter, x, y, tw);
        else
            radix4Columns<float>(quarter, stride, x, y, tw);
        tw += 6 * quarter;
        std::swap(x, y);
    }
    if (n == 2) {
        if (stride >= kLanes)
            radix2Columns<Vec>(stride, x, y);
        else
            radix2Columns<float>(stride, x, y);
        std::swap(x, y);
    }
    return x;
}

void RealFft::forward(const float* in, float* re, float* im, std::complex<float>* work) const noexcept
{
    const int32_t m = m_half;
    float* w = reinterpret_cast<float*>(work);
    const Split a{w, w + m};
    int32_t i = 0;
    for (; i + kLanes <= m; i += kLanes) {  // even samples as real parts, odd as imaginary
        const Vec lo = _mm_loadu_ps(in + 2 * i), hi = _mm_loadu_ps(in + 2 * i + kLanes);
        _mm_storeu_ps(a.re + i, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(a.im + i, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; i < m; ++i) {
        a.re[i] = in[2 * i];
        a.im[i] = in[2 * i + 1];
    }
    const Split z = transformHalf(a, Split{w + 2 * m, w + 3 * m});

    // DC and Nyquist both come from bin 0 and are real.
    re[0] = z.re[0] + z.im[0];
    im[0] = 0.0f;
    re[m] = z.re[0] - z.im[0];
    im[m] = 0.0f;
    int32_t k = 1;
    for (; k + kLanes <= m; k += kLanes) {
        const int32_t c = m - k - (kLanes - 1);  // bins m − k … m − k − 3, reversed below
        Vec xr, xi;
        unpack(load<Vec>(z.re + k), load<Vec>(z.im + k), reversed(load<Vec>(z.re + c)), reversed(load<Vec>(z.im + c)),
               load<Vec>(m_splitRe.data() + k), load<Vec>(m_splitIm.data() + k), xr, xi);
        store(re + k, xr);
        store(im + k, xi);
    }
    for (; k < m; ++k)
        unpack(z.re[k], z.im[k], z.re[m - k], z.im[m - k], m_splitRe[static_cast<size_t>(k)],
               m_splitIm[static_cast<size_t>(k)], re[k], im[k]);
}

void RealFft::inverse(const float* re, const float* im, float* out, std::complex<float>* work) const noexcept
{
    const int32_t m = m_half;
    float* w = reinterpret_cast<float*>(work);
    const Split a{w, w + m};
    int32_t k = 0;
    for (; k + kLanes <= m; k += kLanes) {
        const int32_t c = m - k - (kLanes - 1);
        Vec zr, zi;
        pack(load<Vec>(re + k), load<Vec>(im + k), reversed(load<Vec>(re + c)), reversed(load<Vec>(im + c)),
             load<Vec>(m_splitRe.data() + k), load<Vec>(m_splitIm.data() + k), zr, zi);
        store(a.re + k, zr);
        store(a.im + k, zi);
    }
    for (; k < m; ++k)
        pack(re[k], im[k], re[m - k], im[m - k], m_splitRe[static_cast<size_t>(k)], m_splitIm[static_cast<size_t>(k)],
             a.re[k], a.im[k]);

    // The inverse is the forward transform with real and imaginary parts swapped
    // on the way in and out.
    const Split swapped = transformHalf(Split{a.im, a.re}, Split{w + 3 * m, w + 2 * m});
    const float* zr = swapped.im;
    const float* zi = swapped.re;
    int32_t i = 0;
    for (; i + kLanes <= m; i += kLanes) {
        const Vec r = _mm_loadu_ps(zr + i), j = _mm_loadu_ps(zi + i);
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(r, j));
        _mm_storeu_ps(out + 2 * i + kLanes, _mm_unpackhi_ps(r, j));
    }
    for (; i < m; ++i) {
        out[2 * i] = zr[i];
        out[2 * i + 1] = zi[i];
    }
}

}  // namespace quillo::dsp
