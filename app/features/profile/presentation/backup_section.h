#pragma once
// The backup card of the profile: "BACKUP", the time of the last backup, the
// sync line, and "Fazer backup" / "Restaurar" side by side (a restore asks
// first). It draws its controller.
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace quillo::app {

class BackupSectionController;
struct QuilloConfirmTexts;

class BackupSection : public QWidget {
    Q_OBJECT
public:
    using Confirm = std::function<bool(QWidget* parent, const QuilloConfirmTexts& texts)>;

    // `confirm` defaults to the application's confirmation dialog.
    explicit BackupSection(BackupSectionController& controller, Confirm confirm = {}, QWidget* parent = nullptr);

    QLabel* valueLabel() const { return m_value; }
    QPushButton* backupButton() const { return m_backup; }
    QPushButton* restoreButton() const { return m_restore; }

private:
    void redraw();

    BackupSectionController& m_controller;
    Confirm m_confirm;
    QLabel* m_title;
    QLabel* m_caption;
    QLabel* m_value;
    QLabel* m_sync;
    QPushButton* m_backup;
    QPushButton* m_restore;
};

}  // namespace quillo::app
