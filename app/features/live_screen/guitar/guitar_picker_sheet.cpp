/*
 * Builds the guitar picker shown in a bottom sheet: a gallery of every catalogue model and a
 * detail column for the model in the settings. On a wide sheet the gallery is a grid beside the
 * detail; otherwise it is a horizontal scrolling strip above it. Every tap goes to
 * GuitarPickerController. Its changed() signal either calls refresh(), which updates the existing
 * widgets from the settings, or rebuild(), which recreates the whole body when the computed Layout
 * differs from the stored one. The Layout is also checked again on resize, on show, on a resize of
 * the parent and when the own-guitar photo changes.
 */
#include "features/live_screen/guitar/guitar_picker_sheet.h"

#include "design_system/bottom_sheet.h"
#include "design_system/number_format.h"
#include "design_system/plain_label.h"
#include "design_system/quillo_icons.h"
#include "design_system/quillo_switch.h"
#include "design_system/quillo_theme.h"
#include "design_system/slider_wheel_guard.h"
#include "design_system/snack_bar.h"
#include "features/live_screen/guitar/guitar_art.h"
#include "features/rig/my_guitar_photo.h"
#include "shared/event_guard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillo::app {
namespace {

// Tag handed to guarded() with every slot the sheet connects.
constexpr const char* kPrefix = "QUILLO DEBUG:";
// The same amber as the pickup glow. It is used for accents, selected buttons and the chosen
// card's ring.
const QColor kAmber = QColor::fromRgba(PickupGlowGeometry::kAmber);
constexpr int kMargin = 16;
constexpr int kGap = 16;
constexpr int kTileMaxWidth = 260;
// Tile width over height: a 260-wide tile is lround(260 / 1.45) = 179 tall.
constexpr double kTileRatio = 1.45;
constexpr int kTileGap = 12;
constexpr int kStripCardWidth = 190;
constexpr int kStripGap = 10;
// Caps the detail picture's height. The picture's width is this times the look's aspect ratio,
// unless the column is narrower.
constexpr int kDetailArtMaxHeight = 210;

// Labels wrap unless told otherwise. Single-line headings and values pass false.
QLabel* label(const QString& text, const QString& style, QWidget* parent, bool wrap = true)
{
    auto* l = plainLabel(text, style, parent);
    l->setWordWrap(wrap);
    return l;
}

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    return label(text, QStringLiteral("color: #F5F6F8; font-size: 13px; font-weight: 700; letter-spacing: 1px;"),
                 parent);
}

QString bodyStyle(const char* colour = "#D5DAE3", int size = 13)
{
    return QStringLiteral("color: %1; font-size: %2px;").arg(QLatin1String(colour)).arg(size);
}

QPushButton* outlinedButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                                    " border-radius: 10px; padding: 10px 16px; font-size: 13px; font-weight: 700; }"
                                    "QPushButton:pressed { background: rgba(224, 178, 82, 40); }")
                         .arg(kAmber.name()));
    return b;
}

// The style is scoped to the frame's object name, so the QLabels inside, which are QFrames too, do
// not take its background and border.
QFrame* panel(QWidget* parent, const QString& name, const QString& style)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { %2 }").arg(name, style));
    return frame;
}

