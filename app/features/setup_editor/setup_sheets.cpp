/*
 * Builds the block editor's bottom sheets: the amplifier model picker, the cabinet
 * impulse-response picker and the MY PRESETS list. Each sheet is a titled column of SetupPickRow
 * widgets made by sheetContent and opened with BottomSheet::open at its own height fractions. A
 * row's tap passes through guarded and then pickThen, so the sheet closes before the caller's
 * callback runs; deleting a preset first asks for confirmation and leaves the sheet open when
 * declined.
 */
#include "features/setup_editor/setup_sheets.h"

#include "design_system/bottom_sheet.h"
#include "design_system/plain_label.h"
#include "design_system/quillo_dialogs.h"
#include "design_system/quillo_icons.h"
#include "features/setup_editor/model_choice_controller.h"
#include "shared/event_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

// The prefix handed to guarded with every tap handler.
constexpr const char* kPrefix = "QUILLO DEBUG:";

QLabel* heading(const QString& text, const QColor& colour, QWidget* parent)
{
    return plainLabel(text, QStringLiteral("color: %1; font-size: 13px; font-weight: 700; padding-top: 8px;").arg(colour.name()),
                 parent);
}

// Returns a parentless widget and sets the out-parameter `column` to its layout, with the title as
// the first row; callers append rows and pass the widget to BottomSheet::open.
QWidget* sheetContent(const QString& title, QVBoxLayout*& column)
{
    auto* content = new QWidget;
    column = new QVBoxLayout(content);
    column->setContentsMargins(18, 4, 18, 18);
    column->setSpacing(6);
    column->addWidget(plainLabel(title, QStringLiteral("color: #F5F6F8; font-size: 18px; font-weight: 700;"), content));
    return content;
}

// Runs `action` with the sheet that holds `row` once it has closed.
void pickThen(QWidget* row, std::function<void()> action)
{
    // Walks up the parents to the nearest BottomSheet and lets it run the action after closing; a
    // row outside any sheet runs the action at once.
    for (QWidget* w = row; w != nullptr; w = w->parentWidget())
        if (auto* sheet = qobject_cast<BottomSheet*>(w)) {
            sheet->closeThen(std::move(action));
            return;
        }
    action();
}

const QColor kAmpColour(0xFFFF5A36u);
const QColor kCabColour(0xFFB56CFFu);

}  // namespace

