#pragma once
// The full chain as the benchmark and the cost profile both run it: the engine
// through its public interface at 48 kHz / 128 frames, stereo, with every node
// present and switched on: the standard WaveNet (from the shared compatibility
// data when present, else the built-in drive model) or the built-in LSTM, an
// 8192-tap cabinet response,
// the body response, preamp, rack, wah, phaser, delay, chorus and reverb.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "quillo_engine.h"

namespace quillo::bench {

constexpr int32_t kChainBlock = 128;
constexpr double kChainRate = 48000.0;
constexpr int kChainBlocksPerSecond = 48000 / kChainBlock;

// A decaying-noise response as a mono 32-bit float WAV.
inline std::string writeResponse(const char* name, int frames)
{
    const auto path = std::filesystem::temp_directory_path() / name;
    std::vector<float> samples(static_cast<size_t>(frames));
    uint32_t seed = 11;
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        samples[i] = noise * std::exp(-6.0f * i / frames) * 0.1f;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return {};
    const uint32_t dataBytes = static_cast<uint32_t>(frames) * 4;
    const uint32_t riffSize = 36 + dataBytes;
    const uint16_t format = 3, channels = 1, align = 4, bits = 32;
    const uint32_t rate = 48000, byteRate = 48000 * 4, fmtSize = 16;
    std::fwrite("RIFF", 1, 4, f);
    std::fwrite(&riffSize, 4, 1, f);
    std::fwrite("WAVEfmt ", 1, 8, f);
    std::fwrite(&fmtSize, 4, 1, f);
    std::fwrite(&format, 2, 1, f);
    std::fwrite(&channels, 2, 1, f);
    std::fwrite(&rate, 4, 1, f);
    std::fwrite(&byteRate, 4, 1, f);
    std::fwrite(&align, 2, 1, f);
    std::fwrite(&bits, 2, 1, f);
    std::fwrite("data", 1, 4, f);
    std::fwrite(&dataBytes, 4, 1, f);
    std::fwrite(samples.data(), 4, samples.size(), f);
    std::fclose(f);
    return path.string();
}

inline std::string standardWaveNet()
{
    std::filesystem::path dir = QUILLO_SOURCE_DIR;
    for (int level = 0; level < 5; ++level, dir = dir.parent_path()) {
        const auto candidate = dir / ".." / "shared" / "testdata" / "nam" / "models" / "wavenet_a1_standard.nam";
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec)) return candidate.string();
    }
    return {};
}

class FullChainRig {
public:
    enum class Amp { StandardWaveNet, BuiltInLstm };

    explicit FullChainRig(Amp amp = Amp::StandardWaveNet) : m_amp(amp)
    {
        m_engine = quillo_engine_create();
        if (amp == Amp::StandardWaveNet) m_model = standardWaveNet();
        if (!m_model.empty())
            quillo_engine_select_nam_file(m_engine, m_model.c_str(), false);
        else
            quillo_engine_select_nam_model(m_engine, amp == Amp::BuiltInLstm ? 0 : 18);
        quillo_engine_prepare(m_engine, kChainRate, kChainBlock, 2);
        quillo_engine_reload_nam_model_if_pending(m_engine);
        m_cabinet = writeResponse("quillo_bench_cabinet.wav", 8192);
        m_body = writeResponse("quillo_bench_body.wav", 4096);
        quillo_engine_load_cabinet_ir_utf8(m_engine, m_cabinet.c_str());
        quillo_engine_load_acoustic_ir_utf8(m_engine, m_body.c_str());
        for (int32_t slot = 0; slot < 15; ++slot) quillo_engine_set_node_state(m_engine, slot, 0);
        quillo_engine_enqueue_parameter(m_engine, 12, 0, 13.0f);  // rack preset with six taps and the plate
        quillo_engine_enqueue_parameter(m_engine, 16, 0, 0.5f);   // body mix
        for (int b = 0; b < 400; ++b) processBlock();            // settle fades, ramps and the model swap
    }
    ~FullChainRig()
    {
        quillo_engine_destroy(m_engine);
        std::filesystem::remove(m_cabinet);
        std::filesystem::remove(m_body);
    }
    FullChainRig(const FullChainRig&) = delete;
    FullChainRig& operator=(const FullChainRig&) = delete;

    // One block of a 196 Hz tone at -14 dBFS, processed in place.
    void processBlock()
    {
        for (int32_t i = 0; i < kChainBlock; ++i, ++m_frame)
            m_left[i] = m_right[i] =
                0.2f * static_cast<float>(std::sin(2.0 * M_PI * 196.0 * static_cast<double>(m_frame) / kChainRate));
        float* channels[2] = {m_left.data(), m_right.data()};
        quillo_engine_process(m_engine, channels, 2, kChainBlock);
    }

    const float* output() const { return m_left.data(); }
    const char* modelLabel() const
    {
        if (m_amp == Amp::BuiltInLstm) return "built-in LSTM (lstm.nam, 8 units)";
        return m_model.empty() ? "built-in drive model" : "standard WaveNet";
    }

private:
    Amp m_amp;
    QuilloEngine* m_engine = nullptr;
    std::string m_model;
    std::string m_cabinet;
    std::string m_body;
    std::vector<float> m_left = std::vector<float>(kChainBlock);
    std::vector<float> m_right = std::vector<float>(kChainBlock);
    uint64_t m_frame = 0;
};

}  // namespace quillo::bench
