/*
 * Builds every Studio tab widget from small stylesheet helpers: labels, icon tiles, buttons and
 * named frames. studioIcon either returns a design-system icon or paints its own line symbol on a
 * double-resolution pixmap. Each piece takes its callbacks at construction and wires taps and
 * clicks through guarded with one shared prefix. None of them changes its own state in response:
 * the owner pushes state back through setters such as setPreset, setOptions, setSelected,
 * setModules, setTexts and setPlaying. Rows and cards are built once from the construction lists,
 * and the later setters only restyle those existing widgets, matching them by position.
 */
#include "features/studio/studio_pieces.h"

#include "design_system/elided_label.h"
#include "design_system/quillo_brand_mark.h"
#include "design_system/quillo_icons.h"
#include "design_system/quillo_switch.h"
#include "shared/event_guard.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillo::app {
namespace {

// Prefix handed to guarded and runGuarded for every callback wired in this file, so all pieces
// report under one tag.
constexpr const char* kPrefix = "QUILLO DEBUG:";
const QColor kOrange(0xFFFF6A2Bu);
const QColor kTeal(0xFF2ED6C9u);
const QColor kGrey(0xFF9AA3B2u);
const QColor kWhite(0xFFF5F6F8u);

// Stylesheet colour string with alpha on the 0–255 scale that QColor::alpha() reports, so an alpha
// fraction of 0.5 is written as about 128.
QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// All styling goes into the stylesheet, with a transparent background and no border so the label
// sits cleanly on tinted frames. spacing is letter spacing in pixels, 0 unless given.
QLabel* text(const QString& t, int px, int weight, const QColor& color, QWidget* parent, int spacing = 0)
{
    auto* l = new QLabel(t, parent);
    // Plain text, so a preset or module name containing markup-like characters is shown literally
    // rather than parsed as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; letter-spacing: %4px;"
                                    " background: transparent; border: none;")
                         .arg(rgba(color))
                         .arg(px)
                         .arg(weight)
                         .arg(spacing));
    return l;
}

// Same styling as text() minus letter spacing. The string goes in through setFullText rather than
// setText.
ElidedLabel* elided(const QString& t, int px, int weight, const QColor& color, QWidget* parent)
{
    auto* l = new ElidedLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent; border: none;")
                         .arg(rgba(color))
                         .arg(px)
                         .arg(weight));
    l->setFullText(t);
    return l;
}

// A square tile tinted with `color`, its symbol drawn in it.
QLabel* iconTile(StudioSymbol symbol, const QColor& color, int size, QWidget* parent)
{
    // The glyph is 55% of the tile with integer rounding down. For example, a 34 px tile gets an
    // 18 px glyph (1870/100) and an 8 px corner radius (34/4).
    auto* l = new QLabel(parent);
    l->setFixedSize(size, size);
    l->setAlignment(Qt::AlignCenter);
    // The pixmap is requested at the same size the icon was built for.
    l->setPixmap(studioIcon(symbol, color, size * 55 / 100).pixmap(size * 55 / 100, size * 55 / 100));
    // The background is the symbol colour at 16% alpha, so the tile tints with the module it
    // shows.
    l->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px; border: none;")
                         .arg(rgba(withAlpha(color, 0.16)))
                         .arg(size / 4));
    return l;
}

// Re-derives glyph size and radius from the tile's current width, so it relies on the fixed square
// size iconTile set. A 36 px tile gets a 19 px glyph and a 9 px radius.
void setTile(QLabel* tile, StudioSymbol symbol, const QColor& color)
{
    const int s = tile->width() * 55 / 100;
    tile->setPixmap(studioIcon(symbol, color, s).pixmap(s, s));
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px; border: none;")
                            .arg(rgba(withAlpha(color, 0.16)))
                            .arg(tile->width() / 4));
}

// Square button with its icon at 55% of the side: a 38 px button gets a 20 px icon. NoFocus keeps
// taps from moving keyboard focus.
QToolButton* iconButton(const QIcon& icon, int size, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(icon);
    b->setIconSize(QSize(size * 55 / 100, size * 55 / 100));
    b->setFixedSize(size, size);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { background: #151A22; border: 1px solid #232B38; border-radius: 10px; }"
                                    "QToolButton:pressed { background: #1C2533; }"));
    return b;
}

// The rule is scoped to QFrame#name, so it styles only this frame and not the labels inside it.
// Several frames may share one name, such as every chain row, because each frame carries its own
// stylesheet.
void styleFrame(QFrame* f, const QString& name, const QColor& outline, const QColor& fill = QColor(0xFF121821u),
                double width = 1.0, int radius = 14)
{
    f->setObjectName(name);
    // The two-argument arg fills %1 and %2 in one pass. The later calls fill %3 to %5 in order.
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: %3px solid %4; border-radius: %5px; }")
                         .arg(name, rgba(fill))
                         .arg(width)
                         .arg(rgba(outline))
                         .arg(radius));
}

}  // namespace