// The information sheet of one guitar, top to bottom.
// `width`: the panel's own, so the wrapped texts beside the grey labels know theirs.
QWidget* fichaPanel(const QuilloTamiroFicha& ficha, int width, QWidget* parent)
{
    QFrame* frame = panel(parent, QStringLiteral("fichaPanel"),
                          QStringLiteral("background: #151A22; border: 1px solid #2A3140; border-radius: 12px;"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    column->addWidget(sectionTitle(QStringLiteral("FICHA DO VIOLÃO"), frame));
    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(10);
    rows->setVerticalSpacing(4);
    rows->setColumnMinimumWidth(0, 130);
    rows->setColumnStretch(1, 1);
    int row = 0;
    for (const QuilloSpecRow& spec : ficha.specRows) {
        QLabel* name = label(spec.label, bodyStyle("#8D96A6", 12), frame);
        name->setFixedWidth(130);
        rows->addWidget(name, row, 0, Qt::AlignTop);
        QLabel* text = label(spec.text, bodyStyle("#E6E9EF", 12), frame);
        // The panel width minus both 14 px margins, the 130 px label column and the 10 px gap. A
        // 400-wide panel leaves 400 - 28 - 130 - 10 = 232, and the result never goes below 60.
        text->setFixedWidth(std::max(60, width - 2 * 14 - 130 - 10));
        rows->addWidget(text, row, 1);
        ++row;
    }
    column->addLayout(rows);
    column->addWidget(label(QStringLiteral("CARÁTER: ") + ficha.character, bodyStyle(), frame));
    column->addWidget(label(QStringLiteral("CAPTAÇÃO SUGERIDA: ") + ficha.suggestedPickup,
                            QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(kAmber.name()), frame));
    // Body modes, listening checks and A/B steps each add a titled section only when they have
    // entries. The italic note at the end is always added, even when it is empty.
    if (!ficha.bodyModes.empty()) {
        column->addSpacing(4);
        column->addWidget(sectionTitle(QStringLiteral("MODOS DO CORPO NO MODELO"), frame));
        for (const QuilloBodyMode& mode : ficha.bodyModes)
            column->addWidget(label(mode.name + QStringLiteral(": ") + mode.value + QStringLiteral("  (") + mode.source +
                                        QStringLiteral(")"),
                                    bodyStyle("#D5DAE3", 12), frame));
    }
    if (!ficha.listeningChecks.isEmpty()) {
        column->addSpacing(4);
        column->addWidget(sectionTitle(QStringLiteral("FICHA DE AUDIÇÃO: O QUE RECONHECER"), frame));
        for (const QString& check : ficha.listeningChecks)
            column->addWidget(label(QStringLiteral("• ") + check, bodyStyle("#D5DAE3", 12), frame));
    }
    if (!ficha.abSteps.isEmpty()) {
        column->addSpacing(4);
        column->addWidget(sectionTitle(QStringLiteral("TESTE A/B COM O SEU VIOLÃO (PIEZO DE FÁBRICA)"), frame));
        // Steps are numbered from 1 in their stored order.
        for (int i = 0; i < ficha.abSteps.size(); ++i)
            column->addWidget(label(QString::number(i + 1) + QStringLiteral(". ") + ficha.abSteps[i],
                                    bodyStyle("#D5DAE3", 12), frame));
    }
    column->addSpacing(4);
    column->addWidget(label(ficha.note, QStringLiteral("color: #8D96A6; font-size: 11px; font-style: italic;"), frame));
    return frame;
}

}  // namespace

// --- Gallery card ------------------------------------------------------------------

GuitarGalleryCard::GuitarGalleryCard(int model, QWidget* parent) : QAbstractButton(parent), m_model(model)
{
    // The id in the object name lets each card be found by model.
    setObjectName(QStringLiteral("guitarCard%1").arg(model));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void GuitarGalleryCard::setChosen(bool chosen, std::optional<int> position)
{
    // Skips the repaint when nothing changed, since refresh() calls this for every card after
    // every edit.
    if (chosen == m_chosen && position == m_position) return;
    m_chosen = chosen;
    m_position = position;
    update();
}

void GuitarGalleryCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (m_chosen) {
        // The amber glow around the chosen card.
        for (int i = 3; i >= 1; --i) {
            QColor halo = kAmber;
            // From outer to inner the pens are 6, 4 and 2 wide with alpha 0.1, 0.2 and 0.3, so the
            // glow fades outward. The 4 px inset of the frame leaves room for the widest pen's
            // outer 3 px.
            halo.setAlphaF(0.10f * static_cast<float>(4 - i));
            painter.setPen(QPen(halo, 2.0 * i));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(frame, 12, 12);
        }
    }
    // The card is filled after the halo, so the fill covers the inner half of the halo strokes.
    painter.setBrush(QColor(0xFF1B2029u));
    painter.setPen(m_chosen ? QPen(kAmber, 3) : QPen(QColor(0xFF2A3140u), 1));
    painter.drawRoundedRect(frame, 12, 12);

    const QRectF inner = frame.adjusted(8, 8, -8, -8);
    const double textHeight = 34;
    // The art takes the inner area above a 34 px text band and a 4 px gap. Only the chosen card is
    // given a position by refresh(), so only it shows lit pickups.
    QuilloGuitarArt::paintArt(painter, QRectF(inner.left(), inner.top(), inner.width(), inner.height() - textHeight - 4),
                              m_model, m_position);
    const QuilloGuitarLook& look = GuitarCatalogue::lookOf(m_model);
    QFont name = font();
    name.setPixelSize(13);
    name.setBold(true);
    painter.setFont(name);
    painter.setPen(m_chosen ? kAmber : QColor(0xFFF5F6F8u));
    // The name sits in the top 18 px of the text band and the description in the bottom 16 px.
    // Both are elided to the inner width.
    const QRectF nameBox(inner.left(), inner.bottom() - textHeight, inner.width(), 18);
    painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(name).elidedText(look.shortName, Qt::ElideRight, static_cast<int>(nameBox.width())));
    QFont small = font();
    small.setPixelSize(11);
    painter.setFont(small);
    painter.setPen(QColor(0xFF9AA3B2u));
    const QRectF descriptionBox(inner.left(), inner.bottom() - 16, inner.width(), 16);
    painter.drawText(descriptionBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(small).elidedText(look.description, Qt::ElideRight,
                                                    static_cast<int>(descriptionBox.width())));
}

