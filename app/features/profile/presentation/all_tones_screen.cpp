/*
 * Shows every preset as a ToneRow, with a header holding back, import and imported-packs buttons.
 * Rows are rebuilt when the controller's presets change or the language changes. Only the stars
 * are restyled when the favourites notifier reports a change. Each row keeps its preset id and
 * passes star and export taps up through its signals. The screen turns star taps into toggles on
 * the shared favourites, and export taps into a queued controller export. While the pointer is
 * over a row, a 90 ms animation eases that row's glow value between 0 and 1.
 */
#include "features/profile/presentation/all_tones_screen.h"

#include "design_system/quillo_icons.h"
#include "design_system/quillo_theme.h"
#include "features/presets/factory_presets.h"
#include "features/profile/application/state/profile_notifiers.h"
#include "features/profile/presentation/profile_tones.h"
#include "l10n/quillo_locale_notifier.h"
#include "shared/event_guard.h"
#include "shared/page_close.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

// Dim is for header icons, faint is for the idle export and hollow star, and accent is for the
// favourite star and the hover tint and bar.
const QColor kDim(0xFFB8BFCCu);
const QColor kFaint(0xFF6B7385u);
const QColor kAccent(0xFFFF6A2Bu);

// Builds a flat 40×40 header button with a 24 px dim icon. The tip is also the accessible name, so
// screen readers get the same text as the tooltip.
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

// The label stretches to fill the row, then the optional export button and the star follow. The
// star gets its first look through setFavorite, so construction and later updates style it the
// same way.
ToneRow::ToneRow(const QString& presetId, const QString& label, bool favorite, bool exportable, QWidget* parent)
    : QWidget(parent), m_id(presetId)
{
    setObjectName(QStringLiteral("toneRow"));
    setMinimumHeight(44);
    auto* across = new QHBoxLayout(this);
    across->setContentsMargins(16, 2, 6, 2);
    across->setSpacing(2);
    m_label = plain(label, QStringLiteral("font-size: 15px; color: white;"), this);
    m_label->setObjectName(QStringLiteral("toneRowName"));
    across->addWidget(m_label, 1);
    if (exportable) {
        m_export = new QToolButton(this);
        QIcon share;  // dim, brighter while hovered
        share.addPixmap(quilloIcon(QuilloIcon::share, kFaint, 20).pixmap(20, 20), QIcon::Normal);
        share.addPixmap(quilloIcon(QuilloIcon::share, Qt::white, 20).pixmap(20, 20), QIcon::Active);
        m_export->setIcon(share);
        m_export->setIconSize(QSize(20, 20));
        m_export->setToolTip(QStringLiteral("Exportar som (.quillo)"));
        m_export->setAccessibleName(m_export->toolTip());
        m_export->setAutoRaise(true);
        m_export->setCursor(Qt::PointingHandCursor);
        m_export->setFixedSize(36, 36);
        // The preset id is put into each button's object name, so every row's buttons can be told
        // apart by name.
        m_export->setObjectName(QStringLiteral("export:") + presetId);
        connect(m_export, &QToolButton::clicked, this, &ToneRow::exportTapped);
        across->addWidget(m_export);
    }
    m_star = new QToolButton(this);
    m_star->setObjectName(QStringLiteral("star:") + presetId);
    m_star->setAutoRaise(true);
    m_star->setCursor(Qt::PointingHandCursor);
    m_star->setFixedSize(36, 36);
    connect(m_star, &QToolButton::clicked, this, &ToneRow::starTapped);
    across->addWidget(m_star);
    setFavorite(favorite);

    // The animation only drives m_glow. Each step asks for a repaint, so paintEvent draws the new
    // intensity.
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(90);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_glow = v.toDouble();
        update();
    });
}

QString ToneRow::label() const { return m_label->text(); }

// Only the star changes here. A favourite gets the filled accent star with no hover rule. A
// non-favourite gets the faint hollow star, which turns white on hover.
void ToneRow::setFavorite(bool favorite)
{
    m_favorite = favorite;
    m_star->setText(favorite ? QStringLiteral("★") : QStringLiteral("☆"));
    m_star->setAccessibleName(favorite ? QStringLiteral("favorito") : QStringLiteral("não favorito"));
    m_star->setStyleSheet(favorite ? QStringLiteral("QToolButton { color: %1; font-size: 20px; border: none; }").arg(kAccent.name())
                                   : QStringLiteral("QToolButton { color: %1; font-size: 20px; border: none; }"
                                                    " QToolButton:hover { color: white; }").arg(kFaint.name()));
}

void ToneRow::setHovered(bool hover)
{
    if (hover == m_hover) return;  // redrawn only when the flag changes
    m_hover = hover;
    m_label->setStyleSheet(hover ? QStringLiteral("font-size: 15px; color: white; font-weight: 700;")
                                 : QStringLiteral("font-size: 15px; color: white;"));
    // The animation restarts from the current m_glow rather than from 0 or 1. So leaving halfway
    // through a fade-in at 0.6 animates 0.6→0 over 90 ms without a jump.
    m_animation->stop();
    m_animation->setStartValue(m_glow);
    m_animation->setEndValue(hover ? 1.0 : 0.0);
    m_animation->start();
}

void ToneRow::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void ToneRow::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