// --- Symbols -----------------------------------------------------------------

QIcon studioIcon(StudioSymbol symbol, const QColor& color, int size)
{
    // Where the design system has a matching glyph it is returned directly. flame and fire give
    // the same icon, and the mapping is not name for name: bolt uses lightning, equalizer uses
    // tuningSliders, and eqBars uses equalizer.
    switch (symbol) {  // the design system's own where it has one
    case StudioSymbol::flame:
    case StudioSymbol::fire: return quilloIcon(QuilloIcon::flame, color, size);
    case StudioSymbol::waves: return quilloIcon(QuilloIcon::waves, color, size);
    case StudioSymbol::sparkles: return quilloIcon(QuilloIcon::sparkles, color, size);
    case StudioSymbol::musicNote: return quilloIcon(QuilloIcon::musicNote, color, size);
    case StudioSymbol::cloud: return quilloIcon(QuilloIcon::cloud, color, size);
    case StudioSymbol::star: return quilloIcon(QuilloIcon::star, color, size);
    case StudioSymbol::bolt: return quilloIcon(QuilloIcon::lightning, color, size);
    case StudioSymbol::equalizer: return quilloIcon(QuilloIcon::tuningSliders, color, size);
    case StudioSymbol::eqBars: return quilloIcon(QuilloIcon::equalizer, color, size);
    default: break;
    }
    // Painted at twice the logical size with device pixel ratio 2, so the icon stays sharp on
    // dense screens while still measuring size logical pixels.
    const qreal ratio = 2.0;
    QPixmap pixmap(static_cast<int>(size * ratio), static_cast<int>(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Stroke width scales with the icon: size 18 gives about 1.6 px. Round caps and joins soften
    // the line ends.
    p.setPen(QPen(color, s / 11.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Coordinates are fractions of the side, so every shape scales with size. At size 20, a point
    // at 0.5 lands at 10 px.
    const auto line = [&](qreal x1, qreal y1, qreal x2, qreal y2) { p.drawLine(QPointF(x1 * s, y1 * s), QPointF(x2 * s, y2 * s)); };
    switch (symbol) {
    case StudioSymbol::input:  // a jack going in
        line(0.12, 0.5, 0.62, 0.5);
        line(0.46, 0.34, 0.62, 0.5);
        line(0.46, 0.66, 0.62, 0.5);
        line(0.80, 0.2, 0.80, 0.8);
        break;
    case StudioSymbol::output:
        line(0.20, 0.2, 0.20, 0.8);
        line(0.38, 0.5, 0.88, 0.5);
        line(0.72, 0.34, 0.88, 0.5);
        line(0.72, 0.66, 0.88, 0.5);
        break;
    case StudioSymbol::shield: {
        QPainterPath path;
        path.moveTo(0.5 * s, 0.12 * s);
        path.lineTo(0.82 * s, 0.24 * s);
        path.cubicTo(0.82 * s, 0.62 * s, 0.66 * s, 0.80 * s, 0.5 * s, 0.90 * s);
        path.cubicTo(0.34 * s, 0.80 * s, 0.18 * s, 0.62 * s, 0.18 * s, 0.24 * s);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case StudioSymbol::compress:  // two arrows pressing on a line
        line(0.15, 0.5, 0.85, 0.5);
        line(0.5, 0.12, 0.5, 0.36);
        line(0.38, 0.26, 0.5, 0.38);
        line(0.62, 0.26, 0.5, 0.38);
        line(0.5, 0.88, 0.5, 0.64);
        line(0.38, 0.74, 0.5, 0.62);
        line(0.62, 0.74, 0.5, 0.62);
        break;
    case StudioSymbol::speakers:
        p.drawEllipse(QRectF(0.10 * s, 0.10 * s, 0.36 * s, 0.36 * s));
        p.drawEllipse(QRectF(0.54 * s, 0.10 * s, 0.36 * s, 0.36 * s));
        p.drawEllipse(QRectF(0.10 * s, 0.54 * s, 0.36 * s, 0.36 * s));
        p.drawEllipse(QRectF(0.54 * s, 0.54 * s, 0.36 * s, 0.36 * s));
        break;
    case StudioSymbol::repeat:
        // Qt arc angles are in sixteenths of a degree: a 300° sweep from 30° leaves a 60° gap, and
        // the two short lines draw the arrowhead near that gap.
        p.drawArc(QRectF(0.16 * s, 0.2 * s, 0.68 * s, 0.6 * s), 30 * 16, 300 * 16);
        line(0.78, 0.22, 0.80, 0.38);
        line(0.64, 0.36, 0.80, 0.38);
        break;
    case StudioSymbol::blur:
        // Three concentric rings with radius 0.12, 0.24 and 0.36 of the side, drawn at opacity
        // 1.0, 0.7 and 0.4 so they fade outward.
        for (int i = 0; i < 3; ++i) {
            const qreal r = 0.12 + 0.12 * i;
            p.setOpacity(1.0 - 0.3 * i);
            p.drawEllipse(QPointF(0.5 * s, 0.5 * s), r * s, r * s);
        }
        break;
    // Any symbol not handled in either switch returns a fully transparent icon of the requested
    // size.
    default: break;
    }
    // The painter is ended before QIcon takes the pixmap, so all drawing is finished by then.
    p.end();
    return QIcon(pixmap);
}

// --- Section label ----------------------------------------------

StudioSectionLabel::StudioSectionLabel(const QString& t, QWidget* parent) : QWidget(parent)
{
    // The 14 px top margin spaces each section from the content above it. The 3×13 orange bar
    // marks the title.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 14, 0, 4);
    row->setSpacing(8);
    auto* bar = new QLabel(this);
    bar->setFixedSize(3, 13);
    bar->setStyleSheet(QStringLiteral("background: #FF6A2B; border-radius: 1px;"));
    row->addWidget(bar);
    m_text = text(t, 12, 800, kGrey, this, 2);
    row->addWidget(m_text, 1);
}

// --- Header and preset bar -----------------------------------------------------

StudioHeader::StudioHeader(std::function<void()> onFolder, QWidget* parent) : QWidget(parent)
{
    // Brand mark, a two-line title (STUDIO over the preset name) and three buttons. Only the
    // folder button does anything.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new QuilloBrandMark(26, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(text(QStringLiteral("STUDIO"), 18, 800, Qt::white, this, 1));
    m_name = elided(QString(), 12, 700, kOrange, this);
    titles->addWidget(m_name);
    row->addLayout(titles, 1);
    // The button is disabled and also faded with an opacity effect. The effect is parented to the
    // button, and setGraphicsEffect hands it to that button.
    const auto inert = [this](QToolButton* b) {
        b->setEnabled(false);  // no action: drawn faint, taps ignored
        auto* faint = new QGraphicsOpacityEffect(b);
        faint->setOpacity(0.38);
        b->setGraphicsEffect(faint);
    };
    m_favourite = iconButton(quilloIcon(QuilloIcon::star, kGrey, 22), 38, this);
    m_folder = iconButton(quilloIcon(QuilloIcon::bookmarks, kOrange, 22), 38, this);
    m_save = iconButton(quilloIcon(QuilloIcon::check, kGrey, 22), 38, this);
    m_favourite->setToolTip(QStringLiteral("Favorito"));
    m_folder->setToolTip(QStringLiteral("Song boards"));
    m_save->setToolTip(QStringLiteral("Salvar"));
    inert(m_favourite);
    inert(m_save);
    // onFolder is copied into the lambda, so the header does not depend on the caller's copy
    // staying alive.
    connect(m_folder, &QToolButton::clicked, this, guarded(kPrefix, [onFolder] { onFolder(); }));
    row->addWidget(m_favourite);
    row->addWidget(m_folder);
    row->addWidget(m_save);
}

// The name goes through setFullText, like every other ElidedLabel here.
void StudioHeader::setPresetName(const QString& name) { m_name->setFullText(name); }

PresetBar::PresetBar(std::function<void()> previous, std::function<void()> next, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    // The arrows only report previous or next. The bar keeps no index and shows whatever setPreset
    // is given.
    m_previous = iconButton(quilloIcon(QuilloIcon::chevronLeft, Qt::white, 24), 40, this);
    m_next = iconButton(quilloIcon(QuilloIcon::chevronRight, Qt::white, 24), 40, this);
    auto* middle = new QVBoxLayout;
    middle->setSpacing(2);
    m_name = text(QString(), 17, 800, Qt::white, this);
    m_name->setAlignment(Qt::AlignCenter);
    m_category = text(QString(), 11, 700, kTeal, this, 1);
    m_category->setAlignment(Qt::AlignCenter);
    middle->addWidget(m_name);
    middle->addWidget(m_category);
    row->addWidget(m_previous);
    row->addLayout(middle, 1);
    row->addWidget(m_next);
    connect(m_previous, &QToolButton::clicked, this, guarded(kPrefix, [previous] { previous(); }));
    connect(m_next, &QToolButton::clicked, this, guarded(kPrefix, [next] { next(); }));
}

void PresetBar::setPreset(const QString& name, const QString& category)
{
    m_name->setText(name);
    // Upper-cased for display only; the caller's string is unchanged.
    m_category->setText(category.toUpper());
}

// --- Preset grid ----------------------------------------------------------------

StudioPresetCard::StudioPresetCard(const StudioPresetOption& option, QWidget* parent)
    : StudioTapFrame(parent), m_option(option)
{
    // Height-for-width lets the grid size cards from their width. The labels are placed by hand in
    // resizeEvent rather than by a layout.
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumSize(70, 66);
    m_name = elided(option.name, 12, 800, Qt::white, this);
    m_category = text(option.category, 10, 800, option.color, this);
}

void StudioPresetCard::setOption(const StudioPresetOption& option)
{
    // The stored option drives paintEvent's tint, icon and check colour, so update() is needed for
    // those to follow the new option.
    m_option = option;
    m_name->setFullText(option.name);
    m_category->setText(option.category);
    update();
}

void StudioPresetCard::setNameWords(const QList<TextSpan>& words)
{
    m_name->setKeptSpans(words);
}

void StudioPresetCard::setSelected(bool selected)
{
    // A repeated call with the same state does nothing. Otherwise a 16 ms timer starts unless one
    // is already running; a running one just heads toward the new target, so a quick reverse
    // animates back from the current look.
    if (selected == m_selected) return;
    m_selected = selected;
    if (!m_timer) m_timer = startTimer(16);
}

void StudioPresetCard::timerEvent(QTimerEvent*)
{
    // Each tick moves m_look by 0.1 toward the target, so a full change from 0 to 1 takes about 10
    // ticks, roughly 160 ms.
    const double target = m_selected ? 1.0 : 0.0;
    const double step = 16.0 / 160.0;  // the change takes 160 ms
    m_look = m_look < target ? std::min(target, m_look + step) : std::max(target, m_look - step);
    // On reaching the target, or once the card is hidden, the look snaps to the target and the
    // timer stops, so hidden cards do not keep ticking.
    if (m_look == target || !isVisible()) {
        m_look = target;
        killTimer(m_timer);
        m_timer = 0;
    }
    update();
}

void StudioPresetCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor fill = QColor(0xFF121821u);
    QColor tint = m_option.color;
    tint.setAlphaF(0.14 * m_look);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 14, 14);
    p.setBrush(tint);
    p.drawRoundedRect(box, 14, 14);
    QColor outline = m_look > 0 ? withAlpha(m_option.color, 0.75 * m_look) : QColor(255, 255, 255, 22);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_look > 0 ? outline : QColor(255, 255, 255, 22), m_look > 0 ? 1.4 : 1.0));
    p.drawRoundedRect(box, 14, 14);

    // A 28 px icon tile inset 10 px from the top-left corner. The 18 px icon fills it after a 5 px
    // inset on each side.
    const QRectF tile(box.left() + 10, box.top() + 10, 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(m_option.color, 0.18));
    p.drawRoundedRect(tile, 8, 8);
    studioIcon(m_option.icon, m_option.color, 18).paint(&p, tile.adjusted(5, 5, -5, -5).toRect());
    // The check follows m_selected, not m_look, so it appears and disappears at once while the
    // tint fades.
    if (m_selected) quilloIcon(QuilloIcon::check, m_option.color, 18).paint(&p, QRect(int(box.right()) - 26, int(box.top()) + 10, 18, 18));

}

// Labels are pinned to the bottom with 11 px side margins. A 100×90 card puts the name at y 48 and
// the category at y 67, both 78 px wide.
void StudioPresetCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const int w = width() - 22;
    m_name->setGeometry(11, height() - 42, w, 18);
    m_category->setGeometry(11, height() - 23, w, 14);
}

