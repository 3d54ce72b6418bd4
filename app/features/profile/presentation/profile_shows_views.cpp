/*
 * Builds the profile's three show widgets (the next-show card, the set lists section and the all
 * set lists page) and keeps each one in step with ProfileShowsController. Each widget connects to
 * the controller's changed signal, and on every emission it empties its body layout and rebuilds
 * it from what the controller reports at that moment. The widgets hold no show data of their own.
 * Shared helpers make the card frame, the accent text buttons, the drawn readiness mark and the
 * per-show row. visibleTexts and clickButton read the shown texts and press buttons by their
 * labels.
 */
#include "features/profile/presentation/profile_shows_views.h"

#include "design_system/clear_layout.h"
#include "design_system/plain_label.h"
#include "design_system/quillo_icons.h"
#include "features/profile/domain/quillo_profile_format.h"
#include "features/profile/presentation/profile_shows_controller.h"
#include "l10n/quillo_strings.h"
#include "shared/event_guard.h"
#include "shared/page_close.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillo::app {

namespace {

// The accent colour used for text buttons, show dates, the song count on the card and the filled
// prepare button.
const QString kAccent = QStringLiteral("#FF6A2B");

// Every redraw calls this first, so the widgets rebuilt after it are the only ones left in the
// body.
void clear(QVBoxLayout* layout)
{
    clearLayout(layout);
}

// findChildren searches recursively, so nested rows and layouts contribute too. Widgets whose
// isHidden() is true are skipped, and so are empty texts. A QLabel is matched before a button; a
// widget that is neither adds nothing.
QStringList textsUnder(const QWidget* root)
{
    QStringList texts;
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (child->isHidden()) continue;
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) texts << label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(child); button && !button->text().isEmpty()) texts << button->text();
    }
    return texts;
}

// occurrence counts visible matching buttons from zero, in findChildren order. The post-decrement
// means a value of 1 skips the first match: at the first match 1 == 0 fails and occurrence drops
// to 0, so the second match returns. When there are too few matches the result is nullptr.
QAbstractButton* buttonWithText(const QWidget* root, const QString& text, int occurrence)
{
    for (auto* button : root->findChildren<QAbstractButton*>())
        if (!button->isHidden() && button->text() == text && occurrence-- == 0) return button;
    return nullptr;
}

// The style sheet selector is scoped by object name, so the background and border paint only this
// frame and are not inherited by the labels inside it. WA_StyledBackground is needed for a plain
// QWidget to paint a style sheet background. The body layout goes back through the out parameter
// because callers keep it as m_body for later redraws.
QWidget* card(QWidget* parent, QVBoxLayout** body, const QString& name)
{
    auto* frame = new QWidget(parent);
    frame->setObjectName(name);
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("QWidget#%1 { background: #161A22; border: 1px solid #262C38; border-radius: 12px; }").arg(name));
    *body = new QVBoxLayout(frame);
    (*body)->setContentsMargins(16, 14, 16, 16);
    (*body)->setSpacing(4);
    return frame;
}

QPushButton* textButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 700; background: transparent; border: none; padding: 4px 6px; }").arg(kAccent));
    return button;
}

// A check mark in a green circle, or an exclamation mark in an amber one.
QLabel* readinessMark(bool ready, QWidget* parent)
{
    // The drawing uses 18-unit coordinates on a 36-pixel pixmap scaled by 2. The label below is
    // fixed at 18×18 with scaled contents, so the mark is painted at double resolution and shown
    // at half size.
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    const QColor color = ready ? QColor(0xFF3DDC84u) : QColor(0xFFFFC53Du);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
    if (ready) {
        p.drawPolyline(QPolygonF({QPointF(5.5, 9.5), QPointF(8, 12), QPointF(12.5, 6.5)}));
    } else {
        p.drawLine(QPointF(9, 5), QPointF(9, 10));
        p.setBrush(color);
        p.drawEllipse(QPointF(9, 13), 0.6, 0.6);
    }
    auto* mark = new QLabel(parent);
    mark->setPixmap(pixmap);
    mark->setFixedSize(18, 18);
    mark->setScaledContents(true);
    // Stores the state as a dynamic property on the label, so it can be read back from the widget.
    mark->setProperty("ready", ready);
    return mark;
}

