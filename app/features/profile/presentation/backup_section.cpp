/*
 * Builds the backup card as a column of four labels above two equal-width buttons, and wires it to
 * BackupSectionController. A backup starts straight away, while a restore runs only after
 * m_confirm returns true. All visible text is set by redraw, which runs once at construction and
 * again on each controller changed signal. This lets the card follow both new backup times and
 * language changes.
 */
#include "features/profile/presentation/backup_section.h"

#include "design_system/plain_label.h"
#include "design_system/quillo_dialogs.h"
#include "features/profile/presentation/backup_section_controller.h"
#include "l10n/quillo_strings.h"
#include "shared/event_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::app {

namespace {

}  // namespace

// An empty confirm is replaced by askConfirm, so m_confirm is always callable.
BackupSection::BackupSection(BackupSectionController& controller, Confirm confirm, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_confirm(confirm ? std::move(confirm) : Confirm(&askConfirm))
{
    setObjectName(QStringLiteral("backupSection"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#backupSection { background: #161A22; border: 1px solid #262C38; border-radius: 12px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(4);
    // The labels start empty because redraw fills them at the end of the constructor.
    m_title = plainLabel(QString(), QStringLiteral("color: white; font-weight: 800; font-size: 13px; letter-spacing: 1px;"), this);
    m_caption = plainLabel(QString(), QStringLiteral("color: #8A93A6; font-size: 12px;"), this);
    m_value = plainLabel(QString(), QStringLiteral("color: white; font-weight: 700; font-size: 16px;"), this);
    m_sync = plainLabel(QString(), QStringLiteral("color: #8A93A6; font-size: 12px;"), this);
    column->addWidget(m_title);
    column->addSpacing(6);
    column->addWidget(m_caption);
    column->addWidget(m_value);
    column->addWidget(m_sync);
    column->addSpacing(10);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_backup = new QPushButton(this);
    m_backup->setMinimumHeight(42);
    m_backup->setStyleSheet(QStringLiteral("QPushButton { background: #FF6A2B; color: white; font-weight: 700; border: none;"
                                           " border-radius: 8px; padding: 0 12px; }"
                                           "QPushButton:pressed { background: #E0561C; }"));
    m_restore = new QPushButton(this);
    m_restore->setMinimumHeight(42);
    m_restore->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #FF6A2B; font-weight: 700;"
                                            " border: 1px solid #FF6A2B; border-radius: 8px; padding: 0 12px; }"
                                            "QPushButton:pressed { background: rgba(255,106,43,40); }"));
    buttons->addWidget(m_backup, 1);
    buttons->addWidget(m_restore, 1);
    column->addLayout(buttons);

    connect(m_backup, &QPushButton::clicked, this, guarded("QUILLO BACKUP:", [this] { m_controller.makeBackup(); }));
    // The dialog is parented to the top-level window. Any answer but true leaves the restore
    // unrun.
    connect(m_restore, &QPushButton::clicked, this, guarded("QUILLO BACKUP:", [this] {
                const QuilloStrings& t = m_controller.strings();
                if (m_confirm(window(), {t.restoreConfirmTitle, t.restoreConfirmBody, t.confirm, t.cancel, false}))
                    m_controller.restore();
            }));
    connect(&m_controller, &BackupSectionController::changed, this, &BackupSection::redraw);
    redraw();
}

// Sets every text from the current language, including both button captions, and takes the
// last-backup line from the controller.
void BackupSection::redraw()
{
    const QuilloStrings& t = m_controller.strings();
    m_title->setText(t.backupTitle);
    m_caption->setText(t.lastBackup);
    m_value->setText(m_controller.lastBackupText());
    m_sync->setText(t.crossDeviceSyncSoon);
    m_backup->setText(t.makeBackup);
    m_restore->setText(t.restore);
}

}  // namespace quillo::app