// Cards go into four columns: index 5 lands at row 1, column 1, and eight options fill two rows.
// Each card reports its own index, and the grid does not select on tap; the owner calls
// setSelected.
StudioPresetGrid::StudioPresetGrid(const std::vector<StudioPresetOption>& options, std::function<void(int)> onSelect,
                                   QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    for (std::size_t i = 0; i < options.size(); ++i) {
        auto* card = new StudioPresetCard(options[i], this);
        const int index = static_cast<int>(i);
        connect(card, &StudioTapFrame::tapped, this, guarded(kPrefix, [onSelect, index] { onSelect(index); }));
        grid->addWidget(card, index / 4, index % 4);
        m_cards.push_back(card);
    }
    // Runs once all names are known, since distinctWords compares the whole set.
    keepDistinctWords();
}

void StudioPresetGrid::setOptions(const std::vector<StudioPresetOption>& options)
{
    // Updates only the cards that exist, up to the smaller of the two counts. Extra options are
    // ignored and no cards are added or removed.
    for (std::size_t i = 0; i < m_cards.size() && i < options.size(); ++i) m_cards[i]->setOption(options[i]);
    keepDistinctWords();
}

// Collects every card's current name and hands the whole list to distinctWords. The words are
// recomputed for all cards whenever any name may have changed.
void StudioPresetGrid::keepDistinctWords()
{
    QStringList names;
    for (const StudioPresetCard* card : m_cards) names.append(card->option().name);
    const QList<QList<TextSpan>> words = distinctWords(names);
    // value() returns an empty span list when distinctWords gives fewer entries than there are
    // cards.
    for (std::size_t i = 0; i < m_cards.size(); ++i) m_cards[i]->setNameWords(words.value(qsizetype(i)));
}