// One show: the name, its date, its count and "Abrir".
QWidget* showRow(ProfileShowsController& controller, const Show& show, const ProfileShowsActions& actions,
                 bool dotsWhileLoading, QWidget* parent)
{
    // The date line appears only when the show has a scheduledAt. The count line appears only when
    // songCountText returns text. With dotsWhileLoading the caller gets "…" while the count loads
    // instead of no line.
    const QuilloStrings& t = controller.strings();
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(show.name, QStringLiteral("color: white; font-size: 14px; font-weight: 600;"), row));
    if (show.scheduledAt)
        texts->addWidget(plainLabel(formatQuilloDate(*show.scheduledAt),
                                    QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(kAccent), row));
    if (const auto count = controller.songCountText(show.id, dotsWhileLoading))
        texts->addWidget(plainLabel(*count, QStringLiteral("color: #8A93A6; font-size: 12px;"), row));
    line->addLayout(texts, 1);
    auto* open = textButton(t.open, row);
    // The lambda copies the openShow function and the show by value, so a click still opens this
    // show after the controller's list changes. The row is the context object, so the connection
    // ends when the row is destroyed by the next redraw.
    QObject::connect(open, &QPushButton::clicked, row,
                     guarded("QUILLO PERFIL:", [open = actions.openShow, show] { if (open) open(show); }));
    line->addWidget(open, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

NextShowCard::NextShowCard(ProfileShowsController& controller, ProfileShowsActions actions, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_actions(std::move(actions))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card(this, &m_body, QStringLiteral("nextShowCard")));
    // Redraw on every controller change, and draw once now so the card has content before the
    // first emission.
    connect(&m_controller, &ProfileShowsController::changed, this, &NextShowCard::redraw);
    redraw();
}

void NextShowCard::redraw()
{
    clear(m_body);
    // Reset together with the layout, so readinessShown stays empty unless this redraw draws
    // readiness lines.
    m_readiness.clear();
    const QuilloStrings& t = m_controller.strings();
    // The card frame that card() created; new widgets are parented to it.
    QWidget* frame = m_body->parentWidget();
    m_body->addWidget(plainLabel(t.nextShow, QStringLiteral("color: #8A93A6; font-weight: 800; font-size: 12px; letter-spacing: 1px;"), frame));
    switch (m_controller.nextState()) {
    // While loading, the card shows only its heading and a 40px gap, with no buttons.
    case ProfileShowsController::NextState::loading:
        m_body->addSpacing(40);
        return;
    // No next show, or an error: the "no show" text plus a button that calls scheduleDate when it
    // is set.
    case ProfileShowsController::NextState::none: {
        m_body->addWidget(plainLabel(t.noShowScheduled, QStringLiteral("color: white; font-size: 15px;"), frame));
        auto* schedule = new QPushButton(t.scheduleDate, frame);
        schedule->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 700; background: transparent;"
                                               " border: 1px solid %1; border-radius: 8px; padding: 8px 14px; }").arg(kAccent));
        connect(schedule, &QPushButton::clicked, this, guarded("QUILLO PERFIL:", [this] { if (m_actions.scheduleDate) m_actions.scheduleDate(); }));
        m_body->addSpacing(6);
        m_body->addWidget(schedule, 0, Qt::AlignLeft);
        return;
    }
    case ProfileShowsController::NextState::show: break;
    }
    // Only the show state reaches this point.
    const Show show = *m_controller.nextShow();
    m_body->addWidget(plainLabel(show.name, QStringLiteral("color: white; font-size: 20px; font-weight: 800;"), frame));
    m_body->addWidget(plainLabel(formatQuilloDate(*show.scheduledAt), QStringLiteral("color: #C9CFDB; font-size: 13px;"), frame));
    if (const auto count = m_controller.songCountText(show.id))
        m_body->addWidget(plainLabel(*count, QStringLiteral("color: %1; font-size: 13px; font-weight: 700;").arg(kAccent), frame));
    // The readiness lines appear only once the check-up has a report. Their marks and the
    // m_readiness entries follow the array's order.
    if (const auto lines = m_controller.readiness()) {
        m_body->addSpacing(6);
        for (const ReadinessLine& ready : *lines) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(readinessMark(ready.ready, frame));
            row->addWidget(plainLabel(ready.text, QStringLiteral("color: white; font-size: 13px;"), frame), 1);
            m_body->addLayout(row);
            m_readiness << ready.ready;
        }
    }
    m_body->addSpacing(10);
    // The prepare button is drawn in the show state whether or not readiness lines are shown.
    auto* prepare = new QPushButton(t.prepareForShow, frame);
    prepare->setMinimumHeight(42);
    prepare->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: 800; border: none; border-radius: 8px; }").arg(kAccent));
    connect(prepare, &QPushButton::clicked, this, guarded("QUILLO PERFIL:", [this] { if (m_actions.openCheckup) m_actions.openCheckup(); }));
    m_body->addWidget(prepare);
}

QStringList NextShowCard::visibleTexts() const
{
    return textsUnder(this);
}

void NextShowCard::clickButton(const QString& text)
{
    // Presses the first visible button with exactly this text; an unmatched text does nothing.
    if (auto* button = buttonWithText(this, text, 0)) button->click();
}

SetlistsSection::SetlistsSection(ProfileShowsController& controller, ProfileShowsActions actions, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_actions(std::move(actions))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The same card frame as the next-show card, under its own object name so its style sheet
    // stays scoped.
    outer->addWidget(card(this, &m_body, QStringLiteral("setlistsSection")));
    connect(&m_controller, &ProfileShowsController::changed, this, &SetlistsSection::redraw);
    redraw();
}