// --- Position button ------------------------------------------------------------------

GuitarPositionButton::GuitarPositionButton(int number, const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_number(number)
{
    setText(label);
    setObjectName(QStringLiteral("guitarPosition%1").arg(number));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Tall enough for the two lines that paintEvent allows.
    setMinimumHeight(56);
    // The horizontal policy is Ignored, so the grid's equal column stretch decides the width and a
    // long label cannot widen its column.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void GuitarPositionButton::setSelected(bool selected)
{
    // Repaints only when the state changes, since refresh() sets every button after each edit.
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void GuitarPositionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_selected ? kAmber : QColor(0xFF1B2029u));
    painter.setPen(m_selected ? QPen(kAmber, 1) : QPen(QColor(0xFF3A4250u), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QFont f = font();
    f.setPixelSize(13);
    f.setBold(true);
    painter.setFont(f);
    painter.setPen(m_selected ? QColor(0xFF101318u) : QColor(0xFFF5F6F8u));
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WordWrap);
    // At most two lines: a label that would need a third is cut with an ellipsis.
    const QRectF box = QRectF(rect()).adjusted(8, 4, -8, -4);
    const QFontMetrics metrics(f);
    QString shown = text();
    const auto lines = [&](const QString& t) {
        // Line count is the wrapped bounding height divided by the line spacing, using integer
        // division.
        return metrics.boundingRect(box.toRect(), Qt::TextWordWrap | Qt::AlignCenter, t).height() / metrics.lineSpacing();
    };
    // A label that needs more than two lines is elided to 1.8 box widths on one line. The
    // word-wrapped drawText then splits it over at most about two lines.
    if (lines(shown) > 2) shown = metrics.elidedText(shown, Qt::ElideRight, static_cast<int>(box.width() * 1.8));
    painter.drawText(box, shown, option);
}

// --- Knob ---------------------------------------------------------------------------

GuitarKnobControl::GuitarKnobControl(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->addWidget(sectionTitle(title, this));
    top->addStretch(1);
    // The value readout does not wrap, so it stays on the title's line.
    m_value = label({}, QStringLiteral("color: %1; font-size: 22px; font-weight: 700;").arg(kAmber.name()), this, false);
    top->addWidget(m_value);
    column->addLayout(top);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_minus = makeRoundIconButton(QuilloIcon::minus, this);
    m_plus = makeRoundIconButton(QuilloIcon::plus, this);
    guardSliderWheels();  // a wheel over it unclicked scrolls the page instead
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, 20);  // 0 to 10 in halves
    m_slider->setFocusPolicy(Qt::ClickFocus);
    row->addWidget(m_minus);
    row->addWidget(m_slider, 1);
    row->addWidget(m_plus);
    column->addLayout(row);
    connect(m_minus, &QToolButton::clicked, this, [this] { emit stepped(-1); });
    connect(m_plus, &QToolButton::clicked, this, [this] { emit stepped(+1); });
    // Slider steps 0 to 20 become 0.0 to 10.0: step 15 emits slid(7.5).
    connect(m_slider, &QSlider::valueChanged, this, [this](int step) { emit slid(step / 2.0); });
}

void GuitarKnobControl::setValue(double value)
{
    m_value->setText(formatFixed(value, 1));
    // The blocker stops the slider from emitting while it follows the stored value, so this update
    // does not send slid() back to the controller.
    const QSignalBlocker block(m_slider);
    // A stored 7.5 puts the slider on step 15.
    m_slider->setValue(static_cast<int>(std::lround(value * 2)));
    m_slider->setToolTip(formatFixed(value, 1));
}

// --- The sheet ------------------------------------------------------------------------

GuitarPickerSheet::GuitarPickerSheet(QuilloGuitarSettings& settings, std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent), m_controller(new GuitarPickerController(settings, std::move(onChanged), this))
{
    setObjectName(QStringLiteral("guitarPicker"));
    m_column = new QVBoxLayout(this);
    // No top margin, so the header starts at the sheet's top edge.
    m_column->setContentsMargins(kMargin, 0, kMargin, 24);
    m_column->setSpacing(12);

    // Header: bolt, title and subtitle, close.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* bolt = new QLabel(this);
    bolt->setPixmap(quilloIcon(QuilloIcon::lightning, kAmber, 24).pixmap(24, 24));
    header->addWidget(bolt);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label(QStringLiteral("VIOLÃO"), QStringLiteral("color: #F5F6F8; font-size: 20px; font-weight: 700;"),
                            this, false));
    titles->addWidget(label(QStringLiteral("fica salva neste preset"), bodyStyle("#9AA3B2", 12), this, false));
    header->addLayout(titles);
    header->addStretch(1);
    m_close = new QToolButton(this);
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(QStringLiteral("Fechar"));
    m_close->setFixedSize(40, 40);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setStyleSheet(QStringLiteral("QToolButton { color: #F5F6F8; font-size: 18px; border: none;"
                                          " border-radius: 20px; background: #1B2029; }"));
    header->addWidget(m_close);
    m_column->addLayout(header);
    connect(m_close, &QToolButton::clicked, this, guarded(kPrefix, [this] {
                // Walks up the parent chain to the nearest BottomSheet and dismisses it. Nothing
                // happens if no BottomSheet is found.
                for (QWidget* w = parentWidget(); w; w = w->parentWidget())
                    if (auto* sheet = qobject_cast<BottomSheet*>(w)) {
                        sheet->dismiss();
                        return;
                    }
            }));

    connect(m_controller, &GuitarPickerController::changed, this, [this] {
        // A new model can change the Layout through its id and its option count, which sets the
        // buttons per row. In that case the whole body is rebuilt; otherwise only the values are
        // updated.
        if (layoutFor(availableWidth()) != m_layout)
            rebuild();
        else
            refresh();
    });
    // The photo's presence is part of the Layout, so a new or removed photo rebuilds the
    // own-guitar buttons.
    connect(&QuilloMyGuitarPhoto::instance(), &QuilloMyGuitarPhoto::fileChanged, this, [this] { relayoutIfNeeded(); });
    // Called before the first rebuild(), which reads QuilloMyGuitarPhoto::file() through
    // layoutFor().
    QuilloMyGuitarPhoto::ensureLoaded();
    rebuild();
}