void StudioPresetGrid::setSelected(int index)
{
    // Exactly the card at index is selected. An index outside the cards, such as -1, deselects
    // every card.
    for (std::size_t i = 0; i < m_cards.size(); ++i) m_cards[i]->setSelected(static_cast<int>(i) == index);
}

// --- Signal chain ---------------------------------------------------------------

SignalChainStrip::SignalChainStrip(const std::vector<StudioModule>& modules, std::function<void(const QString&)> onToggle,
                                   QWidget* parent)
    : QWidget(parent)
{
    // The column holds rows and connectors alternately: n modules give 2n−1 items. m_rows, m_icons
    // and m_pills are parallel vectors indexed by module position.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const StudioModule& m = modules[i];
        auto* row = new StudioTapFrame(this);
        row->setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(12);
        auto* tile = iconTile(m.icon, studioModuleColor(m), 34, row);
        line->addWidget(tile);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(text(m.label, 13, 800, Qt::white, row, 1));
        texts->addWidget(elided(m.subtitle, 11, 400, kGrey, row));
        line->addLayout(texts, 1);
        auto* pill = new QLabel(row);
        pill->setAlignment(Qt::AlignCenter);
        pill->setFixedSize(44, 22);
        line->addWidget(pill);
        const QString id = m.id;
        // A tap anywhere on the row sends the module id, not its index. The strip does not flip
        // its own ON/OFF; the new state arrives through setModules.
        connect(row, &StudioTapFrame::tapped, this, guarded(kPrefix, [onToggle, id] { onToggle(id); }));
        m_column->addWidget(row);
        m_rows.push_back(row);
        m_icons.push_back(tile);
        m_pills.push_back(pill);
        // A connector follows every row except the last.
        if (i + 1 < modules.size()) {
            auto* connector = new QLabel(this);
            // The object name lets below() tell connectors apart from rows in the layout.
            connector->setObjectName(QStringLiteral("chainConnector"));
            connector->setFixedHeight(26);
            connector->setAlignment(Qt::AlignCenter);
            // A 16×26 logical pixmap at ratio 2, holding a faint downward arrow whose head ends at
            // y 23.
            QPixmap arrow(2 * 16, 2 * 26);
            arrow.setDevicePixelRatio(2.0);
            arrow.fill(Qt::transparent);
            QPainter p(&arrow);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(255, 255, 255, 60), 1.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 2), QPointF(8, 22));
            p.drawLine(QPointF(4, 18), QPointF(8, 23));
            p.drawLine(QPointF(12, 18), QPointF(8, 23));
            p.end();
            connector->setPixmap(arrow);
            m_column->addWidget(connector);
        }
    }
    // The constructor only builds the rows; the first colours, tiles and pills come from this
    // call.
    setModules(modules);
}