// Clips to an 8 px rounded rect inset by half a pixel, fills the base, then layers the hover look
// scaled by m_glow. At 0.5 the tint alpha is 0.08 and the left bar is 2 px wide. At 0 only the
// base is drawn.
void ToneRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    p.setClipPath(clip);
    p.fillRect(box, QColor(0x161A22));
    if (m_glow > 0.0) {
        QColor tint = kAccent;
        tint.setAlphaF(0.16 * m_glow);
        p.fillRect(box, tint);
        p.fillRect(QRectF(0, 0, 4.0 * m_glow, height()), kAccent);
    }
}

AllTonesScreen::AllTonesScreen(PreferencesStore& preferences, std::shared_ptr<QuilloFavoritesNotifier> favorites,
                               QWidget* parent)
    : QWidget(parent), m_controller(preferences), m_favorites(std::move(favorites))
{
    // Without a shared notifier, the page keeps its own favourites set on the same preferences.
    // Its changes are then signalled only on that private notifier.
    if (!m_favorites)
        m_favorites = std::make_shared<QuilloFavoritesNotifier>(std::make_shared<QuilloFavoritePresetStore>(preferences));
    setObjectName(QStringLiteral("quilloPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    m_back = iconButton(QuilloIcon::chevronLeft, QStringLiteral("Voltar"), this);
    setPageCloseControl(this, m_back);
    header->addWidget(m_back);
    auto* title = plain(QuilloLocaleNotifier::shared().strings().myTones,
                        QStringLiteral("font-size: 18px; font-weight: 700; letter-spacing: 1px; color: white;"), this);
    header->addWidget(title, 1);
    m_import = iconButton(QuilloIcon::download, QStringLiteral("Importar som (.quillo)"), this);
    m_imported = iconButton(QuilloIcon::history, QStringLiteral("Sons importados"), this);
    header->addWidget(m_import);
    header->addWidget(m_imported);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    // Rows live in m_rows inside the scroll area, and rebuildRows refills m_rows' layout. Because
    // the scroll area is widget-resizable, m_rows follows the viewport width.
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
    // User presets can appear or vanish, so a controller change rebuilds every row. A favourites
    // change only restyles stars, which keeps the row widgets and their hover state.
    connect(&m_controller, &AllTonesController::presetsChanged, this, &AllTonesScreen::rebuildRows);
    connect(m_favorites.get(), &QuilloFavoritesNotifier::changed, this, &AllTonesScreen::redrawStars);
    // A language change relabels the title and rebuilds the rows, so the favourites heading and
    // the factory labels are read again.
    connect(&QuilloLocaleNotifier::shared(), &QuilloLocaleNotifier::localeChanged, this, [this, title] {
        title->setText(QuilloLocaleNotifier::shared().strings().myTones);
        rebuildRows();
    });
    rebuildRows();
}

// Empties the layout, then re-adds the heading, the factory rows without export, the user rows
// with export, and a trailing stretch.
void AllTonesScreen::rebuildRows()
{
    auto* list = static_cast<QVBoxLayout*>(m_rows->layout());
    while (QLayoutItem* item = list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Detaching from m_rows at once means toneRows stops finding rows that are waiting for
            // deferred deletion. deleteLater avoids destroying a row while one of its own calls
            // may still be on the stack.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    list->addWidget(plain(QuilloLocaleNotifier::shared().strings().favorites,
                          QStringLiteral("color: #8A93A6; font-size: 11px; font-weight: 800; letter-spacing: 1.5px; padding: 4px 2px;"),
                          m_rows));
    // Each row's lambdas capture its id by value, so its star and export keep acting on that
    // preset.
    auto addRow = [&](const QString& id, const QString& label, bool exportable) {
        auto* row = new ToneRow(id, label, m_favorites->contains(id), exportable, m_rows);
        connect(row, &ToneRow::starTapped, this, guarded("QUILLO PERFIL:", [this, id] { m_favorites->toggle(id); }));
        if (exportable)
            connect(row, &ToneRow::exportTapped, this, [this, id] {
                AllTonesController::runQueued(this, [this, id] { m_controller.exportPreset(this, id); });
            });
        list->addWidget(row);
    };
    for (const auto& factory : quilloFactoryPresets()) addRow(factory->id(), quilloFactoryPresetLabel(factory->id()), false);
    for (const QuilloUserPreset& preset : m_controller.userPresets()) addRow(preset.id, preset.name, true);
    list->addStretch(1);
}

void AllTonesScreen::redrawStars()
{
    // Restyles each star in place from the current favourites, without rebuilding rows.
    for (ToneRow* row : toneRows()) row->setFavorite(m_favorites->contains(row->presetId()));
}

QToolButton* AllTonesScreen::exportButton(const QString& presetId) const
{
    ToneRow* row = toneRow(presetId);
    return row ? row->exportButton() : nullptr;
}

QList<ToneRow*> AllTonesScreen::toneRows() const
{
    // Searches direct children only. The heading is a QLabel, and rows detached by rebuildRows are
    // no longer children, so only live ToneRows come back.
    return m_rows->findChildren<ToneRow*>(QString(), Qt::FindDirectChildrenOnly);
}

ToneRow* AllTonesScreen::toneRow(const QString& presetId) const
{
    // Linear search that returns the first row with that id, or null.
    for (ToneRow* row : toneRows())
        if (row->presetId() == presetId) return row;
    return nullptr;
}

QStringList AllTonesScreen::rowNames() const
{
    QStringList names;
    // The names are read from the controller's user presets, not from the row widgets.
    for (const QuilloUserPreset& preset : m_controller.userPresets()) names.push_back(preset.name);
    return names;
}

}  // namespace quillo::app
