/*
 * Runs an amplifier model through fixed test signals and reports what it measured as one JSON
 * object on one line. runToneProbe loads the model and renders a synthetic pluck phrase at three
 * block sizes to time the CPU, then renders silence, then a sine, keeping the model's state
 * between renders. signalStats and inharmonicDb reduce each output. LineWriter builds the line
 * field by field, putting a comma after every value and trimming the last one when an object
 * closes. Any exception becomes an error line naming the stage that was running.
 */
#include "tone_probe.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <complex>
#include <ctime>
#include <exception>
#include <memory>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "quillo/modelkit/model.h"
#include "dsp/complex_fft.h"

namespace quillo::analysis {
namespace probe {

SignalStats signalStats(const std::vector<float>& samples, size_t start)
{
    SignalStats stats;
    if (start >= samples.size()) return stats;
    double sum = 0.0;
    double squares = 0.0;
    int64_t finite = 0;
    for (size_t i = start; i < samples.size(); ++i) {
        const float x = samples[i];
        // Non-finite samples are left out of every sum, so the means cover finite samples only and
        // one NaN cannot spoil the peak, RMS or DC.
        if (!std::isfinite(x)) {
            ++stats.nonFinite;
            continue;
        }
        ++finite;
        stats.peak = std::max(stats.peak, static_cast<double>(std::fabs(x)));
        sum += x;
        squares += static_cast<double>(x) * x;
    }
    // With no finite sample at all the means are 0/0: NaN, written null, which
    // says "no measure" rather than a made-up silence.
    stats.rms = std::sqrt(squares / static_cast<double>(finite));
    stats.dc = sum / static_cast<double>(finite);
    // RMS² − mean² is the variance; clamping it at 0 keeps rounding from taking the root of a tiny
    // negative number, as can happen with a constant signal.
    stats.acRms = std::sqrt(std::max(stats.rms * stats.rms - stats.dc * stats.dc, 0.0));
    return stats;
}

std::vector<float> pluckSignal(double seconds)
{
    static constexpr double kPitches[8] = {82.41, 110, 146.83, 196, 246.94, 329.63, 164.81, 220};
    // Each pluck owns one half-second span of 24000 samples and writes only inside it, so plucks
    // never overlap.
    constexpr int64_t kPluckLength = kSampleRate / 2;
    const auto n = static_cast<int64_t>(seconds * kSampleRate);
    std::vector<float> out(static_cast<size_t>(std::max<int64_t>(n, 0)), 0.0f);
    uint32_t state = 12345;
    std::vector<float> line;
    for (int64_t i = 0; i * kPluckLength < n; ++i) {
        // The delay line's length sets the pitch and is truncated to whole samples: 48000 / 82.41
        // gives 582.
        const auto period = static_cast<int32_t>(kSampleRate / kPitches[i % 8]);
        line.resize(static_cast<size_t>(period));
        for (float& v : line) {
            // Each new pluck refills the line with fresh noise in [-1, 1) from a linear
            // congruential step.
            state = state * 1103515245u + 12345u;
            v = static_cast<float>((state >> 9) & 0xFFFF) * (1.0f / 32768.0f) - 1.0f;
        }
        for (int64_t k = 0; k < kPluckLength && i * kPluckLength + k < n; ++k) {
            const auto at = static_cast<size_t>(k % period);
            const float d = line[at];
            // Each sample read is replaced by the mean of itself and its neighbour, scaled to
            // 0.996 of that mean, so high partials fade first and the note decays.
            line[at] = (d + line[(at + 1) % static_cast<size_t>(period)]) * 0.498f;
            out[static_cast<size_t>(i * kPluckLength + k)] += d;
        }
    }
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    if (peak > 0.0f) {
        // Scaling after the sum sets the peak whatever the pitches or length are. An empty or
        // silent result is left as it is.
        const float factor = 0.2512f / peak;
        for (float& v : out) v *= factor;
    }
    return out;
}

double inharmonicDb(const std::vector<float>& samples, double f0)
{
    constexpr size_t kFrame = 16384;
    constexpr size_t kHop = 8192;
    constexpr size_t kSkip = kSampleRate;  // the first second settles the model
    if (samples.size() < kSkip + kFrame) return std::nan("");

    std::vector<double> window(kFrame);
    for (size_t k = 0; k < kFrame; ++k)
        window[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / double(kFrame - 1));
    std::vector<double> power(kFrame / 2 + 1, 0.0);
    std::vector<std::complex<double>> buffer(kFrame);
    const dsp::ComplexFft<double> fft(kFrame);
    for (size_t start = kSkip; start + kFrame <= samples.size(); start += kHop) {
        for (size_t k = 0; k < kFrame; ++k) {
            const float x = samples[start + k];
            buffer[k] = {std::isfinite(x) ? x * window[k] : 0.0, 0.0};
        }
        fft.forward(buffer.data());
        for (size_t k = 0; k < power.size(); ++k) power[k] += std::norm(buffer[k]);
    }

    double total = 0.0;
    double inharmonic = 0.0;
    for (size_t k = 0; k < power.size(); ++k) {
        const double f = static_cast<double>(k) * kSampleRate / double(kFrame);
        if (f < 60.0 || f >= 16000.0) continue;
        total += power[k];
        // This is the nearest harmonic number. Bins below f0/2 round to 0 and count as inharmonic.
        // With f0 = 196, a bin at 400 Hz has h = 2 and lies 8 Hz from 392 Hz, so it counts as
        // harmonic.
        const double h = std::round(f / f0);
        if (h < 1.0 || std::fabs(f - h * f0) >= 12.0) inharmonic += power[k];
    }
    return inharmonic > 0.0 && total > 0.0 ? 10.0 * std::log10(inharmonic / total) : -200.0;
}

void appendNumber(std::string& line, double value)
{
    if (!std::isfinite(value)) {
        line += "null";
        return;
    }
    // to_chars never looks at the locale, so a decimal comma can't slip in.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
    line.append(text, result.ptr);
}

namespace {

void appendEscapedByte(std::string& line, unsigned char c)
{
    switch (c) {
    case '\t': line += "\\t"; return;
    case '\n': line += "\\n"; return;
    case '\r': line += "\\r"; return;
    case '"': line += "\\\""; return;
    case '\\': line += "\\\\"; return;
    default: break;
    }
    if (c < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        line += "\\u00";
        line += kHex[c >> 4];
        line += kHex[c & 0xF];
        return;
    }
    line += static_cast<char>(c);
}

}  // namespace

void appendEscaped(std::string& line, std::string_view text)
{
    for (char c : text) appendEscapedByte(line, static_cast<unsigned char>(c));
}

namespace {

// As appendEscaped, but writes at most `budget` bytes, stopping before an escape
// or a UTF-8 character that would not fit whole.
void appendEscapedWithin(std::string& line, std::string_view text, size_t budget)
{
    const size_t begin = line.size();
    size_t keep = begin;  // end of the last whole character written
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Continuation bytes (10xxxxxx) never move `keep`, so a cut always lands before a
        // character's lead byte and before any escape this byte began.
        if ((c & 0xC0) != 0x80) keep = line.size();  // a character starts here
        appendEscapedByte(line, c);
        // For example, with a budget of 1 a quote escapes to two bytes, exceeds the budget, and
        // the line returns to where it began.
        if (line.size() - begin > budget) {
            line.resize(keep);
            return;
        }
    }
}

// Zero or less gives −∞, which appendNumber writes as null.
double levelDbfs(double value) { return value > 0.0 ? 20.0 * std::log10(value) : -INFINITY; }

double threadCpuSeconds()
{
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Flush-to-zero and denormals-are-zero for this thread, as on the audio thread,
// for as long as the object lives.
class FlushDenormals {
public:
#if defined(__SSE__)
    // Saves the control register before setting the flush modes and restores it on destruction, so
    // the thread gets its own mode back afterwards. Without SSE the object does nothing.
    FlushDenormals() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(m_saved); }
#endif
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
#if defined(__SSE__)
    unsigned int m_saved;
#endif
};

// Renders `input` through the model in blocks of `block` samples at `gain`;
// returns the CPU seconds the thread spent. The model keeps its state between renders.
double render(modelkit::NeuralModel& model, const std::vector<float>& input, std::vector<float>& output,
              int32_t block, float gain)
{
    output.resize(input.size());
    // These staging buffers have a fixed size. The last block may be shorter, and only its first
    // `count` samples are passed on and copied back.
    std::vector<float> in(static_cast<size_t>(block), 0.0f);
    std::vector<float> out(static_cast<size_t>(block), 0.0f);
    const double t0 = threadCpuSeconds();
    for (size_t s = 0; s < input.size(); s += static_cast<size_t>(block)) {
        const auto count = static_cast<int32_t>(std::min(input.size() - s, static_cast<size_t>(block)));
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(s), count, in.begin());
        model.process(in.data(), out.data(), count);
        // The gain multiply runs inside the timed interval, so it counts toward the reported CPU
        // cost.
        for (int32_t k = 0; k < count; ++k) output[s + static_cast<size_t>(k)] = out[static_cast<size_t>(k)] * gain;
    }
    return threadCpuSeconds() - t0;
}

class LineWriter {
public:
    explicit LineWriter(const ToneProbeFlavour& flavour) : m_flavour(flavour)
    {
        m_line = "{\"probeVersion\":\"";
        m_line += flavour.version;
        m_line += "\",";
    }
    std::string& text() { return m_line; }
    void key(const char* name)
    {
        m_line += '"';
        m_line += name;
        m_line += "\":";
    }
    void number(const char* name, double value)
    {
        key(name);
        appendNumber(m_line, value);
        m_line += ',';
    }
    void count(const char* name, int64_t value)
    {
        key(name);
        m_line += std::to_string(value);
        m_line += ',';
    }
    // Closes the object opened last: drops the trailing comma, adds the brace.
    void close()
    {
        // Nested objects use this as well: the caller writes the key and the opening brace, adds
        // the fields, calls close, and then writes its own comma.
        if (m_line.back() == ',') m_line.pop_back();
        m_line += '}';
    }
    // The error line; an error text too long for the flavour's line is shortened
    // so that the line stays whole, valid JSON.
    std::string error(const char* stage, std::string_view message)
    {
        m_line += "\"loaded\":false,\"stage\":\"";
        m_line += stage;
        m_line += "\",\"error\":\"";
        constexpr std::string_view kEnd = "\"}\n";
        if (m_flavour.maxLineBytes == 0) {
            appendEscaped(m_line, message);
        } else {
            // The budget leaves room for the closing quote, brace and newline. For example, with
            // 80 bytes written and a limit of 2047, the message may take 1964 bytes.
            const size_t used = m_line.size() + kEnd.size();
            appendEscapedWithin(m_line, message, m_flavour.maxLineBytes > used ? m_flavour.maxLineBytes - used : 0);
        }
        m_line += kEnd;
        return std::move(m_line);
    }
    std::string finish()
    {
        close();
        m_line += '\n';
        return std::move(m_line);
    }

private:
    const ToneProbeFlavour& m_flavour;
    std::string m_line;
};

}  // namespace
}  // namespace probe