void SignalChainStrip::setModules(const std::vector<StudioModule>& modules)
{
    // Modules are matched to rows by position, not by id. Modules beyond the rows built at
    // construction are ignored.
    for (std::size_t i = 0; i < modules.size() && i < m_rows.size(); ++i) {
        const StudioModule& m = modules[i];
        const QColor c = studioModuleColor(m);
        // An enabled row is outlined in its module colour at 35%; a disabled row gets a faint
        // white outline.
        styleFrame(m_rows[i], QStringLiteral("chainRow"), m.enabled ? withAlpha(c, 0.35) : QColor(255, 255, 255, 20));
        setTile(m_icons[i], m.icon, c);
        m_pills[i]->setText(m.enabled ? QStringLiteral("ON") : QStringLiteral("OFF"));
        // The pill uses the module colour when ON and grey when OFF, with 12% fill and 50% border
        // of that colour.
        const QColor pillColour = m.enabled ? c : kGrey;
        m_pills[i]->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 11px;"
                                                 " font-size: 11px; font-weight: 800;")
                                      .arg(rgba(pillColour), rgba(withAlpha(pillColour, 0.12)),
                                           rgba(withAlpha(pillColour, 0.5))));
    }
}

// Returns the connector directly under a row. For row 0 (layout item 0) that is item 1; the last
// row has nothing after it and gets nullptr. row must be a valid row index, because at() throws
// otherwise.
QWidget* SignalChainStrip::below(int row) const
{
    const int at = m_column->indexOf(m_rows.at(static_cast<std::size_t>(row))) + 1;
    if (at >= m_column->count()) return nullptr;
    QWidget* next = m_column->itemAt(at)->widget();
    return next && next->objectName() == QLatin1String("chainConnector") ? next : nullptr;
}