// Gathers every width-dependent choice, plus the model id and whether a photo exists. Two equal
// Layouts mean the current body still fits. For example, width 1000 gives inner 968, a wide
// layout, a gallery of 420, a detail of 968 - 420 - 16 = 532, 3 buttons per row and knobs side by
// side. Width 600 gives a strip 150 high and a detail of 568.
GuitarPickerSheet::Layout GuitarPickerSheet::layoutFor(int width) const
{
    Layout l;
    const int inner = std::max(0, width - 2 * kMargin);
    l.wide = GuitarPickerController::galleryBeside(width);
    l.galleryWidth = l.wide ? GuitarPickerController::galleryGridWidth(width) : inner;
    l.stripHeight = l.wide ? 0 : GuitarPickerController::stripHeight(width);
    l.detailWidth = l.wide ? std::max(0, inner - l.galleryWidth - kGap) : inner;
    // model() falls back to model 0 for an unknown id, so the entry is always a catalogue id.
    l.entry = m_controller->model().id;
    l.perRow = GuitarPickerController::positionButtonsPerRow(l.detailWidth, m_controller->optionCount());
    l.knobsSideBySide = GuitarPickerController::knobsSideBySide(l.detailWidth);
    l.hasPhoto = QuilloMyGuitarPhoto::file().has_value();
    return l;
}

