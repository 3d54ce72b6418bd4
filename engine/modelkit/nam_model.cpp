// The model object handed to the engine, and the file entry point.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "model_loader.h"
#include "quillo/modelkit/model.h"

namespace quillo::modelkit {

namespace {

using detail::Dsp;
using detail::Json;
using detail::Matrix;

// The raw text is scanned against this before Json::parse sees it, so a deeply nested file is
// refused unparsed.
constexpr int kMaxJsonNesting = 64;                       // real files stay below 20
// 256 MiB; readWholeFile refuses any larger file before reading it.
constexpr std::uintmax_t kMaxFileBytes = 256u << 20;      // far above any trained model

// What a model may ask of the machine. The widest community captures (32 channels)
// need about 0.1 M multiply-adds per sample and a few megabytes; these limits sit
// far above that, where a model could never run in real time on any computer (at
// 48 kHz, 4.2 M multiply-adds per sample are 200 G per second, beyond one core of
// any processor) or would take the machine's memory.
constexpr double kMaxModelBytes = 512.0 * 1024 * 1024;
constexpr double kMaxMultiplyAddsPerSample = 4194304.0;    // 2^22
constexpr double kMaxPrewarmMultiplyAdds = 17179869184.0;  // 2^34: a few seconds at most

std::string megabytes(double bytes)
{
    char text[32];
    // Rounds up, so 1.2 MiB reads as "2 MB" and anything above zero shows as at least 1.
    std::snprintf(text, sizeof text, "%.0f MB", std::ceil(bytes / (1024.0 * 1024.0)));
    return text;
}

// Throws a ModelError when the model, made for blocks of maxBlock, is beyond the limits.
void checkNeeds(const Dsp& dsp, int maxBlock)
{
    // needs() reports the model's own memory and its multiply-adds per sample for this block size;
    // the input and output matrices that NamModelImpl allocates are added next.
    detail::Needs needs = dsp.needs(maxBlock);
    needs.bytes += detail::floatBytes(static_cast<double>(dsp.inChannels() + dsp.outChannels()) * maxBlock);
    if (needs.bytes > kMaxModelBytes)
        throw ModelError("the model needs " + megabytes(needs.bytes) + " of memory, more than the " +
                         megabytes(kMaxModelBytes) + " a model may use");
    if (needs.multiplyAdds > kMaxMultiplyAddsPerSample)
        throw ModelError("the model needs " + std::to_string(static_cast<long long>(needs.multiplyAdds)) +
                         " multiply-adds per sample, more than any computer runs in real time (at most " +
                         std::to_string(static_cast<long long>(kMaxMultiplyAddsPerSample)) + ")");
    // Prewarm feeds whole blocks, so the sample count is rounded up to blocks: 1000 samples at
    // maxBlock 256 run 4 blocks, which is 1024 samples of work.
    const double blocks = std::ceil(static_cast<double>(dsp.prewarmSamples()) / maxBlock);
    if (blocks * maxBlock * needs.multiplyAdds > kMaxPrewarmMultiplyAdds)
        throw ModelError("the model takes too long to settle: " + std::to_string(dsp.prewarmSamples()) +
                         " samples of prewarm at " + std::to_string(static_cast<long long>(needs.multiplyAdds)) +
                         " multiply-adds each");
}

double optionalNumber(const Json& metadata, const char* key)
{
    // Missing or non-numeric metadata gives NaN, which the getters pass on and
    // getRecommendedOutputDbAdjustment turns into 0.
    if (!metadata.is_object()) return std::numeric_limits<double>::quiet_NaN();
    const auto it = metadata.find(key);
    if (it == metadata.end() || !it->is_number()) return std::numeric_limits<double>::quiet_NaN();
    return it->get<double>();
}

class NamModelImpl final : public NamModel {
public:
    NamModelImpl(detail::BuiltModel built, const Json& metadata, int maxBlock)
        : m_dsp(std::move(built.dsp)),
          m_sampleRate(built.sampleRate),
          m_maxBlock(maxBlock),
          m_loudness(optionalNumber(metadata, "loudness")),
          m_inputLevel(optionalNumber(metadata, "input_level_dbu")),
          m_outputLevel(optionalNumber(metadata, "output_level_dbu"))
    {
        // The Dsp is prepared for maxBlock, the largest n that process and prewarm ever pass it.
        m_dsp->prepare(maxBlock);
        // Column t holds frame t's channels, the layout the Dsp reads; allocating here keeps
        // allocation out of the audio path.
        m_in = Matrix::Zero(m_dsp->inChannels(), maxBlock);
        m_out = Matrix::Zero(m_dsp->outChannels(), maxBlock);
    }

    void reset() noexcept { m_dsp->resetState(); }

    void prewarm() override
    {
        // Feeds zeros in whole blocks until at least prewarmSamples have gone through, so the
        // state settles on silence; m_out is discarded.
        const int64_t needed = m_dsp->prewarmSamples();
        m_in.setZero();
        for (int64_t fed = 0; fed < needed; fed += m_maxBlock) m_dsp->process(m_in.data(), m_out.data(), m_maxBlock);
    }

    bool isScalable() const noexcept override { return m_dsp->isScalable(); }

    void setScale(float scale) override
    {
        if (!std::isfinite(scale) || !m_dsp->isScalable()) return;
        // NaN and infinity are ignored and other values are clamped to 0…1; a true return from the
        // Dsp triggers a fresh prewarm of the running model.
        if (m_dsp->setScale(std::clamp(scale, 0.0f, 1.0f))) prewarm();
    }

