#pragma once
// A stacked LSTM followed by a linear output layer, run one frame at a time.
#include <vector>

#include "config_reader.h"
#include "dsp.h"

namespace quillo::modelkit::detail {

class Lstm final : public Dsp {
public:
    // sampleRate: the file's rate, or < 0 when it has none (sets the prewarm length).
    Lstm(const Json& config, const std::vector<float>& weights, double sampleRate);

    void prepare(int maxBlock) override;
    void resetState() noexcept override {}  // starts from the file's state; a reset keeps it
    void process(const float* in, float* out, int n) noexcept override;
    int64_t prewarmSamples() const noexcept override { return m_prewarm; }
    Needs needs(int maxBlock) const noexcept override;

private:
    struct Cell {
        Matrix wInput;   // 4H × I, row blocks in gate order i, f, g, o
        Matrix wHidden;  // 4H × H
        Vector bias;     // 4H
        Vector h;        // hidden state
        Vector c;        // cell state
        Vector gates;    // scratch, 4H
        Vector sigmoid;  // scratch, 4H
    };
    std::vector<Cell> m_cells;
    Matrix m_wOut;
    Vector m_bOut;
    int m_hidden = 1;
    int64_t m_prewarm = 1;
};

}  // namespace quillo::modelkit::detail