std::string runToneProbe(const std::filesystem::path& modelPath, const ToneProbeFlavour& flavour)
{
    using namespace probe;
    // Names the phase for the error line: load until the model exists, then process for every
    // measurement after that.
    const char* stage = "load";
    try {
        const auto started = std::chrono::steady_clock::now();
        modelkit::ModelLoadSettings settings;
        settings.lstmLoadMode = 0;
        settings.waveNetLoadMode = 0;
        settings.scalablePrewarmMode = 0;
        settings.inputLevelDbu = 12.0f;
        settings.maxBlockSize = 256;
        settings.defaultScale = 1.0f;
        settings.sampleRate = kSampleRate;
        // Created without the kit's prewarm and prewarmed once, as the engine does.
        std::unique_ptr<modelkit::NamModel> model = modelkit::createFromFile(settings, modelPath, false);
        if (model) {
            model->prewarm();
            if (model->isScalable()) model->setScale(1.0f);
        }
        // The time counts both the load and the prewarm, since both happen before this point.
        const double loadMs =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count() / 1e6;

        LineWriter line(flavour);
        if (!model) {
            // A null model is reported as a load failure with the load time, written directly
            // rather than through error().
            line.text() += "\"loaded\":false,\"stage\":\"load\",\"error\":\"o carregador recusou o arquivo\",";
            line.number("loadMs", loadMs);
            return line.finish();
        }

        const float recommendedDb = model->getRecommendedOutputDbAdjustment();
        // Converts dB to a linear amplitude: a recommendation of −6 dB gives a gain of about
        // 0.501.
        const auto gain = static_cast<float>(std::pow(10.0, recommendedDb / 20.0));
        stage = "process";
        // The object lives to the end of the try block, so every render below runs with denormals
        // flushed.
        FlushDenormals flush;

        const std::vector<float> pluck = pluckSignal(4.0);
        std::vector<float> output;
        // Cost per sample in microseconds: thread CPU seconds × 1e6, divided by the 192000 samples
        // of the four-second pluck.
        const double us64 = render(*model, pluck, output, 64, gain) * 1e6 / double(pluck.size());
        const double us256 = render(*model, pluck, output, 256, gain) * 1e6 / double(pluck.size());
        const double us128 = render(*model, pluck, output, 128, gain) * 1e6 / double(pluck.size());
        // Only the last pluck render, at 128-sample blocks, is left in `output` and measured.
        const SignalStats pluckStats = signalStats(output, 0);

        const std::vector<float> silence(2 * kSampleRate, 0.0f);
        render(*model, silence, output, 128, gain);
        // Skips the first half second, where the model may still be answering the pluck because
        // its state carries over between renders.
        const SignalStats silenceStats = signalStats(output, kSampleRate / 2);

        std::vector<float> tone(4 * kSampleRate);
        for (size_t n = 0; n < tone.size(); ++n)
            tone[n] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 196.0 * double(n) / kSampleRate) * 0.1);
        render(*model, tone, output, 128, gain);
        const SignalStats toneStats = signalStats(output, 0);
        // Four seconds is long enough for inharmonicDb's one-second skip: it gets sixteen frames,
        // starting at sample 48000.
        const double inharmonic = inharmonicDb(output, 196.0);
        // Takes the slowest block size as a share of one core at real time: 5 µs per sample ×
        // 48000 samples per second is 0.24 s each second, or 24 %.
        const double realtimePercent = std::max({us64, us128, us256}) * kSampleRate / 1e6 * 100.0;

        line.text() += "\"loaded\":true,";
        line.number("loadMs", loadMs);
        line.key("hasQualityLevels");
        line.text() += model->isScalable() ? "true," : "false,";
        line.number("recommendedOutputDb", recommendedDb);
        line.key("cpu");
        line.text() += '{';
        line.number("us64", us64);
        line.number("us128", us128);
        line.number("us256", us256);
        line.number("realtimePercent", realtimePercent);
        line.close();
        line.text() += ',';
        line.key("pluck");
        line.text() += '{';
        line.number("peakDbfs", levelDbfs(pluckStats.peak));
        line.number("rmsDbfs", levelDbfs(pluckStats.rms));
        line.number("acRmsDbfs", levelDbfs(pluckStats.acRms));
        line.count("nonFinite", pluckStats.nonFinite);
        line.close();
        line.text() += ',';
        line.key("silence");
        line.text() += '{';
        line.number("peakDbfs", levelDbfs(silenceStats.peak));
        line.number("dc", silenceStats.dc);
        line.count("nonFinite", silenceStats.nonFinite);
        line.close();
        line.text() += ',';
        line.key("tone196");
        line.text() += '{';
        line.number("peakDbfs", levelDbfs(toneStats.peak));
        line.number("inharmonicDb", inharmonic);
        line.count("nonFinite", toneStats.nonFinite);
        line.close();
        return line.finish();
    } catch (const std::exception& e) {
        return LineWriter(flavour).error(stage, e.what());
    } catch (...) {
        return LineWriter(flavour).error(stage, "erro desconhecido");
    }
}

}  // namespace quillo::analysis
