#pragma once
// The header's MIDI chip look and the help sheet it opens: which MIDI inputs
// are connected and what each message does on the live screen. The sheet
// follows the inputs while it is open and has no buttons of its own.
#include <QColor>
#include <QString>
#include <QStringList>

class QWidget;

namespace quillo::app {

class BottomSheet;
class QuilloMidiInput;

struct LiveMidiChipLook {
    QString text;
    QColor textColor;
    QColor frameColor;
    QString toolTip;
    bool operator==(const LiveMidiChipLook&) const = default;
};
LiveMidiChipLook liveMidiChipLook(const QStringList& openInputs);

// The sheet's status line and its colour for the inputs open now.
struct LiveMidiStatus {
    QString text;
    QColor color;
};
LiveMidiStatus liveMidiStatus(const QStringList& openInputs);

// Opens the sheet over `host`; nothing when the host is not shown.
BottomSheet* showLiveMidiHelpSheet(QWidget* host, QuilloMidiInput& midi);

}  // namespace quillo::app
