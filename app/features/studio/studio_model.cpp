/*
 * Holds one table of the twelve chain modules, each with its id, texts, icon, accent and optional
 * engine node. The default chain, the id-to-node lookup and the preset flag lookup all read that
 * table. The file also fixes the eight preset tile looks, naming them from the live card names on
 * each call. It converts the six quick knobs' 0..1 positions both to and from preset values and
 * engine messages. The tone knobs use the same linear -12..+12 dB scale in both directions.
 */
#include "features/studio/studio_model.h"

#include "features/presets/control_taper.h"
#include "features/presets/factory_presets.h"
#include "features/presets/preset_values.h"

#include <algorithm>
#include <stdexcept>

namespace quillo::app {
namespace {

using N = QuilloNodeId;

struct ModuleRow {
    const char* id;
    const char* label;
    const char* subtitle;
    StudioSymbol icon;
    bool accent;
    // Empty for "fx" and "output", which exist only on screen.
    std::optional<N> node;
};

// Row order is chain order, and every lookup below walks this table.
const ModuleRow kModules[] = {
    {"input", "INPUT", "Guitar In", StudioSymbol::input, false, N::inputGain},
    {"gate", "GATE", "Quillo Gate", StudioSymbol::shield, false, N::noiseGate},
    {"comp", "COMP", "Quillo Comp", StudioSymbol::compress, false, N::compressor},
    {"drive", "DRIVE", "Quillo Drive", StudioSymbol::flame, false, N::overdrive},
    {"amp", "AMP", "Quillo Studio Amp", StudioSymbol::eqBars, true, N::amplifier},
    {"cab", "CAB", "Quillo Studio 4x12", StudioSymbol::speakers, true, N::cabinet},
    {"eq", "EQ", "Quillo EQ", StudioSymbol::equalizer, false, N::eq},
    {"delay", "DELAY", "Quillo Delay", StudioSymbol::repeat, false, N::delay},
    {"chorus", "CHORUS", "Quillo Chorus", StudioSymbol::waves, false, N::chorus},
    {"reverb", "REVERB", "Quillo Reverb", StudioSymbol::blur, false, N::reverb},
    {"fx", "FX", "Quillo FX Rack", StudioSymbol::sparkles, false, std::nullopt},
    {"output", "OUTPUT", "Master Out", StudioSymbol::output, false, std::nullopt},
};

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

}  // namespace

std::vector<StudioModule> buildDefaultSignalChain()
{
    std::vector<StudioModule> out;
    // Every module starts enabled, whatever the table says.
    for (const ModuleRow& row : kModules)
        out.push_back({QString::fromLatin1(row.id), QString::fromLatin1(row.label), QString::fromLatin1(row.subtitle),
                       row.icon, true, row.accent});
    return out;
}

std::optional<QuilloNodeId> studioModuleNode(const QString& id)
{
    for (const ModuleRow& row : kModules)
        if (id == QLatin1String(row.id)) return row.node;
    return std::nullopt;
}

QColor studioModuleColor(const StudioModule& module)
{
    // The accent and normal colours have the same values as kPrimary and kSecondary in the Stage
    // Pro widgets.
    if (!module.enabled) return QColor(0xFF9AA3B2u);
    return module.accent ? QColor(0xFFFF6A2Bu) : QColor(0xFF2ED6C9u);
}

std::optional<bool> studioModuleFlag(const QString& id, const QuilloPresetValues& p)
{
    const std::optional<QuilloNodeId> node = studioModuleNode(id);
    if (!node) return std::nullopt;
    // The switch covers the ten nodes the table uses; any other node value falls through to no
    // flag.
    switch (*node) {
    case N::inputGain: return p.inputGainOn;
    case N::noiseGate: return p.noiseGateOn;
    case N::compressor: return p.compressorOn;
    case N::overdrive: return p.overdriveOn;
    case N::amplifier: return p.amplifierOn;
    case N::cabinet: return p.cabinetOn;
    case N::eq: return p.eqOn;
    case N::delay: return p.delayOn;
    case N::chorus: return p.chorusOn;
    case N::reverb: return p.reverbOn;
    }
    return std::nullopt;
}

std::vector<StudioPresetOption> studioPresetOptions()
{
    // Only category, colour and icon are fixed here, and name is filled in below. Two tiles share
    // the label CLEAN and differ in colour and icon.
    static const std::vector<StudioPresetOption> looks{
        {QString(), QStringLiteral("CLEAN"), QColor(0xFF00C8FFu), StudioSymbol::waves},
        {QString(), QStringLiteral("ROCK"), QColor(0xFFFF5A36u), StudioSymbol::fire},
        {QString(), QStringLiteral("DRIVE"), QColor(0xFFFFB020u), StudioSymbol::musicNote},
        {QString(), QStringLiteral("HIGH GAIN"), QColor(0xFFB56CFFu), StudioSymbol::bolt},
        {QString(), QStringLiteral("CRUNCH"), QColor(0xFFFF3D81u), StudioSymbol::eqBars},
        {QString(), QStringLiteral("WORSHIP"), QColor(0xFF4FD1A5u), StudioSymbol::cloud},
        {QString(), QStringLiteral("SOLO"), QColor(0xFFFFD166u), StudioSymbol::star},
        {QString(), QStringLiteral("CLEAN"), QColor(0xFF56D364u), StudioSymbol::sparkles},
    };
    const QStringList& names = quilloLiveCardNames();
    // Fewer than eight live card names throws, and names beyond the eighth are ignored.
    if (names.size() < static_cast<qsizetype>(looks.size())) throw std::logic_error("no live card names");
    std::vector<StudioPresetOption> options = looks;
    // The names are read on every call, so a renamed live card shows at the next refresh.
    for (std::size_t i = 0; i < options.size(); ++i) options[i].name = names[static_cast<qsizetype>(i)];
    return options;
}

const QStringList& quickControlLabels()
{
    static const QStringList labels{QStringLiteral("GAIN"),   QStringLiteral("BASS"),     QStringLiteral("MID"),
                                    QStringLiteral("TREBLE"), QStringLiteral("PRESENCE"), QStringLiteral("MASTER")};
    return labels;
}

double quickKnobFromPreset(const QString& label, const QuilloPresetValues& p)
{
    // For example, -12 dB gives 0, 0 dB gives 0.5 and +6 dB gives 0.75; values beyond ±12 dB are
    // clamped to the ends.
    const auto tone = [](double db) { return clamp01((db + 12.0) / 24.0); };
    // Amp gain runs 0..10, so 7.5 gives 0.75. MASTER uses the output level directly, clamped to
    // 0..1.
    if (label == QLatin1String("GAIN")) return clamp01(p.ampGain / 10.0);
    if (label == QLatin1String("BASS")) return tone(p.ampBassDb);
    if (label == QLatin1String("MID")) return tone(p.ampMidDb);
    if (label == QLatin1String("TREBLE")) return tone(p.ampTrebleDb);
    if (label == QLatin1String("PRESENCE")) return tone(p.eqHighDb);
    if (label == QLatin1String("MASTER")) return clamp01(p.ampOutputLevel);
    // An unknown label sits mid-travel.
    return 0.5;
}

std::vector<StudioMessage> quickControlMessages(const QString& label, double position, QuilloNamModelId model)
{
    // This inverts the tone mapping above: position 0.75 gives 6 dB. It is worked out for every
    // label but used only by the tone knobs.
    const double db = position * 24.0 - 12.0;
    if (label == QLatin1String("GAIN"))
        return {{N::amplifier, 0, position * 10.0}, {N::amplifier, 6, QuilloAmpGainRange::forModel(model).dbOf(position * 10.0)}};
    if (label == QLatin1String("BASS")) return {{N::amplifier, 2, db}};
    if (label == QLatin1String("MID")) return {{N::amplifier, 3, db}};
    if (label == QLatin1String("TREBLE")) return {{N::amplifier, 4, db}};
    if (label == QLatin1String("PRESENCE")) return {{N::eq, 2, db}};
    // MASTER sends the raw 0..1 position, with no scaling.
    if (label == QLatin1String("MASTER")) return {{N::amplifier, 1, position}};
    // An unknown label sends nothing.
    return {};
}

}  // namespace quillo::app
