/*
 * Builds and drives the A/B comparison bar. The constructor lays out the header, the two side
 * buttons, the B picker, the level line and the error label, and connects each control to the
 * ToneAbSession. After that, redraw copies the session's state into every widget each time the
 * session emits changed. ToneAbSideButton paints one side from a Look value that lookOf derives
 * from the session, and it runs its own timer for a spinner only while it is playing and busy.
 * Every slot and key handler runs through guarded or runGuarded and first checks the QPointer to
 * the session, so once the session is gone these actions do nothing.
 */
#include "features/tone_library/presentation/panels/tone_ab_panel.h"

#include "design_system/quillo_switch.h"
#include "features/tone_library/domain/tone_number_text.h"
#include "features/tone_library/presentation/panels/tone_colors.h"
#include "features/tone_library/presentation/panels/tone_icons.h"
#include "shared/event_guard.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

// The area label that every handler in this file passes to guarded and runGuarded.
constexpr const char* kArea = "QUILLO LIBRARY:";

// Returns a parented label that shows its text as plain text, never as rich text. The weight is
// cast straight to QFont::Weight, and the colour goes into the palette's WindowText role.
QLabel* plainText(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Up to `lines` lines of `text` within `width`, the last cut with an ellipsis.
QStringList wrapped(const QString& text, const QFont& font, int width, int lines)
{
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        // The text ran out before the limit, so fewer lines than asked are returned.
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (out.size() == lines - 1) {
            out << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

}  // namespace

// ---- side button

ToneAbSideButton::ToneAbSideButton(QWidget* parent) : QAbstractButton(parent)
{
    // NoFocus keeps keyboard focus on the panel, whose keyPressEvent handles Space, A and B for
    // both sides.
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

// The accessible name is the letter plus the title. m_spinnerTimer is 0 whenever no timer runs,
// which is why repeated calls never start a second timer. The timer runs exactly while playing and
// busy are both true.
void ToneAbSideButton::setLook(Look look)
{
    m_look = std::move(look);
    setAccessibleName(m_look.letter + QLatin1Char(' ') + m_look.title);
    const bool spin = m_look.playing && m_look.busy;
    if (spin && m_spinnerTimer == 0) m_spinnerTimer = startTimer(50);
    if (!spin && m_spinnerTimer != 0) {
        killTimer(m_spinnerTimer);
        m_spinnerTimer = 0;
    }
    update();
}

void ToneAbSideButton::timerEvent(QTimerEvent*)
{
    // Each 50 ms tick turns the arc 30 degrees, so a full turn takes 12 ticks, or 600 ms.
    m_spinnerAngle = (m_spinnerAngle + 30) % 360;
    update();
}

void ToneAbSideButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = tone_colors::accent();
    // The frame is inset 1 px so the 2 px pen of the playing state stays inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_look.playing) {
        p.setPen(QPen(accent, 2.0));
        p.setBrush(tone_colors::withOpacity(accent, 0.12));
    } else {
        p.setPen(QPen(QColor(0x3A, 0x41, 0x50), 1.0));
        p.setBrush(QColor(0x15, 0x19, 0x21));
    }
    p.drawRoundedRect(frame, 12, 12);

    QFont letterFont = font();
    letterFont.setPixelSize(40);
    letterFont.setBold(true);
    p.setFont(letterFont);
    p.setPen(m_look.playing ? accent : tone_colors::neutral());
    const QRect letterBox(14, 0, 44, height());
    p.drawText(letterBox, Qt::AlignCenter, m_look.letter);

    // letterBox.right() is 57, so the text column starts at x 69. While the spinner shows, the
    // right edge keeps 44 px free for it, otherwise 14 px. The width never drops below 20.
    const int left = letterBox.right() + 12;
    const int right = width() - (m_look.playing && m_look.busy ? 44 : 14);
    const int textWidth = std::max(20, right - left);
    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    QFont smallFont = font();
    smallFont.setPixelSize(12);
    const QFontMetrics titleMetrics(titleFont), smallMetrics(smallFont);

    const QStringList titleLines = wrapped(m_look.title, titleFont, textWidth, 2);
    // The block is one title line per wrapped line plus a status line and an optional trim line.
    // Each small line adds a 2 px gap, and the whole block is centred vertically. Example: two
    // title lines plus a trim give blockHeight = 2 × title height + 2 × (small height + 2).
    int lineCount = static_cast<int>(titleLines.size()) + 1 + (m_look.trim.isEmpty() ? 0 : 1);
    const int blockHeight = static_cast<int>(titleLines.size()) * titleMetrics.height() +
                            (lineCount - static_cast<int>(titleLines.size())) * (smallMetrics.height() + 2);
    int y = (height() - blockHeight) / 2;
    p.setFont(titleFont);
    p.setPen(tone_colors::text());
    for (const QString& line : titleLines) {
        p.drawText(QRect(left, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleMetrics.height();
    }
    y += 2;
    p.setFont(smallFont);
    p.setPen(m_look.playing ? accent : tone_colors::neutral());
    // The status is drawn even when it is empty, which happens for a side with no item that is not
    // playing.
    p.drawText(QRect(left, y, textWidth, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, m_look.status);
    y += smallMetrics.height() + 2;
    if (!m_look.trim.isEmpty()) {
        p.setPen(tone_colors::neutral());
        p.drawText(QRect(left, y, textWidth, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, m_look.trim);
    }

    if (m_look.playing && m_look.busy) {
        const QRectF spinner(width() - 34, height() / 2.0 - 10, 20, 20);
        p.setPen(QPen(tone_colors::withOpacity(accent, 0.25), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(spinner);
        p.setPen(QPen(accent, 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arc angles in sixteenths of a degree. The negated start makes the 100-degree
        // arc travel clockwise as m_spinnerAngle grows.
        p.drawArc(spinner, -m_spinnerAngle * 16, 100 * 16);
    }
}

// ---- the bar

ToneAbPanel::ToneAbPanel(ToneAbSession& comparison, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_comparison(&comparison), m_onClose(std::move(onClose))
{
    // StrongFocus lets the panel receive Space, A and B. Every child below is set to NoFocus so it
    // never takes focus away from the panel.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    // Header: title, blind group, way out.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* compareIcon = new QLabel(this);
    compareIcon->setPixmap(toneIconPixmap(ToneIcon::compare, tone_colors::accent(), 20));
    header->addWidget(compareIcon);
    // The title starts empty; redraw fills it in depending on whether the comparison is between
    // amps or between cabinets.
    m_title = plainText(QString(), 13, 700, tone_colors::text(), this);
    QFont titleFont = m_title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    m_title->setFont(titleFont);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(plainText(QStringLiteral("Teste cego"), 13, 400, tone_colors::text(), this));
    m_blind = new QuilloSwitch(tone_colors::accent(), this);
    m_blind->setFocusPolicy(Qt::NoFocus);
    header->addWidget(m_blind);
    m_reveal = new QPushButton(QStringLiteral("Revelar"), this);
    m_reveal->setFlat(true);
    m_reveal->setFocusPolicy(Qt::NoFocus);
    m_reveal->setStyleSheet(QStringLiteral("QPushButton { color: #FF6A2B; font-weight: 600; padding: 4px 8px; border: none; }"));
    header->addWidget(m_reveal);
    m_exit = new QPushButton(QStringLiteral("Sair (volta ao preset)"), this);
    m_exit->setIcon(QIcon(toneIconPixmap(ToneIcon::close, tone_colors::text(), 16)));
    m_exit->setFocusPolicy(Qt::NoFocus);
    m_exit->setStyleSheet(QStringLiteral(
        "QPushButton { color: #E8ECF2; background: transparent; border: 1px solid #5A6272; border-radius: 8px;"
        " padding: 6px 12px; }"));
    header->addSpacing(8);
    header->addWidget(m_exit);
    column->addLayout(header);

    // The two sides.
    auto* sides = new QHBoxLayout;
    sides->setSpacing(12);
    m_sideA = new ToneAbSideButton(this);
    m_sideB = new ToneAbSideButton(this);
    sides->addWidget(m_sideA, 1);
    sides->addWidget(m_sideB, 1);
    column->addLayout(sides);

    // B picker.
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(8);
    pickerRow->addWidget(plainText(QStringLiteral("B:"), 14, 700, tone_colors::text(), this));
    m_picker = new QComboBox(this);
    m_picker->setFocusPolicy(Qt::NoFocus);
    // The placeholder shows while the current index is -1, which redraw sets when there is no B.
    m_picker->setPlaceholderText(QStringLiteral("Escolha com o que comparar"));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(20);
    m_picker->view()->setTextElideMode(Qt::ElideRight);
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pickerRow->addWidget(m_picker, 1);
    // This note shares the row with the picker, and redraw shows exactly one of the two.
    m_noCandidates = plainText(
        QStringLiteral("Não há outro item deste tipo pronto para tocar. Importe mais um para comparar."), 13, 400,
        tone_colors::neutral(), this);
    m_noCandidates->setWordWrap(true);
    pickerRow->addWidget(m_noCandidates, 1);
    column->addLayout(pickerRow);

    // Level line.
    auto* level = new QHBoxLayout;
    level->setSpacing(8);
    m_levelIcon = new QLabel(this);
    m_levelIcon->setFixedSize(18, 18);
    level->addWidget(m_levelIcon, 0, Qt::AlignVCenter);
    m_levelNote = plainText(QString(), 13, 400, tone_colors::text(), this);
    m_levelNote->setWordWrap(true);
    level->addWidget(m_levelNote, 1);
    level->addWidget(plainText(QStringLiteral("Barra de espaço alterna A e B"), 12, 400, tone_colors::neutral(), this));
    column->addLayout(level);

    m_error = plainText(QString(), 13, 600, tone_colors::red(), this);
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    // Every lambda checks m_comparison first because the QPointer becomes null if the session is
    // destroyed before the panel.
    connect(m_exit, &QPushButton::clicked, this, guarded(kArea, [this] {
                if (m_onClose) m_onClose();
            }));
    connect(m_blind, &QuilloSwitch::clicked, this, guarded(kArea, [this](bool on) {
                if (m_comparison) m_comparison->setBlind(on);
            }));
    connect(m_reveal, &QPushButton::clicked, this, guarded(kArea, [this] {
                if (m_comparison) m_comparison->reveal();
            }));
    connect(m_sideA, &QAbstractButton::clicked, this, guarded(kArea, [this] {
                if (m_comparison) m_comparison->play(ToneAbSide::a);
            }));
    connect(m_sideB, &QAbstractButton::clicked, this, guarded(kArea, [this] {
                if (m_comparison) m_comparison->play(ToneAbSide::b);
            }));
    // activated fires only on a user choice, not on redraw's setCurrentIndex, so syncing the
    // selection never loops back into setB. The item data holds the id; if no current candidate
    // has that id, nothing changes.
    connect(m_picker, &QComboBox::activated, this, guarded(kArea, [this](int index) {
                if (!m_comparison || index < 0) return;
                const auto& candidates = m_comparison->candidates();
                const QString id = m_picker->itemData(index).toString();
                for (const ToneLibraryItem& item : candidates) {
                    if (item.id == id) {
                        m_comparison->setB(item);
                        return;
                    }
                }
            }));
    // Any change in the session rebuilds the whole bar, because the panel keeps no copy of the
    // session's state.
    connect(&comparison, &ToneAbSession::changed, this, guarded(kArea, [this] { redraw(); }));

    // The picker is filled only here, with each candidate's id as its item data. redraw only
    // selects within this list.
    for (const ToneLibraryItem& item : comparison.candidates()) m_picker->addItem(item.displayName, item.id);
    redraw();
}

QString ToneAbPanel::trimText(double trimDb)
{
    // Values without a leading minus get an explicit plus sign, which gives "+3,0 dB" for the
    // example in the header.
    const QString number = toneN(trimDb);
    return QStringLiteral("Ajuste de nível ") + (number.startsWith(QLatin1Char('-')) ? number : QStringLiteral("+") + number) +
           QStringLiteral(" dB");
}

ToneAbSideButton::Look ToneAbPanel::lookOf(const ToneAbSession& c, ToneAbSide side)
{
    ToneAbSideButton::Look look;
    look.letter = side == ToneAbSide::a ? QStringLiteral("A") : QStringLiteral("B");
    const ToneLibraryItem* item = c.itemOf(side);
    look.playing = c.playing() == side;
    look.busy = c.busy();
    // A side is hidden while the blind test is on and not yet revealed. A hidden side shows
    // neither its name nor its trim line.
    const bool hidden = c.blind() && !c.revealed();
    if (item == nullptr) look.title = QStringLiteral("Escolha o B abaixo");
    else if (hidden) look.title = QStringLiteral("Oculto (teste cego)");
    else look.title = item->displayName;
    // Playing takes priority over the plain "Tocar" status. A side that has no item and is not
    // playing keeps an empty status.
    if (look.playing) look.status = QStringLiteral("Tocando agora");
    else if (item != nullptr) look.status = QStringLiteral("Tocar");
    if (item != nullptr && c.isNamComparison() && !hidden) look.trim = trimText(c.trimOf(*item));
    return look;
}

void ToneAbPanel::redraw()
{
    if (!m_comparison) return;
    const ToneAbSession& c = *m_comparison;
    m_title->setText(c.isNamComparison() ? QStringLiteral("COMPARAÇÃO A/B · AMPS")
                                         : QStringLiteral("COMPARAÇÃO A/B · GABINETES"));
    // The blind switch only makes sense with a B, and the reveal button only while the sides are
    // still hidden.
    const bool hasB = c.itemB().has_value();
    m_blind->setEnabled(hasB);
    m_blind->setChecked(c.blind());
    m_reveal->setVisible(c.blind() && !c.revealed());

    for (ToneAbSide side : {ToneAbSide::a, ToneAbSide::b}) {
        ToneAbSideButton* button = sideButton(side);
        button->setLook(lookOf(c, side));
        // Both sides refuse clicks while the session is busy, and so does a side that has no item
        // yet.
        button->setEnabled(c.itemOf(side) != nullptr && !c.busy());
    }

    const bool none = c.candidates().empty();
    m_picker->setVisible(!none);
    m_noCandidates->setVisible(none);
    int current = -1;
    // Without a B, or when B's id is not in the list, current stays -1 and the placeholder shows.
    if (hasB) current = m_picker->findData(c.itemB()->id);
    // Setting the index only when it differs avoids emitting needless change signals on every
    // redraw.
    if (m_picker->currentIndex() != current) m_picker->setCurrentIndex(current);

    const bool matched = c.levelMatched();
    // A green equalizer icon means the levels are matched; otherwise an amber warning icon shows.
    m_levelIcon->setPixmap(toneIconPixmap(matched ? ToneIcon::equalizer : ToneIcon::warning,
                                          matched ? tone_colors::green() : tone_colors::amber(), 18));
    m_levelNote->setText(c.levelNote());
    m_error->setText(c.error().value_or(QString()));
    // The error label takes up space only while the session reports an error.
    m_error->setVisible(c.error().has_value());
}

void ToneAbPanel::keyPressEvent(QKeyEvent* event)
{
    if (!m_comparison) {
        QWidget::keyPressEvent(event);
        return;
    }
    ToneAbSession& c = *m_comparison;
    const bool hasB = c.itemB().has_value();
    const bool repeat = event->isAutoRepeat();
    // Auto-repeats are accepted but ignored, so holding a key plays or toggles once. Space and A
    // are always consumed, even when nothing plays, so they never reach the parent.
    runGuarded(kArea, [&] {
        switch (event->key()) {
        case Qt::Key_Space:
            if (!repeat && hasB) c.toggle();
            event->accept();
            return;
        case Qt::Key_A:
            if (!repeat) c.play(ToneAbSide::a);
            event->accept();
            return;
        case Qt::Key_B:
            // Without a B, the B key is not consumed and falls through to QWidget's handler below.
            if (hasB) {
                if (!repeat) c.play(ToneAbSide::b);
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
        QWidget::keyPressEvent(event);  // passed on
    });
}

void ToneAbPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Taking focus on show makes Space, A and B work without first clicking the bar.
    setFocus(Qt::OtherFocusReason);
}

void ToneAbPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2A, 0x30, 0x3C), 1.0));
    p.setBrush(QColor(0x12, 0x15, 0x1C));
    // The half-pixel inset keeps the 1 px border crisp. The accent line then runs along the top
    // edge, stopping 14 px short of each rounded corner.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.setPen(QPen(tone_colors::withOpacity(tone_colors::accent(), 0.6), 2.0));
    p.drawLine(QPointF(14, 1), QPointF(width() - 14, 1));
}

}  // namespace quillo::app