// A current row gets bold white text, a check icon and a filled background; the note label appears
// only when non-empty.
SetupPickRow::SetupPickRow(const QString& text, const QString& note, bool current, QWidget* parent)
    : QFrame(parent), m_current(current)
{
    setObjectName(QStringLiteral("setupPickRow"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    m_text = plainLabel(text,
                   current ? QStringLiteral("color: #FFFFFF; font-size: 14px; font-weight: 700;")
                           : QStringLiteral("color: #C9D1DC; font-size: 14px;"),
                   this);
    m_text->setMinimumWidth(40);
    // Ignored width lets a long name shrink, down to 40 px, instead of widening the sheet.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_text, 1);
    if (!note.isEmpty()) row->addWidget(plainLabel(note, QStringLiteral("color: #9AA3B2; font-size: 12px;"), this));
    if (current) {
        auto* check = new QLabel(this);
        check->setPixmap(quilloIcon(QuilloIcon::check, QColor(0xFFFFFFFFu), 18).pixmap(18, 18));
        row->addWidget(check);
    }
    setStyleSheet(current ? QStringLiteral("QFrame#setupPickRow { background: #243044; border-radius: 10px; }")
                          : QStringLiteral("QFrame#setupPickRow { background: transparent; border-radius: 10px; }"));
}

void SetupPickRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap counts only when the left button is released inside the row, so dragging off before
    // release cancels it; other releases go to QFrame.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

// onPick receives the model id for a built-in row and the entry id for a library row.
BottomSheet* showSetupAmpSheet(QWidget* host, QuilloNamModelId selected, const std::optional<QString>& selectedLibraryId,
                               const QList<LibraryNamEntry>& library, std::function<void(SetupAmpPick)> onPick)
{
    QVBoxLayout* column = nullptr;
    QWidget* content = sheetContent(QStringLiteral("AMPLIFIER / NAM"), column);
    for (QuilloNamModelId model : ModelChoiceController::builtInModels()) {
        auto* row = new SetupPickRow(ModelChoiceController::builtInName(model), {},
                                     model == selected && !selectedLibraryId, content);
        // The row is the connection context, so the handler goes away with the row.
        QObject::connect(row, &SetupPickRow::tapped, row,
                         guarded(kPrefix, [row, model, onPick] { pickThen(row, [model, onPick] { onPick(model); }); }));
        column->addWidget(row);
    }
    column->addWidget(heading(QStringLiteral("MINHA BIBLIOTECA"), kAmpColour, content));
    if (library.isEmpty()) {
        auto* note = plainLabel(QStringLiteral("Nenhum NAM testado no motor. Importe em Ajustes > Biblioteca de Timbres."),
                           QStringLiteral("color: #9AA3B2; font-size: 13px;"), content);
        note->setWordWrap(true);
        column->addWidget(note);
    }
    for (const LibraryNamEntry& entry : library) {
        auto* row = new SetupPickRow(entry.name, entry.includesCabinet ? QStringLiteral("com gabinete") : QString(),
                                     selectedLibraryId == entry.id, content);
        const QString id = entry.id;
        QObject::connect(row, &SetupPickRow::tapped, row,
                         guarded(kPrefix, [row, id, onPick] { pickThen(row, [id, onPick] { onPick(id); }); }));
        column->addWidget(row);
    }
    column->addStretch(1);
    return BottomSheet::open(host, content, {.initialFraction = 0.42, .minFraction = 0.30, .maxFraction = 0.60});
}

// Lists the catalogue under four fixed family headings, then the imported library.
BottomSheet* showSetupCabinetSheet(QWidget* host, const QString& selectedId, const std::vector<SetupCabinetEntry>& catalogue,
                                   const QList<LibraryIrEntry>& library, std::function<void(QString)> onPick)
{
    QVBoxLayout* column = nullptr;
    QWidget* content = sheetContent(QStringLiteral("CABINET IR"), column);
    // Captures by reference and is used only while this function builds the column.
    auto addRow = [&](const QString& id, const QString& name) {
        auto* row = new SetupPickRow(name, {}, id == selectedId, content);
        QObject::connect(row, &SetupPickRow::tapped, row,
                         guarded(kPrefix, [row, id, onPick] { pickThen(row, [id, onPick] { onPick(id); }); }));
        column->addWidget(row);
    };
    // Families are shown in this order; catalogue entries of any other family are not listed.
    for (const char* family : {"QUILLO", "GREENBACK", "V30", "MESA 2X12"}) {
        column->addWidget(heading(QString::fromUtf8(family), kCabColour, content));
        for (const SetupCabinetEntry& e : catalogue)
            if (e.family == QLatin1String(family)) addRow(e.id, e.displayName);
    }
    column->addWidget(heading(QStringLiteral("MINHA BIBLIOTECA"), kCabColour, content));
    if (library.isEmpty())
        column->addWidget(plainLabel(QStringLiteral("Nenhum IR importado. Importe em Ajustes > Biblioteca de Timbres."),
                                QStringLiteral("color: #9AA3B2; font-size: 13px;"), content));
    for (const LibraryIrEntry& e : library) addRow(e.id, e.name);
    column->addStretch(1);
    return BottomSheet::open(host, content, {.initialFraction = 0.72, .minFraction = 0.40, .maxFraction = 0.92});
}

BottomSheet* showSetupUserPresetSheet(QWidget* host, const QList<SetupUserPreset>& presets,
                                      std::function<void(SetupUserPreset)> onLoad,
                                      std::function<void(SetupUserPreset)> onDelete,
                                      std::function<bool(QWidget*, const SetupUserPreset&)> confirmDelete)
{
    // With no confirmation callable given, a confirmation dialog is used.
    if (!confirmDelete)
        confirmDelete = [](QWidget* parent, const SetupUserPreset& preset) {
            return askConfirm(parent, {QStringLiteral("Excluir preset?"),
                                       QStringLiteral("Isso vai apagar \"") + preset.name + QStringLiteral("\" permanentemente."),
                                       QStringLiteral("EXCLUIR"), QStringLiteral("CANCELAR"), true});
        };
    QVBoxLayout* column = nullptr;
    QWidget* content = sheetContent(QStringLiteral("MY PRESETS"), column);
    if (presets.isEmpty()) {
        auto* empty = plainLabel(QStringLiteral("Nenhum preset salvo ainda.\nUse SAVE na tela de ajustes."),
                            QStringLiteral("color: #9AA3B2; font-size: 14px; padding: 18px;"), content);
        empty->setObjectName(QStringLiteral("myPresetsEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
    }
    for (const SetupUserPreset& preset : presets) {
        auto* line = new QWidget(content);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        auto* row = new SetupPickRow(preset.name, {}, false, line);
        h->addWidget(row, 1);
        auto* remove = new QToolButton(line);
        remove->setText(QStringLiteral("\u2715"));
        remove->setToolTip(QStringLiteral("Excluir"));
        remove->setFocusPolicy(Qt::NoFocus);
        remove->setStyleSheet(QStringLiteral("QToolButton { color: #FF4D4D; background: transparent; border: none;"
                                             " font-size: 16px; padding: 6px; }"));
        h->addWidget(remove);
        column->addWidget(line);
        QObject::connect(row, &SetupPickRow::tapped, row,
                         guarded(kPrefix, [row, preset, onLoad] { pickThen(row, [preset, onLoad] { onLoad(preset); }); }));
        QPointer<QToolButton> button(remove);
        QObject::connect(remove, &QToolButton::clicked, remove, guarded(kPrefix, [button, preset, onDelete, confirmDelete] {
                             // A destroyed button or a declined confirmation returns here with
                             // nothing deleted.
                             if (!button || !confirmDelete(button->window(), preset)) return;  // the sheet stays open
                             // The button is checked again after confirmDelete returns, since its
                             // QPointer turns null if the button was destroyed while the dialog
                             // was open.
                             if (button) pickThen(button, [preset, onDelete] { onDelete(preset); });
                         }));
    }
    column->addStretch(1);
    // An empty list opens at a lower height, 0.30 instead of 0.60.
    return BottomSheet::open(host, content,
                             {.initialFraction = presets.isEmpty() ? 0.30 : 0.60, .minFraction = 0.25, .maxFraction = 0.85});
}

}  // namespace quillo::app
