/*
 * Defines the fifteen rack preset names with their descriptions and the three routines behind the
 * static rack settings. fromJson validates a sub-document into locals and only then overwrites the
 * statics. toJson writes those statics back out, and rack80ApplyAll pushes them to the engine
 * bridge. Because the values live in plain statics, every reader and writer shares one copy of
 * them.
 */
#include "features/presets/rack80_state.h"

#include "engine_bridge/engine_bridge.h"

#include <algorithm>

namespace quillo::app {

// Entry index is the engine's preset number, so kDefaultPreset 13 is the fourteenth entry, "Studio
// Lead 80".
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

void Rack80State::fromJson(const QuilloJson* document)
{
    // A null pointer (an empty optional) and a JSON null count alike: only `on` is cleared, while
    // preset, mix, tempo, mute, glide and taps keep their current values.
    if (document == nullptr || document->is_null()) {
        on = false;
        return;
    }
    // An array, string or number is rejected here, before any field is touched.
    if (!document->is_object()) throw QuilloFormatError("\"rack80\": esperado um objeto");

    // Everything is read before anything is stored, so a bad value leaves the rack as it was.
    using namespace quillo_json;
    const bool newOn = isTrue(*document, "on");
    const double presetValue = number(*document, "preset").value_or(kDefaultPreset);
    // Out-of-range numbers are pulled to the nearest bound rather than rejected: a mix of 3.5
    // becomes 2.0 and a bpm of 20 becomes 40.
    const double newMix = std::clamp(number(*document, "mix").value_or(kDefaultMix), kMinMix, kMaxMix);
    const double newBpm = std::clamp(number(*document, "bpm").value_or(kDefaultBpm), kMinBpm, kMaxBpm);
    const bool newMute = boolean(*document, "muteQuilloFx").value_or(true);
    const bool newGlide = boolean(*document, "glide").value_or(false);

    // The commit starts only after every key has been read, so a QuilloFormatError thrown by any
    // of the reads above leaves all six fields as they were.
    on = newOn;
    // The stored index is bounded by 0 and kPresetCount - 1, that is 0 to 14, matching the table
    // above.
    preset = truncatedInRange(presetValue, 0, kPresetCount - 1);
    mix = newMix;
    bpm = newBpm;
    muteQuilloFx = newMute;
    glide = newGlide;
}

// An empty optional forwards nullptr, so it behaves exactly like a missing document.
void Rack80State::fromJson(const std::optional<QuilloJson>& document) { fromJson(document ? &*document : nullptr); }

QuilloJson Rack80State::toJson()
{
    QuilloJson json = QuilloJson::object();
    json["on"] = on;
    json["preset"] = preset;
    json["mix"] = mix;
    json["bpm"] = bpm;
    json["muteQuilloFx"] = muteQuilloFx;
    json["glide"] = glide;
    return json;
}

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
    // Parameter slots 0 to 3 carry preset, mix, tempo and glide. The preset index and the glide
    // flag travel as doubles like the others, with glide as 1.0 or 0.0.
    bridge.rack80Param(0, static_cast<double>(Rack80State::preset));
    bridge.rack80Param(1, Rack80State::mix);
    bridge.rack80Param(2, Rack80State::bpm);
    bridge.rack80Param(3, Rack80State::glide ? 1.0 : 0.0);
    // The mute is sent as true only when the rack is also on. Switching the rack off therefore
    // releases the chain's delay, chorus and reverb even while muteQuilloFx stays true.
    bridge.rack80MuteQuilloFx(Rack80State::muteQuilloFx && Rack80State::on);
    bridge.rack80SetEnabled(Rack80State::on);
}

}  // namespace quillo::app
