/*
 * Checks one parsed model object and builds its Dsp. buildModel checks the nesting depth, the
 * version and the required members, then dispatches on the architecture name. WaveNet condition
 * models and container submodels go back through buildModel with depth + 1, so the depth cap
 * bounds the recursion. A sample rate travels up in BuiltModel, with −1 meaning unstated, and
 * nested models must agree with the enclosing one where both state a rate.
 */
#include "model_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "convnet.h"
#include "linear.h"
#include "lstm.h"
#include "slimmable_container.h"
#include "wavenet/slimmable_wavenet.h"
#include "wavenet/wavenet.h"

namespace quillo::modelkit::detail {

namespace {

// MAJOR.MINOR.PATCH, digits only. A component too long for a number reads as the
// largest value, which every comparison below refuses or treats as "newer".
bool parseVersion(const std::string& text, long long (&parts)[3])
{
    // Clamping each component at this bound keeps value·10 + digit from overflowing long long; a
    // twelve-digit component stops at 1000000000.
    constexpr long long kHuge = 1000000000;
    std::size_t pos = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        const std::size_t start = pos;
        long long value = 0;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
            value = std::min(kHuge, value * 10 + (text[pos] - '0'));
        // An empty component, as in "1..2" or a trailing dot, is refused.
        if (pos == start) return false;
        parts[part] = value;
    }
    // Any text after the patch, such as "0.6.0-beta", makes the whole string invalid.
    return pos == text.size();
}

void checkVersion(const Json& nam)
{
    const Json& v = member(nam, "version", "the model");
    if (!v.is_string()) throw ModelError("\"version\" is not a text");
    const std::string text = v.get<std::string>();
    long long parts[3] = {0, 0, 0};
    if (!parseVersion(text, parts)) throw ModelError("\"version\" \"" + text + "\" is not MAJOR.MINOR.PATCH");
    const long long major = parts[0], minor = parts[1], patch = parts[2];
    // Only major 0 with minor 5, 6 or 7 loads; 0.4.9 is older, while 0.8.0 and 1.0.0 are newer.
    if (major > 0 || minor > 7) throw ModelError("file version " + text + " is newer than this program reads (0.7.x)");
    if (minor < 5) throw ModelError("file version " + text + " is older than this program reads (0.5.0)");
    // 0.7.0 loads silently; a later 0.7 patch loads with a warning on stderr.
    if (minor == 7 && patch > 0)
        std::fprintf(stderr, "[QUILLO_NAM] kit: file version %s is only partly supported; loading it anyway\n",
                     text.c_str());
}

std::vector<float> readWeights(const Json& nam)
{
    const Json& w = member(nam, "weights", "the model");
    if (!w.is_array()) throw ModelError("\"weights\" is not a list");
    std::vector<float> out;
    out.reserve(w.size());
    for (const Json& x : w) {
        if (!x.is_number()) throw ModelError("\"weights\" holds something that is not a number");
        const double d = x.get<double>();
        // NaN and infinities are refused here, before any weight reaches a model.
        if (!std::isfinite(d)) throw ModelError("\"weights\" holds a non-finite number");
        out.push_back(static_cast<float>(d));
    }
    return out;
}

double readSampleRate(const Json& nam)
{
    // A missing key is not an error; −1 marks the rate as unstated for requireSameRate and for the
    // caller.
    if (!has(nam, "sample_rate")) return -1.0;
    const double sr = numberMember(nam, "sample_rate", "the model");
    if (!std::isfinite(sr) || sr <= 0.0 || sr > 1.0e7) throw ModelError("\"sample_rate\" is not a sample rate");
    return sr;
}

void requireSameRate(double a, double b, const char* what)
{
    // Compares only when both rates are stated: 48000 against −1 passes, 48000 against 44100
    // throws.
    if (a > 0 && b > 0 && a != b) throw ModelError(std::string(what) + " has another sample rate");
}

BuiltModel buildWaveNet(const Json& config, std::vector<float> weights, double sampleRate, int depth)
{
    WaveNetConfig wc = parseWaveNetConfig(config);
    std::shared_ptr<const Json> conditionJson;
    if (wc.conditionDsp) {
        // The condition object is copied into a shared pointer that makeCondition captures, so
        // later builds do not depend on the lifetime of config; the config's own pointer is then
        // cleared.
        conditionJson = std::make_shared<const Json>(*wc.conditionDsp);
        wc.conditionDsp = nullptr;
        // Checked once here; later builds (other sizes) make the same model.
        requireSameRate(sampleRate, buildModel(*conditionJson, depth + 1).sampleRate, "the condition model");
    }
    // Each call builds a fresh condition model at depth + 1; with no condition object it yields
    // null.
    auto makeCondition = [conditionJson, depth]() -> std::unique_ptr<Dsp> {
        return conditionJson ? buildModel(*conditionJson, depth + 1).dsp : nullptr;
    };
    BuiltModel out;
    out.sampleRate = sampleRate;
    // The slimmable WaveNet receives the factory itself so it can build condition models later,
    // while the plain WaveNet gets one built now.
    if (wc.slimmable())
        out.dsp = std::make_unique<SlimmableWaveNet>(std::move(wc), std::move(weights), makeCondition);
    else
        out.dsp = std::make_unique<WaveNet>(wc, weights, fullChannels(wc), makeCondition());
    return out;
}

BuiltModel buildContainer(const Json& nam, const Json& config, int depth)
{
    // The weights member must still be present and be a list, just an empty one.
    if (!readWeights(nam).empty()) throw ModelError("a SlimmableContainer has weights of its own");
    const Json& list = member(config, "submodels", "config");
    if (!list.is_array() || list.empty() || list.size() > 16)
        throw ModelError("config.submodels is not a list of 1…16 submodels");
    std::vector<SlimmableContainer::Submodel> submodels;
    BuiltModel out;
    out.sampleRate = readSampleRate(nam);
    // Starting at −∞ lets any finite first max_value pass; each later one must be strictly larger,
    // so 0.5 then 1.0 passes but 1.0 then 1.0 does not.
    double previous = -INFINITY;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = "config.submodels[" + std::to_string(i) + "]";
        const double maxValue = numberMember(list[i], "max_value", where);
        if (!std::isfinite(maxValue) || maxValue <= previous)
            throw ModelError(where + ".max_value is not above the previous one");
        previous = maxValue;
        BuiltModel sub = buildModel(member(list[i], "model", where), depth + 1);
        requireSameRate(out.sampleRate, sub.sampleRate, where.c_str());
        // When the container states no rate, the first submodel that states one supplies it.
        if (out.sampleRate <= 0) out.sampleRate = sub.sampleRate;
        // Each submodel is compared with the first, so all share its input and output channel
        // counts.
        if (!submodels.empty() && (sub.dsp->inChannels() != submodels[0].model->inChannels() ||
                                   sub.dsp->outChannels() != submodels[0].model->outChannels()))
            throw ModelError(where + " has other input or output channels than the first submodel");
        submodels.push_back({maxValue, std::move(sub.dsp)});
    }
    // The last, largest max_value must be at least 1; a list ending at 0.9 is refused.
    if (previous < 1.0) throw ModelError("the last submodel's max_value is below 1");
    out.dsp = std::make_unique<SlimmableContainer>(std::move(submodels));
    return out;
}

}  // namespace