int GuitarPickerSheet::availableWidth() const
{
    // Inside a scroll area the sheet is never narrower than its widest row,
    // so the area's own width decides the layout.
    return parentWidget() ? parentWidget()->width() : width();
}

void GuitarPickerSheet::relayoutIfNeeded()
{
    if (layoutFor(availableWidth()) != m_layout) rebuild();
}

void GuitarPickerSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayoutIfNeeded();
}

void GuitarPickerSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The sheet keeps at least its widest row's width, so a narrower parent need not resize it.
    // Filtering the parent's own resizes catches those changes.
    if (parentWidget()) parentWidget()->installEventFilter(this);
    relayoutIfNeeded();
}

bool GuitarPickerSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayoutIfNeeded();
    // The event still goes on to the base filter.
    return QWidget::eventFilter(watched, event);
}

void GuitarPickerSheet::rebuild()
{
    // Stored first, because buildGallery(), buildDetail() and the detail builders all read
    // m_layout.
    m_layout = layoutFor(availableWidth());
    if (m_body) {
        // The old widgets may be in the middle of the tap that led here.
        m_body->hide();
        m_body->deleteLater();
    }
    // Every pointer into the old body is cleared. Each detail builder fills only the widgets its
    // model uses, and refresh() skips the null ones.
    m_cards.clear();
    m_positions.clear();
    m_detailArt = nullptr;
    m_optionDescription = nullptr;
    m_volume = m_tone = nullptr;
    m_inputPanel = nullptr;
    m_inputSwitch = nullptr;
    m_inputText = nullptr;
    m_pickPhoto = m_resetPhoto = nullptr;

    m_body = new QWidget(this);
    // Mirrors whether the gallery is the grid or the strip.
    m_gridGallery = m_layout.wide;
    QBoxLayout* body = m_layout.wide ? static_cast<QBoxLayout*>(new QHBoxLayout(m_body))
                                     : static_cast<QBoxLayout*>(new QVBoxLayout(m_body));
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(kGap);
    m_gallery = buildGallery();
    // Each card's id is captured by value, so a click selects that card's model.
    for (GuitarGalleryCard* card : std::as_const(m_cards))
        connect(card, &QAbstractButton::clicked, this,
                guarded(kPrefix, [this, id = card->model()] { m_controller->selectModel(id); }));
    m_detail = buildDetail();
    // The gallery keeps its own size and the detail takes the rest of the stretch.
    body->addWidget(m_gallery, 0, Qt::AlignTop);
    body->addWidget(m_detail, 1, Qt::AlignTop);
    // The new body goes below the header; the old one is already hidden and queued for deletion.
    m_column->addWidget(m_body);
    // Loads the current settings into the widgets that were just created.
    refresh();
}

QWidget* GuitarPickerSheet::buildGallery()
{
    const auto& models = GuitarCatalogue::models();
    if (m_layout.wide) {
        auto* grid = new QWidget(m_body);
        grid->setFixedWidth(m_layout.galleryWidth);
        auto* layout = new QGridLayout(grid);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kTileGap);
        // As few columns as keep every tile at most 260 wide.
        const int columns = std::max(1, (m_layout.galleryWidth + kTileGap + kTileMaxWidth + kTileGap - 1) / (kTileMaxWidth + kTileGap));
        // A 420-wide gallery gets (420 + 12 + 271) / 272 = 2 columns of (420 - 12) / 2 = 204 px
        // tiles, each lround(204 / 1.45) = 141 tall. A 560-wide gallery gets 3 columns of 178 px.
        const int tileWidth = (m_layout.galleryWidth - kTileGap * (columns - 1)) / columns;
        const int tileHeight = static_cast<int>(std::lround(tileWidth / kTileRatio));
        for (std::size_t i = 0; i < models.size(); ++i) {
            auto* card = new GuitarGalleryCard(models[i].id, grid);
            card->setFixedSize(tileWidth, tileHeight);
            // Cards fill the grid row by row in catalogue order.
            layout->addWidget(card, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
            m_cards << card;
        }
        return grid;
    }
    auto* scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("guitarStrip"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFixedHeight(m_layout.stripHeight);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget(scroll);
    strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kStripGap);
    for (const QuilloGuitarModel& model : models) {
        auto* card = new GuitarGalleryCard(model.id, strip);
        // Cards are 12 px shorter than the strip: 138 in a 150 strip.
        card->setFixedSize(kStripCardWidth, m_layout.stripHeight - 12);
        row->addWidget(card);
        m_cards << card;
    }
    // QScrollArea keeps the widget's own size by default, so the strip is sized to its row of
    // cards first. The horizontal bar appears only when the cards are wider than the viewport.
    strip->adjustSize();
    scroll->setWidget(strip);
    return scroll;
}

