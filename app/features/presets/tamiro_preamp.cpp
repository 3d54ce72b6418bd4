/*
 * Maps the acoustic preamp record between its JSON sub-document and the engine. fromJson starts
 * from the struct's defaults and overwrites only the keys whose value has the expected kind.
 * toJson writes every field but leaves out blend and irPath while they are unset. sendTo pushes
 * the record as numbered preamp parameters, one compressor parameter and the impulse-response mix
 * and switch, then sends the preamp's own switch last.
 */
#include "features/presets/tamiro_preamp.h"

#include "engine_bridge/engine_bridge.h"

namespace quillo::app {

namespace {

// Any value that is not a number yields the fallback, such as the string "3" under "bassDb";
// callers pass the field's current default as the fallback.
double numberOr(const QuilloJson& doc, const char* key, double fallback)
{
    const auto it = doc.find(key);
    return it != doc.end() && it->is_number() ? it->get<double>() : fallback;
}

// Used only when it is a list of exactly three; a non-number entry keeps its default.
std::array<double, 3> notchesOr(const QuilloJson& doc, const char* key, std::array<double, 3> fallback)
{
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_array() || it->size() != 3) return fallback;
    // Entries are checked one by one: [100, "x", 400] over the defaults {120, 220, 300} gives
    // {100, 220, 400}.
    for (std::size_t i = 0; i < 3; ++i)
        if ((*it)[i].is_number()) fallback[i] = (*it)[i].get<double>();
    return fallback;
}

// Switches travel to the engine as the numbers 1.0 and 0.0.
double flag(bool on) { return on ? 1.0 : 0.0; }

}  // namespace

QuilloTamiroPreamp QuilloTamiroPreamp::fromJson(const std::optional<QuilloJson>& doc)
{
    QuilloTamiroPreamp p;
    if (!doc || !doc->is_object()) return p;
    const QuilloJson& d = *doc;
    namespace qj = quillo_json;

    // Unlike the other switches, "on" is read only from a real boolean, so an absent or mistyped
    // key leaves the default true.
    if (const auto it = d.find("on"); it != d.end() && it->is_boolean()) p.on = it->get<bool>();
    p.phaseInvert = qj::isTrue(d, "phase");
    p.notchHz = notchesOr(d, "notchHz", p.notchHz);
    p.notchDb = notchesOr(d, "notchDb", p.notchDb);
    p.notchQ = numberOr(d, "notchQ", p.notchQ);
    p.antiFeedback = numberOr(d, "antiFeedback", p.antiFeedback);
    p.lowCutHz = numberOr(d, "lowCutHz", p.lowCutHz);
    p.bassDb = numberOr(d, "bassDb", p.bassDb);
    p.lowMidHz = numberOr(d, "lowMidHz", p.lowMidHz);
    p.lowMidDb = numberOr(d, "lowMidDb", p.lowMidDb);
    p.highMidHz = numberOr(d, "highMidHz", p.highMidHz);
    p.highMidDb = numberOr(d, "highMidDb", p.highMidDb);
    p.presenceDb = numberOr(d, "presenceDb", p.presenceDb);
    p.trebleDb = numberOr(d, "trebleDb", p.trebleDb);
    p.boostOn = qj::isTrue(d, "boostOn");
    p.boostDb = numberOr(d, "boostDb", p.boostDb);
    p.agcOn = qj::isTrue(d, "agcOn");
    p.agcAmount = numberOr(d, "agcAmount", p.agcAmount);
    p.micOn = qj::isTrue(d, "micOn");
    p.micType = numberOr(d, "micType", p.micType);
    // blend stays unset unless a number is given, which also keeps it out of toJson and sendTo.
    if (const auto it = d.find("blend"); it != d.end() && it->is_number()) p.blend = it->get<double>();
    if (const auto it = d.find("compMode"); it != d.end() && it->is_number())
        p.compMode = qj::truncatedInRange(it->get<double>(), 0, 2);
    p.irOn = qj::isTrue(d, "irOn");
    p.irMix = numberOr(d, "irMix", p.irMix);
    // An empty string is treated like a missing key and leaves irPath unset.
    if (const auto it = d.find("irPath"); it != d.end() && it->is_string() && !it->get<std::string>().empty())
        p.irPath = QString::fromStdString(it->get<std::string>());
    return p;
}

QuilloJson QuilloTamiroPreamp::toJson() const
{
    QuilloJson j = QuilloJson::object();
    j["on"] = on;
    j["phase"] = phaseInvert;
    j["notchHz"] = notchHz;
    j["notchDb"] = notchDb;
    j["notchQ"] = notchQ;
    j["antiFeedback"] = antiFeedback;
    j["lowCutHz"] = lowCutHz;
    j["bassDb"] = bassDb;
    j["lowMidHz"] = lowMidHz;
    j["lowMidDb"] = lowMidDb;
    j["highMidHz"] = highMidHz;
    j["highMidDb"] = highMidDb;
    j["presenceDb"] = presenceDb;
    j["trebleDb"] = trebleDb;
    j["boostOn"] = boostOn;
    j["boostDb"] = boostDb;
    j["agcOn"] = agcOn;
    j["agcAmount"] = agcAmount;
    j["micOn"] = micOn;
    j["micType"] = micType;
    if (blend) j["blend"] = *blend;
    j["compMode"] = compMode;
    j["irOn"] = irOn;
    j["irMix"] = irMix;
    if (irPath) j["irPath"] = quillo_json::utf8(*irPath);
    return j;
}

void QuilloTamiroPreamp::sendTo(QuilloEngineBridge& bridge) const
{
    bridge.violaoParam(0, flag(phaseInvert));
    // The notches interleave: i = 0 sends parameters 1 (Hz) and 2 (dB), i = 1 sends 3 and 4, and i
    // = 2 sends 5 and 6.
    for (int i = 0; i < 3; ++i) {
        bridge.violaoParam(1 + 2 * i, notchHz[static_cast<std::size_t>(i)]);
        bridge.violaoParam(2 + 2 * i, notchDb[static_cast<std::size_t>(i)]);
    }
    bridge.violaoParam(7, notchQ);
    bridge.violaoParam(8, antiFeedback);
    bridge.violaoParam(11, lowCutHz);
    bridge.violaoParam(12, bassDb);
    bridge.violaoParam(13, lowMidHz);
    bridge.violaoParam(14, lowMidDb);
    bridge.violaoParam(15, highMidHz);
    bridge.violaoParam(16, highMidDb);
    bridge.violaoParam(17, presenceDb);
    bridge.violaoParam(18, trebleDb);
    bridge.violaoParam(19, flag(boostOn));
    bridge.violaoParam(20, boostDb);
    bridge.violaoParam(24, agcAmount);
    bridge.violaoParam(23, flag(agcOn));
    bridge.violaoParam(26, micType);
    bridge.violaoParam(25, flag(micOn));
    if (blend) bridge.violaoParam(10, *blend);
    // The compressor mode goes to the compressor node as its parameter 5, not into the preamp's
    // numbered set.
    bridge.enqueueParameter(QuilloNodeId::compressor, 5, compMode);
    // The && chain tries the load only when the IR is switched on and a path exists. A refused
    // load leaves the IR disabled below even though irOn is true.
    const bool irLoaded = irOn && irPath && bridge.loadAcousticIr(*irPath);
    // The mix is sent whatever the load result, and before the IR switch.
    bridge.violaoIrMix(irMix);
    bridge.violaoIrSetEnabled(irLoaded);
    bridge.violaoSetEnabled(on);
}

}  // namespace quillo::app
