/*
 * Converts a per-interface Stage Pro routing between its stored JSON form, the editable structs
 * and the 144-float block the engine reads. fromJson reads every key through small helpers that
 * give defaults for missing or null keys and throw StageProConfigError on wrong types or
 * out-of-range integers. toJson writes the same keys back, and toFloats lays the values into fixed
 * slots without clamping. problemsFor and the reach checks inspect the routing against an
 * interface's channel counts to produce the warnings shown on screen.
 */
#include "features/stage_pro/stage_pro_config.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <set>
#include <string>

namespace quillo::app {
namespace {

using Json = nlohmann::ordered_json;

// Levels at or below this count as silence in the reach checks and are the click and return
// defaults.
constexpr double kSilentDb = -60.0;

// The stored value, or null when it is missing or JSON null (both take the default).
const Json* present(const Json& map, const char* key)
{
    // Missing and null are treated alike, so a stored null never throws and always takes the
    // caller's default.
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

double realOr(const Json& map, const char* key, double fallback)
{
    const Json* value = present(map, key);
    if (value == nullptr) return fallback;
    // A string such as "3" is refused rather than parsed; the store then treats the whole
    // configuration as unreadable.
    if (!value->is_number()) throw StageProConfigError(std::string("Stage Pro: \"") + key + "\" não é um número");
    return value->get<double>();
}

// Any number, truncated; one that an int cannot hold is refused before the
// conversion, which would otherwise be undefined.
int intOr(const Json& map, const char* key, int fallback)
{
    const Json* value = present(map, key);
    if (value == nullptr) return fallback;
    // Truncation drops the fraction toward zero, so 3.9 gives 3 and -2.5 gives -2.
    const double whole = std::trunc(realOr(map, key, fallback));
    // Written as a negation so a NaN fails the range test too; a value such as 1e10 throws here.
    if (!(whole >= static_cast<double>(INT_MIN) && whole <= static_cast<double>(INT_MAX)))
        throw StageProConfigError(std::string("Stage Pro: \"") + key + "\" fora do intervalo");
    return static_cast<int>(whole);
}

// Only a JSON boolean true counts; 1, "true" or any other value reads as false.
bool exactlyTrue(const Json& map, const char* key)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

// Only a JSON boolean false counts, which lets a key whose default is true stay true when it is
// missing or of another type.
bool exactlyFalse(const Json& map, const char* key)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && !it->get<bool>();
}

// The nearest float; beyond the float range the largest one, since a double
// that a float cannot hold has no defined conversion.
float toFloat(double value)
{
    // A NaN becomes 0 in the block.
    if (std::isnan(value)) return 0.0f;
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

float toFloat(bool value) { return value ? 1.0f : 0.0f; }

QString number(std::int64_t value) { return QString::number(value); }

}  // namespace

QString stageRoleLabel(StageRole role)
{
    // Any value outside the listed cases falls through to the "OUTRO" label below.
    switch (role) {
    case StageRole::foh: return QStringLiteral("PA / FOH");
    case StageRole::monitor: return QStringLiteral("MONITOR");
    case StageRole::other: break;
    }
    return QStringLiteral("OUTRO");
}

QString stageModeLabel(StageMode mode)
{
    switch (mode) {
    case StageMode::stereo: return QStringLiteral("Estéreo");
    case StageMode::sum: return QStringLiteral("Soma L+R");
    case StageMode::copyL: return QStringLiteral("Cópia L");
    case StageMode::copyR: return QStringLiteral("Cópia R");
    case StageMode::mute: break;
    }
    return QStringLiteral("Mudo (sem guitarra)");
}

QString stageRoleName(StageRole role)
{
    // Indexed by the enum value, so this order must match the StageRole numbering.
    static const char* const kNames[] = {"foh", "monitor", "other"};
    return QStringLiteral("StageRole.") + QLatin1String(kNames[static_cast<int>(role)]);
}

QString stageModeName(StageMode mode)
{
    static const char* const kNames[] = {"stereo", "sum", "copyL", "copyR", "mute"};
    return QStringLiteral("StageMode.") + QLatin1String(kNames[static_cast<int>(mode)]);
}

// --- StageOutput ---------------------------------------------------------------

StageOutput StageOutput::fromJson(const Json& map)
{
    StageOutput o;
    o.channel = intOr(map, "ch", 0);
    // "n" is forced into 1..2, so 0 reads as mono and 3 reads as a pair.
    o.channels = std::clamp(intOr(map, "n", 2), 1, 2);
    // Out-of-range roles are clamped, e.g. 7 becomes 2 (other) and -1 becomes 0 (foh); this keeps
    // the name tables in range.
    o.role = static_cast<StageRole>(std::clamp(intOr(map, "role", 0), 0, 2));
    o.mode = static_cast<StageMode>(std::clamp(intOr(map, "mode", 0), 0, 4));
    o.levelDb = realOr(map, "level", 0.0);
    o.guitarDb = realOr(map, "guitar", 0.0);
    // A missing click or return level defaults to silence, so an old output sends neither until it
    // is raised.
    o.clickDb = realOr(map, "click", kSilentDb);
    o.returnDb = realOr(map, "ret", kSilentDb);
    o.invertPhase = exactlyTrue(map, "inv");
    o.eqOn = exactlyTrue(map, "eq");
    o.lowCutHz = realOr(map, "lc", 0.0);
    o.highCutHz = realOr(map, "hc", 0.0);
    o.lowDb = realOr(map, "lo", 0.0);
    o.midDb = realOr(map, "mid", 0.0);
    o.midHz = realOr(map, "midHz", 1000.0);
    o.highDb = realOr(map, "hi", 0.0);
    return o;
}

StageOutput::Json StageOutput::toJson() const
{
    Json j = Json::object();
    j["ch"] = channel;
    j["n"] = channels;
    j["role"] = static_cast<int>(role);
    j["mode"] = static_cast<int>(mode);
    j["level"] = levelDb;
    j["guitar"] = guitarDb;
    j["click"] = clickDb;
    j["ret"] = returnDb;
    j["inv"] = invertPhase;
    j["eq"] = eqOn;
    j["lc"] = lowCutHz;
    j["hc"] = highCutHz;
    j["lo"] = lowDb;
    j["mid"] = midDb;
    j["midHz"] = midHz;
    j["hi"] = highDb;
    return j;
}

QString StageOutput::channelLabel() const
{
    // Widened to 64 bits so a channel of INT_MAX still prints its one-based number without
    // overflow.
    const QString first = number(std::int64_t{channel} + 1);
    return channels == 1 ? first : first + QLatin1Char('-') + number(lastChannel() + 1);
}

// --- StageProConfig ------------------------------------------------------------

StageProConfig StageProConfig::fromJson(const Json& map)
{
    // Anything but an object is refused at once; a non-object inside "outputs" is only skipped
    // below.
    if (!map.is_object()) throw StageProConfigError("Stage Pro: a configuração não é um objeto JSON");
    StageProConfig c;
    c.enabled = exactlyTrue(map, "enabled");
    c.sumTrimDb = realOr(map, "sumTrim", -6.0);
    if (const Json* outputs = present(map, "outputs")) {
        if (!outputs->is_array()) throw StageProConfigError("Stage Pro: \"outputs\" não é uma lista");
        // Entries that are not objects are dropped without error, so the stored list can shrink on
        // load.
        for (const Json& entry : *outputs)
            if (entry.is_object()) c.outputs.push_back(StageOutput::fromJson(entry));
    }
    c.clickOn = exactlyTrue(map, "clickOn");
    c.bpm = realOr(map, "bpm", 120.0);
    c.beatsPerBar = intOr(map, "bpb", 4);
    c.subdivision = intOr(map, "sub", 1);
    // Accent stays on unless "accent" is stored as an explicit false.
    c.accent = !exactlyFalse(map, "accent");
    c.sound = intOr(map, "sound", 0);
    c.returnInputL = intOr(map, "retL", -1);
    c.returnInputR = intOr(map, "retR", -1);
    return c;
}

StageProConfig::Json StageProConfig::toJson() const
{
    Json list = Json::array();
    for (const StageOutput& o : outputs) list.push_back(o.toJson());
    Json j = Json::object();
    // The version key is written but fromJson never reads it back.
    j["v"] = 1;
    j["enabled"] = enabled;
    j["sumTrim"] = sumTrimDb;
    j["outputs"] = std::move(list);
    j["clickOn"] = clickOn;
    j["bpm"] = bpm;
    j["bpb"] = beatsPerBar;
    j["sub"] = subdivision;
    j["accent"] = accent;
    j["sound"] = sound;
    j["retL"] = returnInputL;
    j["retR"] = returnInputR;
    return j;
}

StageProConfig::Block StageProConfig::toFloats() const
{
    Block b{};
    // Outputs past the eighth stay in the configuration but are not sent, and the count sent says
    // so.
    const int sent = std::min(static_cast<int>(outputs.size()), kMaxOutputs);
    b[0] = toFloat(enabled);
    b[1] = toFloat(sumTrimDb);
    b[2] = static_cast<float>(sent);
    b[3] = toFloat(clickOn);
    b[4] = toFloat(bpm);
    b[5] = static_cast<float>(beatsPerBar);
    b[6] = static_cast<float>(subdivision);
    b[7] = toFloat(accent);
    b[8] = static_cast<float>(sound);
    b[9] = static_cast<float>(returnInputL);
    b[10] = static_cast<float>(returnInputR);
    // Sent to the engine but absent from toJson, so it always restarts from zero after a load.
    b[11] = static_cast<float>(clickRestartCount);
    for (int k = 0; k < sent; ++k) {
        const StageOutput& o = outputs[static_cast<size_t>(k)];
        // Header floats 0..11 are used and 12..15 stay zero; output k fills 16 floats from 16+16k,
        // so the eighth output ends at 143, the block's last slot.
        float* slot = b.data() + 16 + 16 * k;
        slot[0] = static_cast<float>(o.channel);
        slot[1] = static_cast<float>(o.channels);
        slot[2] = static_cast<float>(static_cast<int>(o.role));
        slot[3] = static_cast<float>(static_cast<int>(o.mode));
        slot[4] = toFloat(o.levelDb);
        slot[5] = toFloat(o.guitarDb);
        slot[6] = toFloat(o.clickDb);
        slot[7] = toFloat(o.returnDb);
        slot[8] = toFloat(o.invertPhase);
        slot[9] = toFloat(o.eqOn);
        slot[10] = toFloat(o.lowCutHz);
        slot[11] = toFloat(o.highCutHz);
        slot[12] = toFloat(o.lowDb);
        slot[13] = toFloat(o.midDb);
        slot[14] = toFloat(o.midHz);
        slot[15] = toFloat(o.highDb);
    }
    return b;
}

QStringList StageProConfig::problemsFor(int inputChannels, int outputChannels) const
{
    QStringList problems;
    // An output reaching past the interface is reported once even when both its channels are
    // missing.
    for (const StageOutput& o : outputs)
        if (o.lastChannel() >= outputChannels)
            problems << QStringLiteral("Saída ") + o.channelLabel() + QStringLiteral(": a interface só tem ") +
                            number(outputChannels) + QStringLiteral(" saída(s). Ela fica muda.");
    // Each channel beyond its first use is reported, e.g. a pair on 1-2 plus a mono output on 2
    // reports channel 2; a channel taken by three outputs is reported twice.
    std::set<std::int64_t> seen;
    for (const StageOutput& o : outputs)
        for (std::int64_t c = o.channel; c <= o.lastChannel(); ++c)
            if (!seen.insert(c).second)
                problems << QStringLiteral("Canal ") + number(c + 1) +
                                QStringLiteral(" usado por duas saídas: os sinais se somam.");
    // -1 (no return) never triggers this, since it is below any channel count of zero or more.
    if (returnInputL >= inputChannels || returnInputR >= inputChannels)
        problems << QStringLiteral("Retorno do técnico: a interface só tem ") + number(inputChannels) +
                        QStringLiteral(" entrada(s).");
    if (clickOn && !clickReachesAnyMonitor())
        problems << QStringLiteral(
            "Metrônomo ligado, mas nenhuma saída de MONITOR tem volume de click. Ele nunca toca no PA/FOH.");
    // Only the left return input decides whether a return is chosen; the right one alone does not
    // raise this warning.
    if (returnInputL >= 0 && !returnReachesAnyMonitor())
        problems << QStringLiteral(
            "Retorno do técnico escolhido, mas nenhuma saída de MONITOR tem volume de retorno.");
    return problems;
}

bool StageProConfig::fitsOutputs(int outputChannels) const
{
    // An empty list passes because all_of is true over no elements.
    return std::all_of(outputs.begin(), outputs.end(),
                       [outputChannels](const StageOutput& o) { return o.lastChannel() < outputChannels; });
}

bool StageProConfig::clickReachesAnyMonitor() const
{
    return std::any_of(outputs.begin(), outputs.end(), [](const StageOutput& o) {
        // Strictly above -60, so a monitor with its click at exactly -60 still counts as not
        // reaching it.
        return o.role == StageRole::monitor && o.clickDb > kSilentDb;
    });
}

bool StageProConfig::returnReachesAnyMonitor() const
{
    return std::any_of(outputs.begin(), outputs.end(), [](const StageOutput& o) {
        return o.role == StageRole::monitor && o.returnDb > kSilentDb;
    });
}

}  // namespace quillo::app
