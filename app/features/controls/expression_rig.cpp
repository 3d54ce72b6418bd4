/*
 * Reads and writes the expression-pedal records as JSON and computes a pedal's position from a raw
 * reading. Enum values are stored by name through three name tables, and a value's index is its
 * name's index in both directions. Each fromJson reader starts from defaults, takes each field
 * that is present, limits numbers through integerIn or a percent clamp, and falls back per field
 * or for the whole document. Each toJson writes every field under the same keys its reader looks
 * for.
 */
#include "features/controls/expression_rig.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quillo::app {
namespace {

namespace qj = quillo_json;

// Position i holds the name of enum value i, so the order here must follow the enum declarations
// for enumName and byName to agree.
constexpr std::array kKindNames{"none", "midiCc", "gamePad"};
constexpr std::array kTaperNames{"linear", "audio", "reverseAudio", "sCurve"};
constexpr std::array kTargetNames{"none",  "smart",   "wahOrVolume", "wah",       "volume",     "morph",
                                  "drive", "ampGain", "delayMix",    "reverbMix", "phaserRate", "phaserMix"};

// The value whose name is the text under `key`; `fallback` when there is no
// such text or it names no value.
template <typename E, std::size_t N>
E byName(const QuilloJson& doc, const char* key, const std::array<const char*, N>& names, E fallback)
{
    // The comparison is exact and case-sensitive, so "Linear" matches nothing and gives the
    // fallback.
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return fallback;
    const std::string& text = it->template get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i)
        if (text == names[i]) return static_cast<E>(i);
    return fallback;
}

// A present number goes through qj::truncatedInRange with lo and hi; an absent one gives `missing`
// unchanged.
int integerIn(const QuilloJson& doc, const char* key, int missing, int lo, int hi)
{
    const auto value = qj::number(doc, key);
    return value ? qj::truncatedInRange(*value, lo, hi) : missing;
}

}  // namespace

// The enum's underlying value indexes the table directly.
const char* enumName(QuilloExpSourceKind value) { return kKindNames[static_cast<std::size_t>(value)]; }
const char* enumName(QuilloExpTaper value) { return kTaperNames[static_cast<std::size_t>(value)]; }
const char* enumName(QuilloExpTarget value) { return kTargetNames[static_cast<std::size_t>(value)]; }

// At x = 0.5, linear gives 0.5, audio 0.25, reverseAudio 0.75 and sCurve 0.5; all four map 0 to 0
// and 1 to 1.
double quilloExpCurve(QuilloExpTaper taper, double x)
{
    x = std::clamp(x, 0.0, 1.0);
    switch (taper) {
    case QuilloExpTaper::audio: return x * x;
    case QuilloExpTaper::reverseAudio: return 1.0 - (1.0 - x) * (1.0 - x);
    case QuilloExpTaper::sCurve: return x * x * (3.0 - 2.0 * x);
    case QuilloExpTaper::linear: break;
    }
    return x;
}

// For example, with rawMin 0 and rawMax 127, raw 63.5 gives t = 0.5, the dead zone keeps (0.5 -
// 0.02) / 0.96 = 0.5, and linear returns 0.5. Raw 2 gives about 0.0157, which is below 0.02 and so
// becomes 0. A reversed calibration gives a negative span but still maps rawMin to 0 and rawMax to
// 1. A span smaller than 1e-9 reads every value as the heel.
double QuilloExpSource::normalize(double raw) const
{
    const double span = rawMax - rawMin;
    double t = std::abs(span) >= 1e-9 ? (raw - rawMin) / span : 0.0;
    // A NaN reading becomes the heel instead of passing through the clamps.
    if (std::isnan(t)) t = 0.0;
    t = std::clamp(t, 0.0, 1.0);
    t = std::clamp((t - 0.02) / 0.96, 0.0, 1.0);  // the heel and toe 2 % read as the ends
    if (invert) t = 1.0 - t;
    return quilloExpCurve(taper, t);
}

QuilloExpSource QuilloExpSource::fromJson(const QuilloJson& doc, const QuilloExpSource& fallback)
{
    if (!doc.is_object()) return fallback;
    // Built from the struct defaults, not from `fallback`, which is used only for a non-object.
    // The readers' defaults below match the struct's except kind, which becomes none.
    QuilloExpSource s;
    s.kind = byName(doc, "kind", kKindNames, QuilloExpSourceKind::none);
    s.cc = integerIn(doc, "cc", 11, 0, 127);
    s.channel = integerIn(doc, "channel", 0, 0, 16);
    s.padId = integerIn(doc, "padId", 0, 0, 15);
    s.axis = integerIn(doc, "axis", 0, 0, 5);
    s.rawMin = qj::number(doc, "rawMin").value_or(0.0);
    s.rawMax = qj::number(doc, "rawMax").value_or(127.0);
    s.invert = qj::isTrue(doc, "invert");
    s.taper = byName(doc, "taper", kTaperNames, QuilloExpTaper::linear);
    return s;
}

