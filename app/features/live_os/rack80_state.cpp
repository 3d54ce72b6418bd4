/*
 * Reads, writes and sends the Rack 80 settings, which live in Rack80State's static members and are
 * therefore shared by every caller. fromJson checks a document's value types before changing
 * anything, throws Rack80FormatError on a wrong kind and clamps the numbers into range. toJson
 * writes the six settings back. rack80ApplyAll sends the current state to the engine bridge. The
 * table holds each preset's name and a short description.
 */
#include "features/live_os/rack80_state.h"

#include "features/live_os/quillo_engine_bridge.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quillo::app {

const std::array<Rack80Preset, 15> kRack80Presets{{
    {"Circular 80", "ecos girando no estereo (receita do rack)"},
    {"Pan Delay 80", "eco longo na esquerda, curto na direita"},
    {"Circular + Pan 80", "os dois juntos"},
    {"Dotted 8ths 80", "colcheia pontuada, repeticoes escurecendo"},
    {"Tape Echo 80", "eco de fita, wow leve, 18 bits"},
    {"L.A. Lead 80", "lead de estudio L/R com ducking"},
    {"Duck Lead 80", "some tocando, brota nas pausas"},
    {"Ping-Pong 80", "L -> R por cross-feedback"},
    {"Chorus + Hall 80", "chorus de 6 vozes + hall"},
    {"Concert Hall 80", "so reverb, cauda em movimento"},
    {"Plate 80", "plate denso e brilhante"},
    {"Lead Delay + Hall 80", "L.A. Lead entrando no hall"},
    {"Ambient Hall 80", "delays longos num hall de 5,5 s"},
    {"Studio Lead 80", "medido na gravacao estilo Tavrel"},
    {"Meditation Clean 80", "medido na gravacao clean (chorus+delay+reverb)"},
}};

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void wrongKind(const char* key, const char* expected)
{
    // Produces messages such as: rack80: "mix" deve ser um numero.
    throw Rack80FormatError(std::string("rack80: \"") + key + "\" deve ser " + expected);
}

// A missing key and JSON null both give the fallback; any other non-number throws. For example,
// {"mix": null} gives kDefaultMix, while {"mix": "50"} throws.
double numberOr(const Json& document, const char* key, double fallback)
{
    const auto it = document.find(key);
    if (it == document.end() || it->is_null()) return fallback;
    if (!it->is_number()) wrongKind(key, "um numero");
    return it->get<double>();
}

bool boolOr(const Json& document, const char* key, bool fallback)
{
    const auto it = document.find(key);
    if (it == document.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) wrongKind(key, "true ou false");
    return it->get<bool>();
}

}  // namespace

void Rack80State::fromJson(const Json* document)
{
    // No document, or JSON null, switches the rack off and keeps every other setting as it was.
    if (document == nullptr || document->is_null()) {
        on = false;
        return;
    }
    if (!document->is_object()) throw Rack80FormatError("rack80: o documento deve ser um objeto");

    // Everything is read before anything is stored, so a bad value leaves the rack as it was.
    const auto onValue = document->find("on");
    // "on" is lenient: missing, null or any non-boolean value reads as false instead of throwing.
    const bool newOn = onValue != document->end() && onValue->is_boolean() && onValue->get<bool>();
    const double presetValue = numberOr(*document, "preset", kDefaultPreset);
    const double newMix = std::clamp(numberOr(*document, "mix", kDefaultMix), kMinMix, kMaxMix);
    const double newBpm = std::clamp(numberOr(*document, "bpm", kDefaultBpm), kMinBpm, kMaxBpm);
    // Without the key, the rack mutes QUILLO's effects by default.
    const bool newMute = boolOr(*document, "muteQuilloFx", true);
    const bool newGlide = boolOr(*document, "glide", false);

    on = newOn;
    // Clamped before the conversion, so a huge number cannot overflow the integer.
    preset = static_cast<int>(std::trunc(std::clamp(presetValue, 0.0, double(kPresetCount - 1))));
    mix = newMix;
    bpm = newBpm;
    muteQuilloFx = newMute;
    glide = newGlide;
}

void Rack80State::fromJson(const std::optional<Json>& document) { fromJson(document ? &*document : nullptr); }

// ordered_json keeps insertion order, so the six keys always come out in this order; taps are not
// written.
Json Rack80State::toJson()
{
    Json json = Json::object();
    json["on"] = on;
    json["preset"] = preset;
    json["mix"] = mix;
    json["bpm"] = bpm;
    json["muteQuilloFx"] = muteQuilloFx;
    json["glide"] = glide;
    return json;
}

// Uses the same defaults that fromJson falls back to, and also empties taps.
void Rack80State::resetForTests()
{
    on = false;
    preset = kDefaultPreset;
    mix = kDefaultMix;
    bpm = kDefaultBpm;
    muteQuilloFx = true;
    glide = false;
    taps.clear();
}

void rack80ApplyAll(QuilloEngineBridge& bridge)
{
    // Engine parameter indices: 0 preset, 1 mix, 2 bpm, 3 glide as 1 or 0.
    bridge.rack80Param(0, static_cast<double>(Rack80State::preset));
    bridge.rack80Param(1, Rack80State::mix);
    bridge.rack80Param(2, Rack80State::bpm);
    bridge.rack80Param(3, Rack80State::glide ? 1.0 : 0.0);
    // QUILLO's effects are muted only while the rack is on, so a rack that is off with
    // muteQuilloFx true mutes nothing.
    bridge.rack80MuteQuilloFx(Rack80State::muteQuilloFx && Rack80State::on);
    bridge.rack80SetEnabled(Rack80State::on);
}

}  // namespace quillo::app