QWidget* GuitarPickerSheet::buildDetail()
{
    auto* detail = new QWidget(m_body);
    detail->setFixedWidth(m_layout.detailWidth);
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const QuilloGuitarModel& model = m_controller->model();
    const QuilloGuitarLook& look = GuitarCatalogue::lookOf(model.id);

    // 1. The guitar: name, description and picture.
    QFrame* card = panel(detail, QStringLiteral("guitarDetailCard"),
                         QStringLiteral("background: #151A22; border: 1px solid #2A3140; border-radius: 14px;"));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(14, 12, 14, 12);
    cardColumn->setSpacing(4);
    m_detailTitle = label(model.name, QStringLiteral("color: #F5F6F8; font-size: 18px; font-weight: 700;"), card);
    cardColumn->addWidget(m_detailTitle);
    cardColumn->addWidget(label(look.description, bodyStyle("#9AA3B2", 12), card));
    // The card's 14 px side margins come off the column width, and the width is capped at 210
    // times the look's aspect ratio. heightForWidth then gives the matching height.
    const int artWidth = std::min(m_layout.detailWidth - 28,
                                  static_cast<int>(kDetailArtMaxHeight * QuilloGuitarLook::kAspectRatio));
    // Created without a position; refresh() sets the clamped one.
    m_detailArt = new QuilloGuitarArt(model.id, std::nullopt, card);
    // Clamped at 0 for columns narrower than the margins.
    m_detailArt->setFixedSize(std::max(0, artWidth), m_detailArt->heightForWidth(std::max(0, artWidth)));
    cardColumn->addWidget(m_detailArt, 0, Qt::AlignHCenter);
    column->addWidget(card);

    // The own guitar gets the input correction and photo controls instead of pickup buttons and
    // knobs.
    if (model.id == GuitarCatalogue::kOwnGuitar)
        addOwnGuitarDetail(column, detail);
    else
        addVirtualGuitarDetail(column, detail);
    return detail;
}