QuilloJson QuilloExpSource::toJson() const
{
    QuilloJson j = QuilloJson::object();
    j["kind"] = enumName(kind);
    j["cc"] = cc;
    j["channel"] = channel;
    j["padId"] = padId;
    j["axis"] = axis;
    j["rawMin"] = rawMin;
    j["rawMax"] = rawMax;
    j["invert"] = invert;
    j["taper"] = enumName(taper);
    return j;
}

QuilloExpSwitch QuilloExpSwitch::fromJson(const QuilloJson& doc)
{
    // A non-object gives the default switch, a control change on 84; an object without "kind"
    // gives none.
    if (!doc.is_object()) return QuilloExpSwitch();
    QuilloExpSwitch s;
    s.kind = byName(doc, "kind", kKindNames, QuilloExpSourceKind::none);
    s.cc = integerIn(doc, "cc", 84, 0, 127);
    s.padId = integerIn(doc, "padId", 0, 0, 15);
    s.button = integerIn(doc, "button", 0, 0, 31);
    return s;
}

QuilloJson QuilloExpSwitch::toJson() const
{
    QuilloJson j = QuilloJson::object();
    j["kind"] = enumName(kind);
    j["cc"] = cc;
    j["padId"] = padId;
    j["button"] = button;
    return j;
}

std::array<QuilloExpSource, 2> QuilloExpRig::defaultPedals()
{
    QuilloExpSource second;
    second.cc = 7;
    return {QuilloExpSource(), second};
}

// A pedal slot is replaced only where the array holds an object; other slots keep the defaults
// from construction. For example, a one-element array leaves pedal 2 on control change 7, and
// extra elements are ignored.
QuilloExpRig QuilloExpRig::fromJson(const QuilloJson& doc)
{
    QuilloExpRig rig;
    if (!doc.is_object()) return rig;
    const auto defaults = defaultPedals();
    if (const auto pedals = doc.find("pedals"); pedals != doc.end() && pedals->is_array()) {
        for (std::size_t i = 0; i < 2; ++i) {
            if (i < pedals->size() && (*pedals)[i].is_object())
                rig.pedals[i] = QuilloExpSource::fromJson((*pedals)[i], defaults[i]);
        }
    }
    if (const auto wah = doc.find("wahSwitch"); wah != doc.end() && wah->is_object())
        rig.wahSwitch = QuilloExpSwitch::fromJson(*wah);
    return rig;
}

QuilloJson QuilloExpRig::toJson() const
{
    QuilloJson j = QuilloJson::object();
    j["pedals"] = QuilloJson::array({pedals[0].toJson(), pedals[1].toJson()});
    j["wahSwitch"] = wahSwitch.toJson();
    return j;
}

QuilloExpAssign QuilloExpAssign::fromJson(const QuilloJson& doc, QuilloExpTarget fallbackTarget)
{
    // Starts at the full 0..100 range with the caller's target, and an unknown target name keeps
    // that same target.
    QuilloExpAssign a{fallbackTarget, 0.0, 100.0};
    if (!doc.is_object()) return a;
    a.target = byName(doc, "target", kTargetNames, fallbackTarget);
    // Checks is_number itself instead of using qj::number. Each bound is clamped separately, so
    // min 80 with max 20 stays reversed.
    auto percent = [&doc](const char* key, double missing) {
        const auto it = doc.find(key);
        const double value = it != doc.end() && it->is_number() ? it->get<double>() : missing;
        return std::clamp(value, 0.0, 100.0);
    };
    a.min = percent("min", 0.0);
    a.max = percent("max", 100.0);
    return a;
}

QuilloJson QuilloExpAssign::toJson() const
{
    QuilloJson j = QuilloJson::object();
    j["target"] = enumName(target);
    j["min"] = min;
    j["max"] = max;
    return j;
}

std::array<QuilloExpAssign, 2> QuilloExpPreset::defaults()
{
    return {QuilloExpAssign{QuilloExpTarget::smart, 0.0, 100.0}, QuilloExpAssign{QuilloExpTarget::volume, 0.0, 100.0}};
}

// Without a "pedals" array the defaults are returned whole. Otherwise only object slots are read,
// each with its own default target as fallback, so a pedal-2 object without "target" becomes
// volume.
QuilloExpPreset QuilloExpPreset::fromJson(const std::optional<QuilloJson>& doc)
{
    QuilloExpPreset preset;
    if (!doc || !doc->is_object()) return preset;
    const auto pedals = doc->find("pedals");
    if (pedals == doc->end() || !pedals->is_array()) return preset;
    const auto defaults = QuilloExpPreset::defaults();
    for (std::size_t i = 0; i < 2; ++i) {
        if (i < pedals->size() && (*pedals)[i].is_object())
            preset.pedals[i] = QuilloExpAssign::fromJson((*pedals)[i], defaults[i].target);
    }
    return preset;
}

QuilloJson QuilloExpPreset::toJson() const
{
    QuilloJson j = QuilloJson::object();
    j["pedals"] = QuilloJson::array({pedals[0].toJson(), pedals[1].toJson()});
    return j;
}

}  // namespace quillo::app