// --- Amp and cab -------------------------------------------------------------------

AmpCabSpotlight::AmpCabSpotlight(std::function<void()> onTap, QWidget* parent) : QWidget(parent)
{
    // Two cards built by the same lambda, both calling the same onTap. Their name labels are
    // returned through the pointer argument into m_ampText and m_cabText.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const auto card = [&](const QString& title, StudioSymbol icon, ElidedLabel** textLabel) {
        auto* c = new StudioTapFrame(this);
        c->setCursor(Qt::PointingHandCursor);
        styleFrame(c, QStringLiteral("spotlight"), QColor(255, 255, 255, 22));
        auto* row = new QHBoxLayout(c);
        row->setContentsMargins(12, 12, 14, 12);
        row->setSpacing(14);
        // The tile is always orange; unlike the chain rows, it does not follow a module colour.
        row->addWidget(iconTile(icon, kOrange, 58, c));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(text(title, 11, 800, kGrey, c, 2));
        *textLabel = elided(QString(), 18, 800, Qt::white, c);
        texts->addWidget(*textLabel);
        row->addLayout(texts, 1);
        auto* chevron = new QLabel(c);
        chevron->setPixmap(quilloIcon(QuilloIcon::chevronRight, kGrey, 20).pixmap(20, 20));
        chevron->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        row->addWidget(chevron);
        connect(c, &StudioTapFrame::tapped, this, guarded(kPrefix, [onTap] { onTap(); }));
        column->addWidget(c);
        return c;
    };
    m_amp = card(QStringLiteral("AMP"), StudioSymbol::eqBars, &m_ampText);
    m_cab = card(QStringLiteral("CAB"), StudioSymbol::speakers, &m_cabText);
}

// Both texts are replaced together; an empty string leaves that card's name blank.
void AmpCabSpotlight::setTexts(const QString& amp, const QString& cab)
{
    m_ampText->setFullText(amp);
    m_cabText->setFullText(cab);
}

QString AmpCabSpotlight::cabText() const { return m_cabText->text(); }

// --- Knobs ----------------------------------------------------------------------------

StudioKnob::StudioKnob(double position, std::function<void(double)> onChange, QWidget* parent)
    : QWidget(parent), m_position(std::clamp(position, 0.0, 1.0)), m_onChange(std::move(onChange))
{
    setFixedSize(kSize, kSize);
    setCursor(Qt::SizeVerCursor);
}

void StudioKnob::setPosition(double position)
{
    m_position = std::clamp(position, 0.0, 1.0);
    // m_drawn is the position last painted, set in paintEvent. Setting the same value again does
    // not schedule a repaint.
    if (m_position != m_drawn) update();  // redrawn only when it moved
}

// 120 px of vertical drag spans the whole range, and dragging up raises the value. From 0.5, a 30
// px drag up (dy −30) gives 0.75; results are clamped to 0..1.
double StudioKnob::dragged(double position, double dy) { return std::clamp(position - dy / 120.0, 0.0, 1.0); }

// The angle runs from 135° (lower left) through 270° to 405°, which is 45° (lower right). On a
// y-down surface, position 0.5 gives 270°, straight up. The pointer is 55% of the arc radius,
// which is half the width minus 4.
QPointF StudioKnob::pointerEnd(const QRectF& dial, double position)
{
    const double r = dial.width() / 2.0 - 4.0;
    const double theta = (135.0 + std::clamp(position, 0.0, 1.0) * 270.0) * std::numbers::pi / 180.0;
    // Clockwise from the positive x axis on a y-down surface.
    return dial.center() + QPointF(0.55 * r * std::cos(theta), 0.55 * r * std::sin(theta));
}

// Rounded percentage for the label: 0.456 shows as 46.
QString StudioKnob::shown(double position) { return QString::number(static_cast<int>(std::lround(position * 100.0))); }

