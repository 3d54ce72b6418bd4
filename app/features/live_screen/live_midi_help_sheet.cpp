/*
 * Supplies the MIDI chip's look, the connection status text and the MIDI help sheet. The sheet
 * lists a fixed table of MIDI controls next to a status line. That status line is redrawn whenever
 * the MIDI input's set of open devices changes, for as long as the sheet lives.
 */
#include "features/live_screen/live_midi_help_sheet.h"

#include "design_system/bottom_sheet.h"
#include "features/controls/midi_input.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

constexpr QRgb kGreen = 0xFF3DDC84;
constexpr QRgb kGrey = 0xFF7D889A;
constexpr QRgb kGold = 0xFFE0B252;
constexpr QRgb kSheet = 0xFF111720;

// One row of the help grid: the gold control name on the left and its explanation on the right.
struct HelpRow {
    const char* label;
    const char* text;
};

constexpr HelpRow kRows[] = {
    {"Program Change 1-8", "chama o card 1 a 8; o mesmo card de novo alterna A/B do MORPH"},
    {"CC 11 (EXP 1)", "pedal 1: wah se ligado, senão MORPH, senão volume (muda no painel WAH > PEDAIS)"},
    {"CC 7 (EXP 2)", "pedal 2: volume no fim da cadeia (muda no painel WAH > PEDAIS)"},
    {"CC 84", "chave do wah: liga/desliga (muda no painel WAH > PEDAIS)"},
    {"CC 85", "PHASER liga/desliga"},
    {"CC 80", "MORPH (no momentâneo: pisou = B, soltou = A)"},
    {"CC 81", "LIMPO liga/desliga"},
    {"CC 82 / CC 83", "próximo / anterior preset"},
};

// Every text in the sheet goes through this helper, so size, weight, word wrap and a transparent
// background are set in one place.
QLabel* label(const QString& text, QWidget* parent, int pointSize, bool bold, const QColor& color)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // input names come from devices
    l->setWordWrap(true);
    QFont font = l->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return l;
}

}  // namespace

// Only the presence of inputs changes the colours. The tooltip lists the open inputs joined by ",
// ".
LiveMidiChipLook liveMidiChipLook(const QStringList& openInputs)
{
    if (openInputs.isEmpty())
        return {QStringLiteral("MIDI"), QColor::fromRgba(kGrey), QColor(255, 255, 255, 36),
                QStringLiteral("MIDI: nenhum aparelho")};
    return {QStringLiteral("MIDI"), QColor::fromRgba(kGreen), QColor::fromRgba(kGreen),
            QStringLiteral("MIDI: ") + openInputs.join(QStringLiteral(", "))};
}

// The same rule as the chip: the grey hint when nothing is open, otherwise the green "Conectado:"
// list.
LiveMidiStatus liveMidiStatus(const QStringList& openInputs)
{
    if (openInputs.isEmpty())
        return {QStringLiteral("Nenhum aparelho MIDI conectado. Ligue a pedaleira (USB-MIDI ou interface MIDI): "
                               "ela aparece aqui sozinha."),
                QColor::fromRgba(kGrey)};
    return {QStringLiteral("Conectado: ") + openInputs.join(QStringLiteral(", ")), QColor::fromRgba(kGreen)};
}

BottomSheet* showLiveMidiHelpSheet(QWidget* host, QuilloMidiInput& midi)
{
    // Returns null without building anything when there is no host or it is hidden, so callers
    // must accept nullptr.
    if (!host || !host->isVisible()) return nullptr;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("liveMidiHelp"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 4, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(label(QStringLiteral("MIDI / PEDAL DE EXPRESSÃO"), content, 16, true, Qt::white));
    auto* status = label(QString(), content, 11, true, QColor::fromRgba(kGrey));
    status->setObjectName(QStringLiteral("liveMidiStatus"));
    // Sets both the text and the colour, so a device arriving or leaving turns the line green or
    // grey while the sheet is open.
    const auto showStatus = [status](const QStringList& inputs) {
        const LiveMidiStatus s = liveMidiStatus(inputs);
        status->setText(s.text);
        status->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(s.color.name(QColor::HexArgb)));
    };
    showStatus(midi.openInputs());
    // Using status as the context ends the connection when the sheet's label is destroyed.
    QObject::connect(&midi, &QuilloMidiInput::openInputsChanged, status, showStatus);
    layout->addWidget(status);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(8);
    int row = 0;
    for (const HelpRow& r : kRows) {
        auto* name = label(QString::fromUtf8(r.label), content, 11, true, QColor::fromRgba(kGold));
        // Control names stay on one line; only the explanation column wraps.
        name->setWordWrap(false);
        grid->addWidget(name, row, 0, Qt::AlignTop);
        grid->addWidget(label(QString::fromUtf8(r.text), content, 11, false, Qt::white), row, 1);
        ++row;
    }
    // Column 1 takes all spare width, so the name column stays as narrow as its longest label.
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addWidget(label(QStringLiteral("Qualquer canal MIDI. O pedal de expressão controla o MORPH do preset que "
                                           "estiver tocando."),
                            content, 10, false, QColor(255, 255, 255, 160)));
    BottomSheetOptions options;
    options.background = QColor::fromRgba(kSheet);
    return BottomSheet::open(host, content, options);
}

}  // namespace quillo::app
