#include "features/profile/presentation/all_tones_screen.h"

#include "design_system/quillo_icons.h"
#include "design_system/quillo_theme.h"
#include "shared/page_close.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

const QColor kDim(0xFFB8BFCCu);

QToolButton* iconButton(QuilloIcon icon, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(quilloIcon(icon, kDim, 24));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(40, 40);
    return b;
}

QLabel* plain(const QString& text, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // preset names come from packs too
    l->setStyleSheet(style);
    return l;
}

}  // namespace

AllTonesScreen::AllTonesScreen(PreferencesStore& preferences, QWidget* parent)
    : QWidget(parent), m_controller(preferences)
{
    setObjectName(QStringLiteral("quilloPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    m_back = iconButton(QuilloIcon::chevronLeft, QStringLiteral("Voltar"), this);
    setPageCloseControl(this, m_back);
    header->addWidget(m_back);
    header->addWidget(plain(QStringLiteral("MEUS TIMBRES"),
                            QStringLiteral("font-size: 18px; font-weight: 700; letter-spacing: 1px; color: white;"), this),
                      1);
    m_import = iconButton(QuilloIcon::download, QStringLiteral("Importar som (.quillo)"), this);
    m_imported = iconButton(QuilloIcon::history, QStringLiteral("Sons importados"), this);
    header->addWidget(m_import);
    header->addWidget(m_imported);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    m_rows = new QWidget(scroll);
    new QVBoxLayout(m_rows);
    scroll->setWidget(m_rows);
    column->addWidget(scroll, 1);

    connect(m_back, &QToolButton::clicked, this, &AllTonesScreen::closeRequested);
    // The flows wait with the window alive and the page may close meanwhile:
    // they start after the tap has returned.
    connect(m_import, &QToolButton::clicked, this, [this] {
        AllTonesController::runQueued(this, [this] { m_controller.importPack(this); });
    });
    connect(m_imported, &QToolButton::clicked, this, [this] {
        AllTonesController::runQueued(this, [this] { m_controller.showImportedPacks(this); });
    });
    connect(&m_controller, &AllTonesController::presetsChanged, this, &AllTonesScreen::rebuildRows);
    rebuildRows();
}

void AllTonesScreen::rebuildRows()
{
    auto* list = static_cast<QVBoxLayout*>(m_rows->layout());
    while (QLayoutItem* item = list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    for (const QuilloUserPreset& preset : m_controller.userPresets()) {
        auto* row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("toneRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(QStringLiteral("QWidget#toneRow { background-color: #161A22; border-radius: 8px; }"));
        auto* across = new QHBoxLayout(row);
        across->setContentsMargins(16, 4, 8, 4);
        QLabel* name = plain(preset.name, QStringLiteral("font-size: 15px; color: white;"), row);
        name->setObjectName(QStringLiteral("toneRowName"));
        across->addWidget(name, 1);
        QToolButton* share = iconButton(QuilloIcon::share, QStringLiteral("Exportar som (.quillo)"), row);
        share->setObjectName(QStringLiteral("export:") + preset.id);
        across->addWidget(share);
        const QString id = preset.id;
        connect(share, &QToolButton::clicked, this, [this, id] {
            AllTonesController::runQueued(this, [this, id] { m_controller.exportPreset(this, id); });
        });
        list->addWidget(row);
    }
    list->addStretch(1);
}

QToolButton* AllTonesScreen::exportButton(const QString& presetId) const
{
    return m_rows->findChild<QToolButton*>(QStringLiteral("export:") + presetId);
}

QStringList AllTonesScreen::rowNames() const
{
    QStringList names;
    for (const QuilloUserPreset& preset : m_controller.userPresets()) names.push_back(preset.name);
    return names;
}

}  // namespace quillo::app