void StudioKnob::paintEvent(QPaintEvent*)
{
    // m_drawn records what was painted, which lets setPosition skip redundant repaints.
    ++m_paints;
    m_drawn = m_position;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF dial(0, 0, kSize, kSize);
    const double r = dial.width() / 2.0 - 4.0;
    const QRectF circle(dial.center().x() - r, dial.center().y() - r, 2 * r, 2 * r);
    // Qt counts angles counter-clockwise from 3 o'clock: 135° clockwise is -135°.
    p.setPen(QPen(QColor(255, 255, 255, 20), 4, Qt::SolidLine, Qt::RoundCap));
    // The faint track spans the full 270°. The orange arc starts at the same angle with a span
    // scaled by position: 0.5 gives −2160 sixteenths, i.e. 135°.
    p.drawArc(circle, -135 * 16, -270 * 16);
    p.setPen(QPen(kOrange, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(circle, -135 * 16, static_cast<int>(std::lround(-m_position * 270.0 * 16.0)));
    p.setPen(QPen(kWhite, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(dial.center(), pointerEnd(dial, m_position));
    QFont f = font();
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // Lowering the top edge 14 px moves the centred number 7 px below the dial centre, clear of
    // the pointer hub.
    p.drawText(dial.adjusted(0, 14, 0, 0), Qt::AlignHCenter | Qt::AlignVCenter, shown(m_position));
}

void StudioKnob::mousePressEvent(QMouseEvent* event)
{
    // Only the left button starts a drag, but the press y is recorded for any button.
    m_dragging = event->button() == Qt::LeftButton;
    m_lastY = event->position().y();
    event->accept();
}

void StudioKnob::mouseMoveEvent(QMouseEvent* event)
{
    // Each move uses the distance since the previous move, not since the press. After overshooting
    // an end, reversing direction responds immediately.
    if (!m_dragging) return;
    const double y = event->position().y();
    const double dy = y - m_lastY;
    m_lastY = y;
    setPosition(dragged(m_position, dy));
    // The callback runs through runGuarded with the shared prefix.
    runGuarded(kPrefix, [&] { m_onChange(m_position); });  // every update, also at an end
}

void StudioKnob::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    event->accept();
}

// One cell per label and value pair, each holding a knob and its caption. The cells are positioned
// by place(), not by a layout.
QuickControlsPanel::QuickControlsPanel(StudioKnobValues values, std::function<void(const QString&, double)> onChange,
                                       QWidget* parent)
    : QWidget(parent), m_values(std::move(values)), m_onChange(std::move(onChange))
{
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        auto* cell = new QWidget(this);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        const QString label = m_values[i].first;
        // The lambda captures index and label. It stores the new position in m_values before
        // forwarding it, so the panel's copy tracks the knob.
        auto* knob = new StudioKnob(m_values[i].second, [this, i, label](double position) {
            m_values[i].second = position;
            m_onChange(label, position);
        }, cell);
        column->addWidget(knob, 0, Qt::AlignHCenter);
        column->addWidget(text(label, 11, 800, kGrey, cell, 1), 0, Qt::AlignHCenter);
        m_cells.push_back(cell);
        m_knobs.push_back(knob);
    }
    place();
}

// Returns the first knob whose label matches, or nullptr when no label matches.
StudioKnob* QuickControlsPanel::knob(const QString& label) const
{
    for (qsizetype i = 0; i < m_values.size(); ++i)
        if (m_values[i].first == label) return m_knobs.at(static_cast<std::size_t>(i));
    return nullptr;
}

void QuickControlsPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Lays out three columns with 12 px gaps, using a width of at least 180. A width of 360 gives
// cells (360−24)/3 = 112 wide, with the third column at x 248. Each cell is the knob size plus 22
// px for the caption.
void QuickControlsPanel::place()
{
    const int w = std::max(3 * 60, width());
    const int cellWidth = (w - 24) / 3;
    const int cellHeight = StudioKnob::kSize + 22;
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        const int row = static_cast<int>(i) / 3, col = static_cast<int>(i) % 3;
        m_cells[i]->setGeometry(col * (cellWidth + 12), row * (cellHeight + 12), cellWidth, cellHeight);
    }
    // Rounds up to whole rows: 6 knobs make 2 rows and 7 make 3. With no knobs the minimum height
    // is 0.
    const int rows = static_cast<int>((m_cells.size() + 2) / 3);
    setMinimumHeight(rows * cellHeight + std::max(0, rows - 1) * 12);
}

// --- Module tile and action bar ---------------------------------------------------------

ModuleTile::ModuleTile(const StudioModule& module, std::function<void(const QString&)> onToggle, QWidget* parent)
    : QFrame(parent), m_id(module.id)
{
    // Laid out like a chain row, but toggled only through the switch; the rest of the tile does
    // not react to taps. The switch colour is fixed at construction by the accent flag.
    styleFrame(this, QStringLiteral("moduleTile"), QColor(255, 255, 255, 20));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    m_icon = iconTile(module.icon, studioModuleColor(module), 36, this);
    row->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(text(module.label, 13, 800, Qt::white, this, 1));
    texts->addWidget(elided(module.subtitle, 11, 400, kGrey, this));
    row->addLayout(texts, 1);
    m_switch = new QuilloSwitch(module.accent ? kOrange : kTeal, this);
    row->addWidget(m_switch);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(quilloIcon(QuilloIcon::chevronRight, kGrey, 18).pixmap(18, 18));
    chevron->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    row->addWidget(chevron);
    const QString id = module.id;
    // onToggle receives the module id. The tile does not keep its own state; setModule brings the
    // switch back in line.
    connect(m_switch, &QuilloSwitch::clicked, this, guarded(kPrefix, [onToggle, id] { onToggle(id); }));
    setModule(module);
}

void ModuleTile::setModule(const StudioModule& module)
{
    // Sets the switch from the model and recolours the icon. The label and subtitle keep their
    // construction text.
    m_switch->setChecked(module.enabled);
    setTile(m_icon, module.icon, studioModuleColor(module));
}

StudioActionBar::StudioActionBar(std::function<void()> onEdit, std::function<void()> onPlay, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("studioActionBar"));
    // Without WA_StyledBackground a plain QWidget does not paint its stylesheet background. The
    // object name keeps the rule off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#studioActionBar { background: #10141B; border-top: 1px solid #1E2633; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    m_edit = new QToolButton(this);
    m_edit->setText(QStringLiteral("EDIT"));
    m_edit->setIcon(quilloIcon(QuilloIcon::tuningSliders, Qt::white, 20));
    m_edit->setIconSize(QSize(20, 20));
    m_edit->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_edit->setFixedSize(68, 48);
    m_edit->setFocusPolicy(Qt::NoFocus);
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setStyleSheet(QStringLiteral("QToolButton { color: white; background: #151A22; border: 1px solid #2A3140;"
                                         " border-radius: 12px; font-size: 11px; font-weight: 800; }"));
    row->addWidget(m_edit);
    m_play = new StudioTapFrame(this);
    m_play->setFixedHeight(48);
    m_play->setCursor(Qt::PointingHandCursor);
    auto* inside = new QHBoxLayout(m_play);
    inside->setContentsMargins(16, 0, 16, 0);
    inside->setSpacing(10);
    // Stretches on both sides centre the icon and text inside the play switch.
    inside->addStretch(1);
    m_playIcon = new QLabel(m_play);
    m_playIcon->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    inside->addWidget(m_playIcon);
    m_playText = text(QString(), 15, 800, Qt::white, m_play, 2);
    inside->addWidget(m_playText);
    inside->addStretch(1);
    row->addWidget(m_play, 1);
    connect(m_edit, &QToolButton::clicked, this, guarded(kPrefix, [onEdit] { onEdit(); }));
    connect(m_play, &StudioTapFrame::tapped, this, guarded(kPrefix, [onPlay] { onPlay(); }));
    // The bar starts in its playing look until the owner calls setPlaying.
    setPlaying(true);
}

