/*
 * Validates a NAM model file given as raw bytes and extracts what the library shows about it.
 * analyzeNam strips a BOM and requires strict UTF-8, bounded JSON nesting and a top-level object
 * with an architecture. It then sends either the document or each submodel of a SlimmableContainer
 * through Analysis::checkModel. Analysis gathers the findings of every step and the weights of
 * each model that passed; findings are deduplicated by code and the weights are hashed into the
 * fingerprint. The first structural failure ends the run with findings only; metadata, loudness,
 * cabinet and input-level findings are added once every model has passed.
 */
#include "features/tone_library/infrastructure/nam_analyzer.h"

#include "shared/json_nesting.h"
#include "features/tone_library/domain/tone_findings.h"
#include "features/tone_library/domain/tone_number_text.h"
#include "features/tone_library/infrastructure/tone_sha256.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace quillo::app {
namespace {

using Json = nlohmann::ordered_json;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        // low and high narrow the second byte for the lead bytes where the usual 0x80–0xBF range
        // would admit overlong forms (E0, F0), surrogates (ED) or code points above U+10FFFF (F4).
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c == 0xE0) length = 3, low = 0xA0;
        else if (c == 0xED) length = 3, high = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) length = 3;
        else if (c == 0xF0) length = 4, low = 0x90;
        else if (c == 0xF4) length = 4, high = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3) length = 4;
        else return false;
        // n - i < length is tested first, so no continuation byte is read past the end of the
        // text.
        if (n - i < length || s[i + 1] < low || s[i + 1] > high) return false;
        for (size_t k = 2; k < length; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

const Json* member(const Json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> textMember(const Json& object, const char* key)
{
    const Json* v = member(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get_ref<const std::string&>());
}

// A finite number, integer or not.
std::optional<double> number(const Json* v)
{
    if (v == nullptr || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// A JSON integer (not 16.0) of at least 1.
std::optional<std::int64_t> positiveInteger(const Json* v)
{
    if (v == nullptr) return std::nullopt;
    // Unsigned JSON integers above the int64 maximum are refused instead of wrapping. Zero,
    // negative integers, floats such as 16.0 and non-numbers all yield nothing.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u >= 1 && u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        return std::nullopt;
    }
    if (v->is_number_integer() && v->get<std::int64_t>() >= 1) return v->get<std::int64_t>();
    return std::nullopt;
}

// Σ over layers (4H(in + H) + 6H) + H + 1, as a decimal text, with whether it
// equals `present`. Computed without a loop over the layers and without
// overflow, so a file declaring 10^18 layers costs nothing.
std::pair<QString, bool> lstmWeightCount(std::int64_t layers, std::int64_t hidden, std::int64_t input,
                                         std::uint64_t present)
{
    using U = unsigned __int128;
    // With every input below 2^40, the largest term, about 8·H²·layers, stays under 2^123.
    constexpr std::int64_t kExact = std::int64_t(1) << 40;  // below this, every product fits in 128 bits
    if (layers < kExact && hidden < kExact && input < kExact) {
        const U h = static_cast<U>(hidden);
        const U first = 4 * h * (static_cast<U>(input) + h) + 6 * h;
        const U next = 4 * h * (h + h) + 6 * h;
        // Layers after the first take H inputs, hence (h + h). For example, 1 layer with H 16 and
        // input 1 gives 4·16·17 + 96 + 16 + 1 = 1201.
        const U total = first + static_cast<U>(layers - 1) * next + h + 1;
        QString digits;
        U rest = total;
        // Decimal digits come from repeated division, since the total may not fit in 64 bits.
        do {
            digits.prepend(QLatin1Char(static_cast<char>('0' + static_cast<int>(rest % 10))));
            rest /= 10;
        } while (rest != 0);
        return {digits, total == static_cast<U>(present)};
    }
    // Larger inputs get an approximate count, used only in the message; such a count is never
    // treated as a match.
    const long double h = hidden;
    const long double total = 4 * h * (input + h) + 6 * h + (layers - 1.0L) * (8 * h * h + 6 * h) + h + 1;
    return {QString::number(static_cast<double>(total), 'f', 0), false};
}

class Analysis {
public:
    struct ModelCheck {
        // The number of weights in this model's array, and a short text describing its
        // configuration.
        std::int64_t weightCount = 0;
        QString summary;
    };

    std::optional<ModelCheck> checkModel(const Json& model);
    void checkSampleRate(const QString& architecture, std::optional<double> rate);
    void add(ToneFinding finding) { m_findings.push_back(std::move(finding)); }
    std::vector<ToneFinding> dedupedFindings() const;
    QString fingerprint() const;

private:
    std::vector<ToneFinding> m_findings;
    std::vector<double> m_weights;  // every weight read, in file order
};

std::vector<ToneFinding> Analysis::dedupedFindings() const
{
    std::vector<ToneFinding> out;
    QStringList seen;
    for (const ToneFinding& f : m_findings) {
        // Keeps only the first finding for each code, in the order the findings were added.
        if (seen.contains(f.code)) continue;
        seen.append(f.code);
        out.push_back(f);
    }
    return out;
}

QString Analysis::fingerprint() const
{
    // Each weight is hashed as its 8-byte IEEE pattern in little-endian order. The fingerprint
    // therefore does not depend on the host's byte order, and files whose weights agree in value
    // and order share it even when their JSON text differs.
    static_assert(sizeof(double) == 8);
    ToneSha256 sha;
    for (double w : m_weights) {
        std::uint64_t bits;
        std::memcpy(&bits, &w, 8);
        unsigned char le[8];
        for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(bits >> (8 * i));
        sha.update(le, 8);
    }
    return QStringLiteral("nam:") + sha.hex();
}

void Analysis::checkSampleRate(const QString& architecture, std::optional<double> rate)
{
    if (!rate) {
        add(tone_findings::namRateMissing());
        return;
    }
    const double r = *rate;
    // Only exactly 48000 passes without a finding.
    if (r == 48000.0) return;
    const bool waveNet = architecture == QLatin1String("WaveNet");
    const QString khz = toneKhz(r);
    // For WaveNet, a whole rate that divides 48000, such as 24000 or 16000, counts as oversampled;
    // 44100 does not divide it and is a mismatch. Architectures other than WaveNet and LSTM are
    // only flagged as unverified.
    if (waveNet && r == std::floor(r) && r >= 1.0 && r <= 47999.0 && std::fmod(48000.0, r) == 0.0)
        add(tone_findings::namRateOversampled(khz));
    else if (waveNet || architecture == QLatin1String("LSTM"))
        add(tone_findings::namRateMismatch(khz));
    else
        add(tone_findings::namRateUnverified(khz));
}

std::optional<Analysis::ModelCheck> Analysis::checkModel(const Json& model)
{
    const std::optional<QString> architecture = textMember(model, "architecture");
    if (!architecture) {
        add(tone_findings::namMissingArchitecture());
        return std::nullopt;
    }
    const std::optional<QString> version = textMember(model, "version");
    if (!version) {
        add(tone_findings::namMissingVersion());
        return std::nullopt;
    }
    const auto parsed = parseNamVersion(*version);
    // Major version 1 or above is flagged but still checked.
    if (!parsed) add(tone_findings::namVersionUnknown(*version));
    else if ((*parsed)[0] >= 1) add(tone_findings::namVersionFuture(*version));
    // newer means beyond 0.5.4, as 0.5.5 or 0.6.0 are; 0.5.4 itself is not, and neither is a
    // version that did not parse.
    const bool newer = parsed && ((*parsed)[0] > 0 || (*parsed)[1] > 5 || ((*parsed)[1] == 5 && (*parsed)[2] > 4));

    const Json* config = member(model, "config");
    if (config == nullptr || !config->is_object()) {
        add(tone_findings::namMissingConfig());
        return std::nullopt;
    }
    const Json* weights = member(model, "weights");
    if (weights == nullptr || !weights->is_array() || weights->empty()) {
        add(tone_findings::namMissingWeights());
        return std::nullopt;
    }
    // Every weight must be a finite number before any is recorded, so one bad value rejects the
    // whole model.
    for (const Json& w : *weights) {
        if (!number(&w)) {
            add(tone_findings::namBadWeights());
            return std::nullopt;
        }
    }

    ModelCheck check;
    check.weightCount = static_cast<std::int64_t>(weights->size());
    if (*architecture == QLatin1String("WaveNet")) {
        const Json* layers = member(*config, "layers");
        // The layers must form a non-empty array in which every element is an object.
        bool allObjects = layers != nullptr && layers->is_array() && !layers->empty();
        if (allObjects)
            for (const Json& layer : *layers) allObjects = allObjects && layer.is_object();
        if (!allObjects) {
            add(tone_findings::namWavenetLayers());
            return std::nullopt;
        }
        // Versions up to 0.5.4 must carry all nine keys in each layer; the first incomplete layer
        // is reported with the keys it lacks.
        if (!newer) {
            static constexpr const char* kRequired[] = {"input_size", "condition_size", "head_size",
                                                        "channels",   "kernel_size",    "dilations",
                                                        "activation", "gated",          "head_bias"};
            for (const Json& layer : *layers) {
                QStringList missing;
                for (const char* key : kRequired)
                    if (!layer.contains(key)) missing.append(QString::fromLatin1(key));
                if (!missing.isEmpty()) {
                    add(tone_findings::namWavenetIncomplete(missing.join(QStringLiteral(", "))));
                    return std::nullopt;
                }
            }
        }
        check.summary = QStringLiteral("WaveNet %1 bloco(s)").arg(layers->size());
        QStringList channels;
        for (const Json& layer : *layers) {
            const Json* c = member(layer, "channels");
            // Only integer channel counts are listed: layers with 16 and 8 channels give ", canais
            // 16/8".
            if (c != nullptr && c->is_number_integer()) channels.append(QString::fromStdString(c->dump()));
        }
        if (!channels.isEmpty()) check.summary += QStringLiteral(", canais ") + channels.join(QLatin1Char('/'));
    } else if (*architecture == QLatin1String("LSTM")) {
        const auto layers = positiveInteger(member(*config, "num_layers"));
        const auto hidden = positiveInteger(member(*config, "hidden_size"));
        const Json* inputJson = member(*config, "input_size");
        // An absent input_size means 1; an input_size that is present but not a positive integer
        // fails.
        const auto input = inputJson == nullptr ? std::optional<std::int64_t>(1) : positiveInteger(inputJson);
        if (!layers || !hidden || !input) {
            add(tone_findings::namLstmConfig());
            return std::nullopt;
        }
        const auto [expected, matches] = lstmWeightCount(*layers, *hidden, *input, weights->size());
        if (!matches) {
            add(tone_findings::namWeightCount(expected, QString::number(weights->size())));
            return std::nullopt;
        }
        check.summary = QStringLiteral("LSTM %1 camada(s) x %2").arg(*layers).arg(*hidden);
    } else if (!newer) {
        add(tone_findings::namArchUnsupported(*architecture, *version));
        return std::nullopt;
    } else {
        add(tone_findings::namArchEngineTest(*architecture));
        check.summary = *architecture;
    }

    // The rate is checked and the weights are recorded only after every structural check has
    // passed, so a rejected model adds nothing to the fingerprint.
    checkSampleRate(*architecture, number(member(model, "sample_rate")));
    m_weights.reserve(m_weights.size() + weights->size());
    for (const Json& w : *weights) m_weights.push_back(w.get<double>());
    return check;
}

std::optional<QString> trimmedText(const Json& object, const char* key)
{
    std::optional<QString> text = textMember(object, key);
    if (!text) return std::nullopt;
    QString t = text->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

NamMetadata parseMetadata(const Json* map)
{
    NamMetadata m;
    if (map == nullptr || !map->is_object()) return m;
    const Json* date = member(*map, "date");
    // A date object needs three JSON integers; the month and day are zero-padded to two digits and
    // the year is written as it is. If a part is missing or not an integer, the date stays empty
    // and is not then read as text.
    if (date != nullptr && date->is_object()) {
        const Json* y = member(*date, "year");
        const Json* mo = member(*date, "month");
        const Json* d = member(*date, "day");
        if (y && mo && d && y->is_number_integer() && mo->is_number_integer() && d->is_number_integer())
            m.date = QStringLiteral("%1-%2-%3")
                         .arg(QString::fromStdString(y->dump()))
                         .arg(QString::fromStdString(mo->dump()), 2, QLatin1Char('0'))
                         .arg(QString::fromStdString(d->dump()), 2, QLatin1Char('0'));
    } else {
        m.date = trimmedText(*map, "date");
    }
    m.name = trimmedText(*map, "name");
    m.modeledBy = trimmedText(*map, "modeled_by");
    m.gearMake = trimmedText(*map, "gear_make");
    m.gearModel = trimmedText(*map, "gear_model");
    m.gearType = trimmedText(*map, "gear_type");
    m.toneType = trimmedText(*map, "tone_type");
    m.loudness = number(member(*map, "loudness"));
    m.gain = number(member(*map, "gain"));
    m.inputLevelDbu = number(member(*map, "input_level_dbu"));
    m.outputLevelDbu = number(member(*map, "output_level_dbu"));
    return m;
}

std::optional<bool> includesCabinet(const std::optional<QString>& gearType)
{
    if (!gearType) return std::nullopt;
    const QString g = gearType->toLower();
    // The test ignores case. A gear type containing "cab" anywhere counts as including a cabinet,
    // only an exact match with one of the listed kinds counts as not including one, and anything
    // else is unknown.
    if (g.contains(QLatin1String("cab"))) return true;
    for (const char* kind : {"amp", "pedal", "pedal_amp", "amp_pedal", "preamp"})
        if (g == QLatin1String(kind)) return false;
    return std::nullopt;
}

}  // namespace

std::optional<std::array<std::int64_t, 3>> parseNamVersion(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    std::array<std::int64_t, 3> parts{};
    for (int p = 0; p < 3; ++p) {
        if (p > 0) {
            if (i >= text.size() || text[i] != QLatin1Char('.')) return std::nullopt;
            ++i;
        }
        const qsizetype start = i;
        std::int64_t value = 0;
        for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
            const int digit = text[i].unicode() - '0';
            // An overlong run of digits saturates at the int64 maximum instead of overflowing.
            value = value > (std::numeric_limits<std::int64_t>::max() - digit) / 10
                        ? std::numeric_limits<std::int64_t>::max()
                        : value * 10 + digit;
        }
        // Each of the three parts needs at least one ASCII digit, so "1..2" and "1.2" both fail.
        if (i == start) return std::nullopt;
        parts[static_cast<size_t>(p)] = value;
    }
    return parts;
}

NamAnalysisResult analyzeNam(const QByteArray& bytes)
{
    NamAnalysisResult result;
    Analysis analysis;
    // stop returns the findings gathered so far, with the default info and no fingerprint.
    auto stop = [&] {
        result.findings = analysis.dedupedFindings();
        return result;
    };

    std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
    // A UTF-8 byte-order mark is dropped before validation and parsing.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!isUtf8(text)) {
        analysis.add(tone_findings::namNotText());
        return stop();
    }
    Json doc;
    try {
        // A document nested too deep is refused like broken JSON. Any parser
        // error counts, a number too large for a double (1e400) included.
        if (!jsonNestingWithin(text, kNamMaxJsonDepth)) throw std::runtime_error("nested too deep");
        doc = Json::parse(text);
    } catch (const std::exception&) {
        analysis.add(tone_findings::namInvalidJson());
        return stop();
    }
    if (!doc.is_object()) {
        analysis.add(tone_findings::namNotObject());
        return stop();
    }
    const std::optional<QString> architecture = textMember(doc, "architecture");
    if (!architecture) {
        analysis.add(tone_findings::namMissingArchitecture());
        return stop();
    }

    NamTechnicalInfo info;
    info.architecture = architecture;
    info.version = textMember(doc, "version");
    info.sampleRate = number(member(doc, "sample_rate"));
    const Json* metadata = member(doc, "metadata");
    // A metadata member that is not an object is treated as absent, which lets a submodel's
    // metadata stand in below.
    if (metadata != nullptr && !metadata->is_object()) metadata = nullptr;

    if (*architecture == QLatin1String("SlimmableContainer")) {
        const Json* config = member(doc, "config");
        const Json* submodels = config != nullptr ? member(*config, "submodels") : nullptr;
        if (submodels == nullptr || !submodels->is_array() || submodels->empty()) {
            analysis.add(tone_findings::namSlimmableInvalid(true));
            return stop();
        }
        QStringList summaries;
        for (const Json& entry : *submodels) {
            const Json* model = member(entry, "model");
            // Each entry needs an object model and a finite max_value; the first bad entry ends
            // the analysis.
            if (model == nullptr || !model->is_object() || !number(member(entry, "max_value"))) {
                analysis.add(tone_findings::namSlimmableInvalid(false));
                return stop();
            }
            const auto check = analysis.checkModel(*model);
            if (!check) return stop();
            // A summary repeated across submodels is listed once.
            if (!summaries.contains(check->summary)) summaries.append(check->summary);
            // The top-level rate wins; otherwise the first submodel that has one supplies it.
            if (!info.sampleRate) info.sampleRate = number(member(*model, "sample_rate"));
            const Json* own = member(*model, "metadata");
            if (metadata == nullptr && own != nullptr && own->is_object()) metadata = own;
            // The total weight count is summed over all submodels, while m_weights collects their
            // values in submodel order.
            info.weightCount += check->weightCount;
        }
        info.submodelCount = static_cast<std::int64_t>(submodels->size());
        info.configSummary = QStringLiteral("Pacote com %1 níveis de qualidade (%2)")
                                 .arg(submodels->size())
                                 .arg(summaries.join(QStringLiteral(", ")));
    } else {
        const auto check = analysis.checkModel(doc);
        if (!check) return stop();
        info.configSummary = check->summary;
        info.weightCount = check->weightCount;
    }

    info.metadata = parseMetadata(metadata);
    info.includesCabinet = includesCabinet(info.metadata.gearType);
    if (!info.metadata.loudness) analysis.add(tone_findings::namNoLoudness());
    // Exactly one of three findings is added: cabinet unknown, cabinet included, or an IR is
    // needed.
    if (!info.includesCabinet) analysis.add(tone_findings::namCabUnknown());
    else if (*info.includesCabinet) analysis.add(tone_findings::namIncludesCab());
    else analysis.add(tone_findings::namNeedsIr());
    if (info.metadata.inputLevelDbu) analysis.add(tone_findings::namInputLevel(toneDec(1, *info.metadata.inputLevelDbu)));

    result.findings = analysis.dedupedFindings();
    // The fingerprint is computed only on this path, after every model has passed.
    result.fingerprint = analysis.fingerprint();
    result.info = std::move(info);
    return result;
}

}  // namespace quillo::app