void GuitarPickerSheet::addVirtualGuitarDetail(QVBoxLayout* column, QWidget* parent)
{
    const QuilloGuitarModel& model = m_controller->model();
    // 2.1 The pickup positions.
    column->addWidget(sectionTitle(QStringLiteral("CAPTAÇÃO"), parent));
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    const int perRow = m_layout.perRow;
    // Buttons are numbered from 1, the same numbering the stored position uses.
    for (int n = 1; n <= static_cast<int>(model.pickupOptions.size()); ++n) {
        auto* button = new GuitarPositionButton(n, model.pickupOptions[static_cast<std::size_t>(n - 1)].label, parent);
        // With 5 options and 4 per row, buttons 1 to 4 fill row 0 and button 5 starts row 1.
        grid->addWidget(button, (n - 1) / perRow, (n - 1) % perRow);
        connect(button, &QAbstractButton::clicked, this, guarded(kPrefix, [this, n] { m_controller->setPosition(n); }));
        m_positions << button;
    }
    // Equal stretch makes the buttons share the row width evenly.
    for (int c = 0; c < perRow; ++c) grid->setColumnStretch(c, 1);
    column->addLayout(grid);

    // 2.2 What the position does.
    QFrame* tinted = panel(parent, QStringLiteral("guitarOptionPanel"),
                           QStringLiteral("background: rgba(224, 178, 82, 26); border: 1px solid rgba(224, 178, 82, 90);"
                                          " border-radius: 12px;"));
    auto* tintedRow = new QHBoxLayout(tinted);
    tintedRow->setContentsMargins(12, 10, 12, 10);
    tintedRow->setSpacing(10);
    auto* icon = new QLabel(tinted);
    icon->setPixmap(quilloIcon(QuilloIcon::equalizer, kAmber, 22).pixmap(22, 22));
    tintedRow->addWidget(icon, 0, Qt::AlignTop);
    // Filled by refresh() with the description of the shown position.
    m_optionDescription = label({}, bodyStyle("#F0E6CF", 13), tinted);
    tintedRow->addWidget(m_optionDescription, 1);
    column->addWidget(tinted);

    // 2.3 The information sheet.
    column->addWidget(fichaPanel(model.ficha, m_layout.detailWidth, parent));

    // 2.4 The guitar's own knobs.
    m_volume = new GuitarKnobControl(QStringLiteral("VOLUME"), parent);
    m_tone = new GuitarKnobControl(QStringLiteral("TOM"), parent);
    QBoxLayout* knobs = m_layout.knobsSideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                                 : static_cast<QBoxLayout*>(new QVBoxLayout);
    knobs->setSpacing(m_layout.knobsSideBySide ? 24 : 12);
    knobs->addWidget(m_volume, 1);
    knobs->addWidget(m_tone, 1);
    column->addLayout(knobs);
    // Both steps and slides go through the controller. Its changed() leads to refresh(), which
    // writes the stored, snapped value back to the knob.
    connect(m_volume, &GuitarKnobControl::stepped, this, guarded(kPrefix, [this](int d) { m_controller->stepVolume(d); }));
    connect(m_volume, &GuitarKnobControl::slid, this, guarded(kPrefix, [this](double v) { m_controller->setVolume(v); }));
    connect(m_tone, &GuitarKnobControl::stepped, this, guarded(kPrefix, [this](int d) { m_controller->stepTone(d); }));
    connect(m_tone, &GuitarKnobControl::slid, this, guarded(kPrefix, [this](double v) { m_controller->setTone(v); }));

    // 2.5 Footnote.
    column->addWidget(label(QStringLiteral("Violões de estilo próprio QUILLO (lista provisória). Imagem de corpo por EQ: "
                                           "soma ao captador o ar da caixa e o tampo, e tira o som de piezo."),
                            QStringLiteral("color: #8D96A6; font-size: 11px;"), parent));
}