void StudioActionBar::setPlaying(bool playing)
{
    // The text names the action a tap would take: PAUSE while playing, PLAY while stopped.
    m_playText->setText(playing ? QStringLiteral("PAUSE") : QStringLiteral("PLAY"));
    // A pause symbol (two bars) or a play triangle.
    const int s = 20;
    // The icon is 20 logical pixels, drawn at ratio 2 like the other painted icons.
    QPixmap pixmap(2 * s, 2 * s);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(playing ? kOrange : QColor(Qt::white));
    if (playing) {
        p.drawRoundedRect(QRectF(4, 3, 4.5, 14), 1.5, 1.5);
        p.drawRoundedRect(QRectF(11.5, 3, 4.5, 14), 1.5, 1.5);
    } else {
        QPainterPath t;
        t.moveTo(5, 3);
        t.lineTo(17, 10);
        t.lineTo(5, 17);
        t.closeSubpath();
        p.drawPath(t);
    }
    p.end();
    m_playIcon->setPixmap(pixmap);
    // The frame is restyled on every call: an orange outline and 14% orange fill while playing,
    // and dark grey otherwise, with a 12 px radius.
    styleFrame(m_play, QStringLiteral("playSwitch"), playing ? kOrange : QColor(0xFF2A3140u),
               playing ? withAlpha(kOrange, 0.14) : QColor(0xFF151A22u), 1.0, 12);
    m_playText->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 800; letter-spacing: 2px;"
                                             " background: transparent; border: none;")
                                  .arg(playing ? QStringLiteral("#FF6A2B") : QStringLiteral("#FFFFFF")));
}

// Returns the label's current text, PAUSE or PLAY.
QString StudioActionBar::playText() const { return m_playText->text(); }

}  // namespace quillo::app
