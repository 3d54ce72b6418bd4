#pragma once
// The block editor's three picker sheets: the amplifier model, the cabinet
// impulse response and MY PRESETS. Each lists its choices, marks the current
// one and hands the pick over after the sheet has closed.
#include "features/setup_editor/setup_services.h"
#include "features/tone_library/application/tone_library_ir_source.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <variant>

class QLabel;
class QToolButton;

namespace quillo::app {

class BottomSheet;

// One tappable row of a picker; the current one is highlighted with a check mark.
class SetupPickRow : public QFrame {
    Q_OBJECT
public:
    SetupPickRow(const QString& text, const QString& note, bool current, QWidget* parent = nullptr);
    QLabel* textLabel() const { return m_text; }
    bool isCurrent() const { return m_current; }

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_text;
    bool m_current;
};

using SetupAmpPick = std::variant<QuilloNamModelId, QString>;

BottomSheet* showSetupAmpSheet(QWidget* host, QuilloNamModelId selected, const std::optional<QString>& selectedLibraryId,
                               const QList<LibraryNamEntry>& library, std::function<void(SetupAmpPick)> onPick);

BottomSheet* showSetupCabinetSheet(QWidget* host, const QString& selectedId, const std::vector<SetupCabinetEntry>& catalogue,
                                   const QList<LibraryIrEntry>& library, std::function<void(QString)> onPick);

// `onDelete` runs after the confirmation ("EXCLUIR") and the sheet has closed.
BottomSheet* showSetupUserPresetSheet(QWidget* host, const QList<SetupUserPreset>& presets,
                                      std::function<void(SetupUserPreset)> onLoad,
                                      std::function<void(SetupUserPreset)> onDelete,
                                      std::function<bool(QWidget*, const SetupUserPreset&)> confirmDelete = {});

}  // namespace quillo::app
