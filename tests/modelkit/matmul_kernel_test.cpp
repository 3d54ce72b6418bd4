// The multiply-accumulate at every row count (whole vectors and every remainder),
// with and without bias and starting values, in both versions, against a sum in
// double precision; and a row's result does not depend on how frames are grouped.
// The time-major version gives the frame-major version's bits for every row count
// and frame count (whole frame vectors, partial ones), split anywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "matmul_kernel.h"

namespace quillo::modelkit::detail {
namespace {

// One shape for the multiply-accumulate: the row count, the column counts of its two weight terms,
// the number of frames, and whether a bias and starting values are passed.
struct Case {
    int rows, cols1, cols2, frames;
    bool bias, init;
};

// Each version the processor can run is tried on every row count from 1 to 70. The shape's other
// parts are derived from the row count, so they vary along with it. Each result is checked against
// a double-precision sum, a guard row is checked for writes, and a frame-by-frame run is checked
// for identical bits.
TEST(MultiplyAccumulate, MatchesADoubleSumForEveryRowCountInBothVersions)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const bool wideAvailable = useWideKernel(true);
    for (const bool wide : {true, false}) {
        if (wide && !wideAvailable) continue;
        useWideKernel(wide);
        for (int rows = 1; rows <= 70; ++rows) {
            // For example, rows 12 gives cols1 1 + 12 % 5 = 3, cols2 3 + 12 % 4 = 3, frames 1 + 12
            // % 9 = 4, bias on (even) and starting values on (12 % 3 == 0).
            const Case c{rows, 1 + rows % 5, 3 + rows % 4, 1 + rows % 9, rows % 2 == 0, rows % 3 == 0};
            // Two terms: W1 (rows × cols1) over x1 and W2 (rows × cols2) over x2, frame-major.
            std::vector<float> w1(static_cast<size_t>(c.rows * c.cols1)), w2(static_cast<size_t>(c.rows * c.cols2));
            // Inputs are frame-major: frame t of x1 starts at t * cols1.
            std::vector<float> x1(static_cast<size_t>(c.cols1 * c.frames)), x2(static_cast<size_t>(c.cols2 * c.frames));
            std::vector<float> bias(static_cast<size_t>(c.rows)), init(static_cast<size_t>(c.rows * c.frames));
            for (auto* v : {&w1, &w2, &x1, &x2, &bias, &init})
                for (float& f : *v) f = u(rng);
            // Each source is weights, rows, columns, input, and the stride between input frames,
            // which equals the column count because the frames are packed.
            const KernelSource sources[2] = {{w1.data(), c.rows, c.cols1, x1.data(), c.cols1},
                                             {w2.data(), c.rows, c.cols2, x2.data(), c.cols2}};
            // Output columns padded by a guard row that must stay untouched.
            const int ldy = c.rows + 1;
            // Every element starts at 7 so that any write to the guard row shows up.
            std::vector<float> y(static_cast<size_t>(ldy * c.frames), 7.0f);
            // The starting values use a stride of rows, since frame t of init is at t * rows. The
            // output stride ldy skips the guard row.
            multiplyAccumulate(c.rows, sources, 2, c.bias ? bias.data() : nullptr, c.init ? init.data() : nullptr,
                               c.rows, y.data(), ldy, c.frames);
            for (int t = 0; t < c.frames; ++t) {
                for (int r = 0; r < c.rows; ++r) {
                    // The reference reads weights as w[j * rows + r], so each weight column is
                    // contiguous. Accumulating in double leaves only the float rounding of the
                    // kernel to fall within the 1e-5 tolerance.
                    double sum = (c.init ? init[static_cast<size_t>(t * c.rows + r)] : 0.0) + (c.bias ? bias[r] : 0.0);
                    for (int j = 0; j < c.cols1; ++j) sum += double(w1[static_cast<size_t>(j * c.rows + r)]) * x1[static_cast<size_t>(t * c.cols1 + j)];
                    for (int j = 0; j < c.cols2; ++j) sum += double(w2[static_cast<size_t>(j * c.rows + r)]) * x2[static_cast<size_t>(t * c.cols2 + j)];
                    ASSERT_NEAR(y[static_cast<size_t>(t * ldy + r)], sum, 1e-5) << (wide ? "wide" : "baseline") << " rows " << rows;
                }
                // The row just past the last result in each frame must still hold 7.
                ASSERT_EQ(y[static_cast<size_t>(t * ldy + c.rows)], 7.0f) << "guard row, rows " << rows;
            }
            // Frame by frame gives the same bits as the whole block.
            std::vector<float> single(y.size(), 7.0f);
            // Each frame gets its own call with frames = 1, and the input, starting-value and
            // output pointers are moved to frame t.
            for (int t = 0; t < c.frames; ++t) {
                const KernelSource one[2] = {{w1.data(), c.rows, c.cols1, x1.data() + t * c.cols1, c.cols1},
                                             {w2.data(), c.rows, c.cols2, x2.data() + t * c.cols2, c.cols2}};
                multiplyAccumulate(c.rows, one, 2, c.bias ? bias.data() : nullptr,
                                   c.init ? init.data() + t * c.rows : nullptr, c.rows, single.data() + t * ldy, ldy, 1);
            }
            // Exact equality: grouping frames must not change any bit.
            ASSERT_EQ(single, y) << (wide ? "wide" : "baseline") << " rows " << rows;
        }
    }
    // Restores the wide version so that later tests start from it.
    useWideKernel(true);
}

// The same numbers laid out time-major, with padded rows whose padding must stay untouched.
struct TimeMajor {
    // Three padding columns per row: ld is frames + 3.
    int rows, frames, ld;
    std::vector<float> data;
    TimeMajor(const std::vector<float>& frameMajor, int rows_, int frames_, float pad)
        : rows(rows_), frames(frames_), ld(frames_ + 3), data(static_cast<size_t>(rows_ * ld), pad)
    {
        // Frame-major element (t, r) moves to row r, column t.
        for (int t = 0; t < frames; ++t)
            for (int r = 0; r < rows; ++r)
                data[static_cast<size_t>(r * ld + t)] = frameMajor[static_cast<size_t>(t * rows + r)];
    }
    float at(int r, int t) const { return data[static_cast<size_t>(r * ld + t)]; }
};

// The frame-major call is the reference here, and the time-major results must match it bit for
// bit. This holds for rows 1 to 21 and frame counts around vector boundaries (7, 8, 9, 23, 24, 25
// and so on). It must also hold when a run is split in two.
TEST(MultiplyAccumulate, TimeMajorGivesTheFrameMajorBitsForEveryShapeAndSplit)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const bool wideAvailable = useWideKernel(true);
    for (const bool wide : {true, false}) {
        if (wide && !wideAvailable) continue;
        useWideKernel(wide);
        for (int rows = 1; rows <= 21; ++rows)
            for (const int frames : {1, 3, 7, 8, 9, 16, 23, 24, 25, 31, 47, 48, 49, 70, 128}) {
                // For example, rows 5 and frames 7 give cols1 1 + 12 % 6 = 1, cols2 1 + 7 % 3 = 2,
                // a bias (12 is even) and no starting values (7 % 3 == 1).
                const int cols1 = 1 + (rows + frames) % 6, cols2 = 1 + frames % 3;
                const bool withBias = (rows + frames) % 2 == 0, withInit = frames % 3 != 1;
                std::vector<float> w1(static_cast<size_t>(rows * cols1)), w2(static_cast<size_t>(rows * cols2));
                std::vector<float> x1(static_cast<size_t>(cols1 * frames)), x2(static_cast<size_t>(cols2 * frames));
                std::vector<float> bias(static_cast<size_t>(rows)), init(static_cast<size_t>(rows * frames));
                for (auto* v : {&w1, &w2, &x1, &x2, &bias, &init})
                    for (float& f : *v) f = u(rng);
                const KernelSource frameMajor[2] = {{w1.data(), rows, cols1, x1.data(), cols1},
                                                    {w2.data(), rows, cols2, x2.data(), cols2}};
                std::vector<float> expected(static_cast<size_t>(rows * frames));
                // The output stride equals rows here, so expected is packed frame-major.
                multiplyAccumulate(rows, frameMajor, 2, withBias ? bias.data() : nullptr,
                                   withInit ? init.data() : nullptr, rows, expected.data(), rows, frames);

                const TimeMajor tx1(x1, cols1, frames, 0), tx2(x2, cols2, frames, 0), tinit(init, rows, frames, 0);
                // In time-major layout frame t is column t, so starting at frame `from` only moves
                // each pointer by `from`. The row stride stays ld.
                const auto run = [&](TimeMajor& y, int from, int count) {
                    const TimeMajorSource sources[2] = {{w1.data(), rows, cols1, tx1.data.data() + from, tx1.ld},
                                                        {w2.data(), rows, cols2, tx2.data.data() + from, tx2.ld}};
                    multiplyAccumulateTimeMajor(rows, sources, 2, withBias ? bias.data() : nullptr,
                                                withInit ? tinit.data.data() + from : nullptr, tinit.ld,
                                                y.data.data() + from, y.ld, count);
                };
                // The padding is 7 so that writes beyond frame count show up. The data area starts
                // at zero.
                TimeMajor whole(std::vector<float>(expected.size(), 0.0f), rows, frames, 7.0f);
                run(whole, 0, frames);
                // For example, frames 1 gives split 1 and a second call with count 0. Frames 128
                // gives pieces of 43 and 85.
                const int split = frames / 3 + 1;
                TimeMajor pieces(std::vector<float>(expected.size(), 0.0f), rows, frames, 7.0f);
                run(pieces, 0, split);
                run(pieces, split, frames - split);
                for (int r = 0; r < rows; ++r) {
                    for (int t = 0; t < frames; ++t) {
                        const float e = expected[static_cast<size_t>(t * rows + r)];
                        ASSERT_EQ(whole.at(r, t), e) << (wide ? "wide" : "baseline") << " rows " << rows << " frames "
                                                     << frames << " r " << r << " t " << t;
                        ASSERT_EQ(pieces.at(r, t), e) << "split, rows " << rows << " frames " << frames;
                    }
                    // The three columns past the last frame must still hold 7.
                    for (int t = frames; t < whole.ld; ++t) ASSERT_EQ(whole.at(r, t), 7.0f) << "padding";
                }
            }
    }
    useWideKernel(true);
}

}  // namespace
}  // namespace quillo::modelkit::detail