void GuitarPickerSheet::addOwnGuitarDetail(QVBoxLayout* column, QWidget* parent)
{
    column->addWidget(label(QStringLiteral("O som do seu violão como sai do captador, sem imagem de corpo. Use o pré-amp "
                                           "do bloco VIOLÃO para EQ, notch e anti-microfonia."),
                            bodyStyle(), parent));

    // The input correction.
    m_inputPanel = new QFrame(parent);
    m_inputPanel->setObjectName(QStringLiteral("guitarInputPanel"));
    auto* row = new QHBoxLayout(m_inputPanel);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(label(QStringLiteral("ENTRADA: SEU VIOLÃO (DREADNOUGHT DE MOGNO, PIEZO)"),
                           QStringLiteral("color: #F5F6F8; font-size: 13px; font-weight: 700;"), m_inputPanel));
    // m_inputText is filled and restyled by refresh() along with the switch.
    m_inputText = label({}, bodyStyle("#C9CFDA", 12), m_inputPanel);
    texts->addWidget(m_inputText);
    row->addLayout(texts, 1);
    m_inputSwitch = new QuilloSwitch(kAmber, m_inputPanel);
    row->addWidget(m_inputSwitch, 0, Qt::AlignVCenter);
    column->addWidget(m_inputPanel);
    connect(m_inputSwitch, &QuilloSwitch::clicked, this,
            guarded(kPrefix, [this](bool on) { m_controller->setInputCorrection(on); }));

    column->addWidget(fichaPanel(m_controller->model().ficha, m_layout.detailWidth, parent));

    // The own photo.
    column->addWidget(sectionTitle(QStringLiteral("FOTO DO SEU VIOLÃO"), parent));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Taken from the Layout, so a photo change rebuilds the body and the button set follows it.
    const bool hasPhoto = m_layout.hasPhoto;
    // With a photo the button offers to replace it, and a second button offers the default
    // picture.
    m_pickPhoto = outlinedButton(hasPhoto ? QStringLiteral("TROCAR FOTO") : QStringLiteral("ESCOLHER FOTO NO APARELHO"),
                                 parent);
    buttons->addWidget(m_pickPhoto);
    connect(m_pickPhoto, &QPushButton::clicked, this, guarded(kPrefix, [this] { pickPhoto(); }));
    if (hasPhoto) {
        m_resetPhoto = outlinedButton(QStringLiteral("USAR FOTO PADRÃO"), parent);
        buttons->addWidget(m_resetPhoto);
        connect(m_resetPhoto, &QPushButton::clicked, this, guarded(kPrefix, [] { QuilloMyGuitarPhoto::reset(); }));
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(label(QStringLiteral("A foto fica guardada em Documentos/QUILLO Tamiro/Meu violao e continua lá se "
                                           "você reinstalar ou atualizar."),
                            QStringLiteral("color: #8D96A6; font-size: 11px;"), parent));
}

void GuitarPickerSheet::pickPhoto()
{
    // The QPointer turns null if the sheet is destroyed while pick() runs. The error is shown only
    // by a sheet that still exists and is visible.
    QPointer<GuitarPickerSheet> alive(this);
    try {
        QuilloMyGuitarPhoto::pick();
    } catch (const std::exception& e) {
        if (alive && isVisible())
            SnackBar::shared().show(QStringLiteral("Não foi possível usar a imagem: ") + QString::fromUtf8(e.what()));
    }
}

void GuitarPickerSheet::refresh()
{
    const QuilloGuitarSettings& s = m_controller->settings();
    for (GuitarGalleryCard* card : std::as_const(m_cards)) {
        const bool chosen = m_controller->isChosen(card->model());
        // Only the chosen card gets the stored position, without clamping.
        card->setChosen(chosen, chosen ? std::optional<int>(s.position) : std::nullopt);
    }
    const QuilloGuitarModel& model = m_controller->model();
    // The detail picture uses the clamped position, and none for the own guitar.
    if (m_detailArt)
        m_detailArt->setGuitar(model.id, model.id == GuitarCatalogue::kOwnGuitar
                                             ? std::nullopt
                                             : std::optional<int>(m_controller->shownPosition()));
    for (GuitarPositionButton* button : std::as_const(m_positions))
        button->setSelected(m_controller->isPositionSelected(button->number()));
    // shownPosition() is between 1 and the option count when there are options, so the index is in
    // range. For example, 3 options and a stored 5 read index 2.
    if (m_optionDescription && !model.pickupOptions.empty())
        m_optionDescription->setText(
            model.pickupOptions[static_cast<std::size_t>(m_controller->shownPosition() - 1)].description);
    if (m_volume) m_volume->setValue(s.volume);
    if (m_tone) m_tone->setValue(s.tone);
    // The switch exists only in the own-guitar detail, where m_inputText and m_inputPanel are
    // created with it.
    if (m_inputSwitch) {
        // Only an inputProfile of exactly 1 counts as on.
        const bool on = s.inputProfile == 1;
        m_inputSwitch->setChecked(on);
        m_inputText->setText(on ? QStringLiteral("LIGADA: corta de leve o \"som de mogno\" do piezo deste violão para os "
                                                 "outros modelos soarem fiéis. Vale para todos os violões (menos SEU "
                                                 "VIOLÃO, que sai cru).")
                                : QStringLiteral("DESLIGADA (neutro): use se tocar com outro violão."));
        // When on, the panel's border becomes a 2 px amber one; otherwise it stays 1 px grey.
        m_inputPanel->setStyleSheet(QStringLiteral("QFrame#guitarInputPanel { background: #151A22; border: %1;"
                                                   " border-radius: 12px; }")
                                        .arg(on ? QStringLiteral("2px solid ") + kAmber.name()
                                                : QStringLiteral("1px solid #2A3140")));
    }
}

BottomSheet* showQuilloGuitarPicker(QWidget* host, std::function<void()> onChanged, QuilloGuitarSettings& settings)
{
    auto* picker = new GuitarPickerSheet(settings, std::move(onChanged));
    BottomSheetOptions options;
    // The sheet opens at the same fraction it is capped at, so it starts fully open.
    options.initialFraction = 0.92;
    options.maxFraction = 0.92;
    return BottomSheet::open(host, picker, options);
}

}  // namespace quillo::app