    float getRecommendedOutputDbAdjustment() const noexcept override
    {
        // Brings the model's loudness to −18 dB: a loudness of −12 gives −6, and with no loudness
        // the result is 0.
        return std::isfinite(m_loudness) ? static_cast<float>(-18.0 - m_loudness) : 0.0f;
    }

    void process(const float* input, float* output, int32_t frames) noexcept override
    {
        // A mono model reads the caller's buffers directly; any other model gets the mono input
        // copied into every channel and returns only its first output channel.
        const bool mono = m_dsp->inChannels() == 1 && m_dsp->outChannels() == 1;
        for (int32_t start = 0; start < frames; start += m_maxBlock) {
            const int n = std::min<int32_t>(m_maxBlock, frames - start);
            if (mono) {
                m_dsp->process(input + start, output + start, n);
                continue;
            }
            for (int t = 0; t < n; ++t) m_in.col(t).setConstant(input[start + t]);
            m_dsp->process(m_in.data(), m_out.data(), n);
            for (int t = 0; t < n; ++t) output[start + t] = m_out(0, t);
        }
    }

    void processInterleaved(const float* input, float* output, int32_t frames) noexcept override
    {
        // Input and output are interleaved by frame, so a chunk starting at frame start begins at
        // start·channels and advances n frames of all channels.
        for (int32_t start = 0; start < frames; start += m_maxBlock) {
            const int n = std::min<int32_t>(m_maxBlock, frames - start);
            m_dsp->process(input + static_cast<std::ptrdiff_t>(start) * m_dsp->inChannels(),
                           output + static_cast<std::ptrdiff_t>(start) * m_dsp->outChannels(), n);
        }
    }

    int32_t numInputChannels() const noexcept override { return m_dsp->inChannels(); }
    int32_t numOutputChannels() const noexcept override { return m_dsp->outChannels(); }
    int64_t prewarmSamples() const noexcept override { return m_dsp->prewarmSamples(); }
    double expectedSampleRate() const noexcept override { return m_sampleRate; }
    double inputLevelDbu() const noexcept override { return m_inputLevel; }
    double outputLevelDbu() const noexcept override { return m_outputLevel; }
    double loudnessDb() const noexcept override { return m_loudness; }

private:
    std::unique_ptr<Dsp> m_dsp;
    double m_sampleRate;
    int m_maxBlock;
    double m_loudness;
    double m_inputLevel;
    double m_outputLevel;
    Matrix m_in;   // multi-channel input, and the zeros of a prewarm
    Matrix m_out;
};

bool hasNamExtension(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    // The comparison ignores case, so ".NAM" also passes; the cast to unsigned char keeps tolower
    // defined for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".nam";
}

std::string readWholeFile(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The size is checked before opening, so an oversized file is refused without being read.
    if (ec) throw ModelError("can't read the file (" + ec.message() + ")");
    if (size > kMaxFileBytes) throw ModelError("the file is too large to be a model");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ModelError("can't open the file");
    std::ostringstream text;
    text << file.rdbuf();
    if (!file && !file.eof()) throw ModelError("can't read the file");
    return std::move(text).str();
}

}  // namespace

std::unique_ptr<NamModel> createFromFile(const ModelLoadSettings& settings, const std::filesystem::path& path,
                                         bool prewarm)
{
    // A block size below 1 is a caller error, reported as std::invalid_argument outside the
    // ModelError wrapping below.
    if (settings.maxBlockSize < 1) throw std::invalid_argument("maxBlockSize must be at least 1");
    std::error_code ec;
    // A path that does not exist or lacks the .nam extension gives null rather than an error;
    // passing ec keeps exists from throwing.
    if (!std::filesystem::exists(path, ec) || !hasNamExtension(path)) return nullptr;

    // Every failure from here on is rethrown as one ModelError that names the path, including
    // running out of memory and other standard exceptions.
    try {
        const std::string text = readWholeFile(path);
        if (detail::jsonNestingDepth(text, kMaxJsonNesting) > kMaxJsonNesting)
            throw ModelError("the JSON is nested more than " + std::to_string(kMaxJsonNesting) + " levels deep");
        Json doc;
        try {
            // Parse errors become ModelError so that the outer handler adds the path.
            doc = Json::parse(text);
        } catch (const Json::exception& e) {
            throw ModelError(std::string("not valid JSON: ") + e.what());
        }
        if (!doc.is_object()) throw ModelError("the file is not a JSON object");
        detail::BuiltModel built = detail::buildModel(doc, 0);
        // Limits are checked before NamModelImpl prepares the model and allocates its block
        // matrices.
        checkNeeds(*built.dsp, settings.maxBlockSize);
        // Metadata is optional; a missing one becomes a null Json, which optionalNumber turns into
        // NaN for every field.
        const Json metadata = doc.contains("metadata") ? doc["metadata"] : Json();
        auto model = std::make_unique<NamModelImpl>(std::move(built), metadata, settings.maxBlockSize);
        // A stated rate that differs from the host's rate only triggers a warning, and the model
        // still loads.
        if (model->expectedSampleRate() > 0 && model->expectedSampleRate() != settings.sampleRate)
            std::fprintf(stderr, "[QUILLO_NAM] kit: %s was trained at %.0f Hz and runs at %d Hz\n",
                         path.filename().string().c_str(), model->expectedSampleRate(), settings.sampleRate);
        if (prewarm) model->prewarm();
        return model;
    } catch (const ModelError& e) {
        throw ModelError("Invalid .nam file [" + path.string() + "]: " + e.what());
    } catch (const std::bad_alloc&) {
        throw ModelError("Invalid .nam file [" + path.string() + "]: not enough memory to load the model");
    } catch (const std::exception& e) {
        throw ModelError("Invalid .nam file [" + path.string() + "]: " + e.what());
    }
}

}  // namespace quillo::modelkit