int jsonNestingDepth(std::string_view text, int limit)
{
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            // Inside a string only an unescaped quote ends it, so brackets in text and escaped
            // quotes do not count.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            // Returning as soon as the limit is passed gives a value above limit, which the caller
            // tests, without scanning the rest.
            if (deepest > limit) return deepest;
        } else if (c == ']' || c == '}') --depth;
    }
    return deepest;
}

BuiltModel buildModel(const Json& nam, int depth)
{
    // Tested before anything else, so a chain nested more than kMaxModelNesting levels below the
    // file throws before building that level.
    if (depth > kMaxModelNesting) throw ModelError("models are nested more than " + std::to_string(kMaxModelNesting) + " deep");
    if (!nam.is_object()) throw ModelError("a model is not a JSON object");
    checkVersion(nam);
    const Json& arch = member(nam, "architecture", "the model");
    const Json& config = member(nam, "config", "the model");
    if (!arch.is_string()) throw ModelError("\"architecture\" is not a name");
    if (!config.is_object()) throw ModelError("\"config\" is not an object");
    const std::string name = arch.get<std::string>();
    // Read before dispatch so that an invalid sample_rate is refused for every architecture.
    const double sampleRate = readSampleRate(nam);

    // A container reads its own weights and rate, so it returns before the weights list is read
    // here.
    if (name == "SlimmableContainer") return buildContainer(nam, config, depth);
    std::vector<float> weights = readWeights(nam);
    BuiltModel out;
    out.sampleRate = sampleRate;
    if (name == "WaveNet") return buildWaveNet(config, std::move(weights), sampleRate, depth);
    // Of these three, only the LSTM receives the sample rate.
    if (name == "LSTM") out.dsp = std::make_unique<Lstm>(config, weights, sampleRate);
    else if (name == "ConvNet") out.dsp = std::make_unique<ConvNet>(config, weights);
    else if (name == "Linear") out.dsp = std::make_unique<Linear>(config, weights);
    else throw ModelError("unknown architecture \"" + name + "\"");
    return out;
}

}  // namespace quillo::modelkit::detail