void SetlistsSection::redraw()
{
    clear(m_body);
    const QuilloStrings& t = m_controller.strings();
    QWidget* frame = m_body->parentWidget();
    auto* heading = new QHBoxLayout;
    heading->addWidget(plainLabel(t.mySetlists, QStringLiteral("color: #8A93A6; font-weight: 800; font-size: 12px; letter-spacing: 1px;"), frame), 1);
    auto* all = textButton(t.viewAll, frame);
    connect(all, &QPushButton::clicked, this, guarded("QUILLO PERFIL:", [this] { if (m_actions.openAllSetlists) m_actions.openAllSetlists(); }));
    heading->addWidget(all);
    m_body->addLayout(heading);
    // No value here (loading or failed) leaves just the heading. An empty list shows the empty
    // text. Otherwise the rows show the first three shows with no "…" while counts load.
    const auto shows = m_controller.sectionShows();
    if (!shows) return;
    if (shows->isEmpty()) {
        m_body->addWidget(plainLabel(t.noSetlistsYet, QStringLiteral("color: #C9CFDB; font-size: 14px;"), frame));
        return;
    }
    for (const Show& show : *shows) m_body->addWidget(showRow(m_controller, show, m_actions, false, frame));
}

QStringList SetlistsSection::visibleTexts() const
{
    return textsUnder(this);
}

void SetlistsSection::clickButton(const QString& text, int occurrence)
{
    // occurrence picks among rows that share a label. For example, 1 presses the second "Abrir".
    if (auto* button = buttonWithText(this, text, occurrence)) button->click();
}

AllSetlistsScreen::AllSetlistsScreen(ProfileShowsController& controller, ProfileShowsActions actions, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("allSetlistsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#allSetlistsScreen { background: #0B0D12; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The top bar holds the back button and the title. The title starts empty and is set in
    // redraw, so a language change also updates it.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("allSetlistsBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#allSetlistsBar { background: #10141B; }"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 10, 6);
    auto* back = new QToolButton(bar);
    back->setIcon(quilloIcon(QuilloIcon::chevronLeft, Qt::white, 24));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setFocusPolicy(Qt::NoFocus);
    setPageCloseControl(this, back);
    // The back button only emits closeRequested; the owner of the page decides how it closes.
    connect(back, &QToolButton::clicked, this, &AllSetlistsScreen::closeRequested);
    m_title = plainLabel(QString(), QStringLiteral("color: white; font-weight: 800; font-size: 15px; letter-spacing: 1px;"), bar);
    row->addWidget(back);
    row->addWidget(m_title, 1);
    column->addWidget(bar);
    // With widgetResizable the body follows the viewport's width, and the list scrolls vertically
    // once it outgrows the page.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("allSetlistsBody"));
    body->setStyleSheet(QStringLiteral("QWidget#allSetlistsBody { background: #0B0D12; }"));
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(16, 10, 16, 16);
    m_body->setSpacing(0);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    connect(&m_controller, &ProfileShowsController::changed, this, &AllSetlistsScreen::redraw);
    redraw();
}

void AllSetlistsScreen::redraw()
{
    clear(m_body);
    const QuilloStrings& t = m_controller.strings();
    m_title->setText(t.mySetlists);
    QWidget* body = m_body->parentWidget();
    const auto shows = m_controller.upcomingShows();
    if (!shows) {
        // If the controller still holds an earlier list while upcomingShows has no value, nothing
        // is drawn at all.
        if (m_controller.currentShows().isEmpty()) {  // still loading (an error shows nothing)
            auto* spinner = new QProgressBar(body);
            // A range of 0 to 0 turns the bar into an indeterminate busy indicator. The stretches
            // on both sides centre it vertically.
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(160, 6);
            m_body->addStretch(1);
            m_body->addWidget(spinner, 0, Qt::AlignCenter);
            m_body->addStretch(1);
        }
        return;
    }
    // An empty upcoming list shows the empty text centred between two stretches.
    if (shows->isEmpty()) {
        auto* none = plainLabel(t.noSetlistsYet, QStringLiteral("color: #C9CFDB; font-size: 14px;"), body);
        none->setAlignment(Qt::AlignCenter);
        m_body->addStretch(1);
        m_body->addWidget(none);
        m_body->addStretch(1);
        return;
    }
    for (const Show& show : *shows) {
        // Rows on this page ask for "…" while their song count loads, and each row gets a bottom
        // divider through its scoped style sheet.
        auto* entry = showRow(m_controller, show, m_actions, true, body);
        entry->setObjectName(QStringLiteral("allSetlistsRow"));
        entry->setAttribute(Qt::WA_StyledBackground);
        entry->setStyleSheet(QStringLiteral("QWidget#allSetlistsRow { border-bottom: 1px solid #1E2430; }"));
        m_body->addWidget(entry);
    }
    // The trailing stretch keeps the rows at the top when they do not fill the page.
    m_body->addStretch(1);
}

QStringList AllSetlistsScreen::visibleTexts() const
{
    return textsUnder(this);
}

}  // namespace quillo::app
