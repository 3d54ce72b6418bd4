#pragma once
// What the Studio tab shows and sends: its twelve signal-chain modules, its
// eight stage presets and its six quick knobs, with the engine message each
// module and knob stands for.
#include "engine_bridge/engine_types.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillo::app {

class QuilloPresetValues;

enum class StudioSymbol { input, shield, compress, flame, eqBars, speakers, equalizer, repeat, waves, blur, sparkles,
                          output, fire, musicNote, bolt, cloud, star };

struct StudioModule {
    QString id;
    QString label;
    QString subtitle;
    StudioSymbol icon;
    bool enabled = true;
    bool accent = false;  // the amplifier and the cabinet
};

// The twelve modules in chain order, all enabled.
std::vector<StudioModule> buildDefaultSignalChain();
// The engine node of a module's id; none for "fx", "output" and unknown ids.
std::optional<QuilloNodeId> studioModuleNode(const QString& id);
// Orange (accent) or teal when enabled, grey when not.
QColor studioModuleColor(const StudioModule& module);
// The preset's block flag for a module, none for "fx" and "output".
std::optional<bool> studioModuleFlag(const QString& id, const QuilloPresetValues& preset);

struct StudioPresetOption {
    QString name;
    QString category;
    QColor color;
    StudioSymbol icon;
};

// One per live card, in card order, named as the live cards are now.
std::vector<StudioPresetOption> studioPresetOptions();

// Knob label → position (0..1), in the order shown.
using StudioKnobValues = QList<QPair<QString, double>>;

// "GAIN", "BASS", "MID", "TREBLE", "PRESENCE", "MASTER".
const QStringList& quickControlLabels();
// A knob's position (0..1) for a preset; 0.5 for a label outside the list.
double quickKnobFromPreset(const QString& label, const QuilloPresetValues& preset);

struct StudioMessage {
    QuilloNodeId node;
    int param;
    double value;
};
// What a knob at `position` sends; nothing for a label outside the list.
// GAIN sends the amplifier's gain (parameter 0), which the engine does not
// use, and also the preamp gain the block editor's GAIN sets (parameter 6,
// through the model's own range), so that the knob is heard.
std::vector<StudioMessage> quickControlMessages(const QString& label, double position, QuilloNamModelId model);

}  // namespace quillo::app
