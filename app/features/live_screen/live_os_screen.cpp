/*
 * Builds the live screen. LiveOsScreen owns a LiveScreenController and stacks, from top to bottom,
 * the header, an audio banner shown only when audio is not live, an optional show banner, the bank
 * row, the preset panel carrying the MORPH button and guitar chip, a four-column grid of eight
 * LiveCardWidgets and the EDIT button. Each control calls the controller or a page or sheet opener
 * through guarded lambdas. The controller's changed signal drives refresh, which re-reads the
 * bank, card order, panel and morph state. An application-wide event filter takes the screen's
 * keys and Escape. m_pages and m_coveringPage track the pages pushed over the screen, so keys
 * pause and Escape closes the topmost page. Cards paint themselves and handle tapping and
 * hold-to-drag reordering. The file also builds the bank picker sheet.
 */
#include "features/live_screen/live_os_screen.h"

#include "design_system/bottom_sheet.h"
#include "design_system/elided_label.h"
#include "design_system/plain_label.h"
#include "design_system/quillo_icons.h"
#include "design_system/wrapped_label.h"
#include "engine_bridge/engine_bridge.h"
#include "features/controls/midi_input.h"
#include "features/live_screen/guitar/guitar_chip.h"
#include "features/live_screen/guitar/guitar_picker_sheet.h"
#include "features/live_screen/live_audio_watch.h"
#include "features/live_screen/live_input_dispatcher.h"
#include "features/live_screen/live_midi_help_sheet.h"
#include "features/live_screen/live_morph_button.h"
#include "features/live_screen/live_morph_controller.h"
#include "features/live_screen/live_pages.h"
#include "features/live_screen/live_panel.h"
#include "features/live_screen/live_status_chips.h"
#include "features/live_screen/rack80/rack80_sheet.h"
#include "features/live_screen/tuner/tuner_screen.h"
#include "features/presets/preset_stores.h"
#include "features/presets/user_preset.h"
#include "features/rig/guitar_settings.h"
#include "features/profile/presentation/show_songs_sheet.h"
#include "features/song_boards/song_preset_screen.h"
#include "features/song_engine/song_playback_screen.h"
#include "shared/event_guard.h"
#include "shared/page_close.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolTip>
#include <QWindow>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillo::app {
namespace {

constexpr QRgb kBackground = 0xFF0B0D12;
constexpr QRgb kCardFill = 0xFF111720;
constexpr QRgb kAccent = 0xFF00C8FF;

QLabel* iconLabel(QuilloIcon icon, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The pixmap is rendered at exactly the label's fixed size, so it is never scaled.
    label->setPixmap(quilloIcon(icon, color, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

QPushButton* textButton(const QString& text, QuilloIcon icon, QWidget* parent)
{
    auto* button = new QPushButton(quilloIcon(icon, QColor::fromRgba(kAccent), 18), text, parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #00C8FF; background: transparent; border: none;"
                                         " font-weight: bold; padding: 6px 10px; }"));
    return button;
}

QFrame* banner(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    // The selector names the frame by object name, so the rounded background does not spread to
    // the labels and buttons inside it.
    frame->setStyleSheet(QStringLiteral("QFrame#liveBanner { background: #151A24; border-radius: 12px; }"));
    frame->setObjectName(QStringLiteral("liveBanner"));
    return frame;
}

constexpr QRgb kGold = 0xFFE0B252;
constexpr QRgb kBadgeDark = 0xFF15100A;
constexpr QRgb kBadgeGrey = 0xFF9AA4B4;

// "A" and "B" side by side; the current card's side on gold.
void paintMorphBadge(QPainter& painter, const QRectF& box, const LiveMorphBadgeLook& look, QFont font)
{
    // Pen, brush and font are restored afterwards because paintCard keeps drawing the name and
    // initials with its own settings.
    painter.save();
    painter.setPen(QPen(look.goldFrame ? QColor::fromRgba(kGold) : QColor(255, 255, 255, 40), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 7, 7);
    font.setPointSize(9);
    font.setBold(true);
    painter.setFont(font);
    // The badge box from badgeRect is 46 px wide, which gives two 23-px cells, A on the left and B
    // on the right.
    const double half = box.width() / 2;
    for (int i = 0; i < 2; ++i) {
        const char letter = i == 0 ? 'A' : 'B';
        const QRectF cell(box.left() + i * half, box.top(), half, box.height());
        // An empty highlighted compares unequal to both letters, so on a card that is not current
        // neither cell is lit.
        const bool lit = look.highlighted == letter;
        if (lit) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(kGold));
            painter.drawRoundedRect(cell.adjusted(2, 2, -2, -2), 5, 5);
        }
        painter.setPen(lit ? QColor::fromRgba(kBadgeDark) : QColor::fromRgba(kBadgeGrey));
        painter.drawText(cell, Qt::AlignCenter, QString(QLatin1Char(letter)));
    }
    painter.restore();
}

}  // namespace

QRectF LiveCardWidget::badgeRect(const QRectF& body)
{
    // The badge is a 46×22 box inset 14 px from the top-right. For example, a body spanning x
    // 1..201 puts its left edge at 201 - 14 - 46 = 141.
    const double pad = 14;
    // On a short card (the smallest window) it rises to the top so the name row stays clear.
    const double drop = body.height() >= 110 ? 6 : 0;
    return {body.right() - pad - 46, body.top() + pad + drop, 46, 22};
}

bool LiveCardWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto& controller = m_screen.controller();
        auto* help = static_cast<QHelpEvent*>(event);
        // The same 1-px inset that paintCard uses for its body keeps the hover area on the drawn
        // badge.
        if (controller.morphFor(m_index) && badgeRect(QRectF(rect()).adjusted(1, 1, -1, -1)).contains(help->pos())) {
            const bool current = m_index == controller.selectedIndex();
            QToolTip::showText(help->globalPos(), liveMorphBadgeLook(controller.morphB(), current).toolTip, this);
        } else {
            QToolTip::hideText();
        }
        // The tooltip event is consumed in both branches. Away from the badge any shown tip is
        // hidden, so the card never shows a tooltip elsewhere.
        return true;
    }
    return QWidget::event(event);
}

LiveCardWidget::LiveCardWidget(LiveOsScreen& screen, int index, QWidget* parent)
    : QWidget(parent), m_screen(screen), m_index(index)
{
    // The 96-px minimum height falls below the 110-px threshold in badgeRect, so the smallest
    // cards draw the badge flush at the top.
    setMinimumSize(120, 96);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_hold.setSingleShot(true);
    m_hold.setInterval(kHoldMs);
    // When the hold time elapses with the finger still down, the card lifts into a drag.
    connect(&m_hold, &QTimer::timeout, this, [this] { runGuarded("QUILLO DEBUG:", [this] { startDrag(); }); });
}

void LiveCardWidget::setCardIndex(int index)
{
    m_index = index;
    refresh();
}

void LiveCardWidget::refresh()
{
    // Named for screen readers (and the program's tests): it paints its own text.
    setAccessibleName(m_screen.controller().cards().at(static_cast<std::size_t>(m_index)).name);
    update();
}

void LiveCardWidget::paintCard(QPainter& painter, const QRectF& box) const
{
    const auto& controller = m_screen.controller();
    const LiveCard& card = controller.cards().at(static_cast<std::size_t>(m_index));
    const bool current = m_index == controller.selectedIndex();
    painter.setRenderHint(QPainter::Antialiasing);
    // The current card is filled with its own colour at 13% alpha and framed at 75%. Other cards
    // get the plain fill and a faint frame.
    QColor fill = current ? card.color : QColor::fromRgba(kCardFill);
    if (current) fill.setAlphaF(0.13f);
    QColor frame = current ? card.color : QColor(255, 255, 255, 26);
    if (current) frame.setAlphaF(0.75f);
    const QRectF body = box.adjusted(1, 1, -1, -1);
    painter.setPen(QPen(frame, current ? 2.0 : 1.0));
    // An opaque base goes down first and the translucent tint is painted over it, so the screen
    // background never shows through the card.
    painter.setBrush(QColor::fromRgba(kCardFill));
    painter.drawRoundedRect(body, 16, 16);
    painter.setBrush(fill);
    painter.drawRoundedRect(body, 16, 16);

    const double pad = 14;
    QFont nameFont = font();
    nameFont.setPointSize(13);
    nameFont.setBold(true);
    const QFontMetrics metrics(nameFont);
    // The name row sits above a 22-px initials row and the 14-px padding, both measured from the
    // bottom.
    const double nameTop = body.bottom() - pad - 22 - metrics.height();
    // The icon keeps clear of the name: smaller on a short card.
    const double side = std::clamp(nameTop - body.top() - pad - 2, 20.0, 34.0);
    QColor tint = card.color;
    tint.setAlphaF(0.18f);
    const QRectF square(body.left() + pad, body.top() + pad, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    // The corner radius scales with the square: 9 px at the full 34 px.
    painter.drawRoundedRect(square, 9 * side / 34, 9 * side / 34);
    paintQuilloIcon(painter, card.icon, square.adjusted(side / 5, side / 5, -side / 5, -side / 5), card.color);
    // The check mark uses the right-hand 22×22 part of the badge area.
    const QRectF badge = badgeRect(body).adjusted(24, 0, 0, 0);
    // A card with a morph shows the A/B badge. Only a current card without one shows the check
    // mark.
    if (controller.morphFor(m_index)) {
        paintMorphBadge(painter, badgeRect(body), liveMorphBadgeLook(controller.morphB(), current), font());
    } else if (current) {
        paintQuilloIcon(painter, QuilloIcon::check, badge, card.color);
    }

    painter.setFont(nameFont);
    painter.setPen(Qt::white);
    const double textWidth = body.width() - 2 * pad;
    painter.drawText(QRectF(body.left() + pad, nameTop, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(card.name, Qt::ElideRight, static_cast<int>(textWidth)));
    QFont initialsFont = font();
    initialsFont.setPointSize(10);
    initialsFont.setBold(true);
    painter.setFont(initialsFont);
    painter.setPen(card.color);
    painter.drawText(QRectF(body.left() + pad, nameTop + metrics.height() + 2, textWidth, 20),
                     Qt::AlignLeft | Qt::AlignVCenter, liveInitialsOf(card.name));
}

QPixmap LiveCardWidget::render(QSize size) const
{
    QPixmap pixmap(size);
    // A transparent start lets the drag ghost show the rounded card shape and nothing around it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintCard(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

void LiveCardWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // While dragging, the card in the grid is faded and its ghost follows the pointer.
    if (m_dragging) painter.setOpacity(0.35);
    paintCard(painter, QRectF(rect()));
}

void LiveCardWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_hold.start();
}

void LiveCardWidget::startDrag()
{
    // The hold may fire after a release that came in the same event-loop turn. Without a press
    // still in progress there is nothing to drag.
    if (!m_pressed) return;
    m_dragging = true;
    auto* floating = new QLabel(window());
    // The ghost never takes mouse events, so moves and the release keep reaching this card.
    floating->setAttribute(Qt::WA_TransparentForMouseEvents);
    floating->setPixmap(render(QSize(312, 339)));
    floating->resize(312, 339);
    // The 156, 170 offset centres the 312×339 ghost under the pointer.
    floating->move(window()->mapFromGlobal(QCursor::pos()) - QPoint(156, 170));
    floating->show();
    m_floating = floating;
    update();
}

void LiveCardWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && m_floating)
        m_floating->move(window()->mapFromGlobal(event->globalPosition().toPoint()) - QPoint(156, 170));
}

void LiveCardWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) return;
    m_pressed = false;
    // The state is read before stopping the timer. If the timer is still active, the hold had not
    // elapsed, so this release can only be a tap.
    const bool wasHolding = m_hold.isActive();
    m_hold.stop();
    if (m_dragging) {
        m_dragging = false;
        delete m_floating;
        update();
        const QPoint global = event->globalPosition().toPoint();
        runGuarded("QUILLO DEBUG:", [&] {
            // The drop target is found by global position. Dropping onto the card's own cell, or
            // outside every card, reorders nothing.
            if (LiveCardWidget* target = m_screen.cardAt(global); target && target != this)
                m_screen.controller().dropCard(m_index, target->cardIndex());
        });
        return;
    }
    // A tap counts only when the finger is lifted over the card it pressed.
    if (wasHolding && rect().contains(event->position().toPoint()))
        runGuarded("QUILLO FFI:", [this] { m_screen.controller().tapCard(m_index); });
}

LiveOsScreen::LiveOsScreen(LiveScreenController::Options options, LiveScreenArguments arguments, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("liveOsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#liveOsScreen { background: #0B0D12; }"));
    setFocusPolicy(Qt::StrongFocus);
    m_pushPage = options.pushPage;
    m_editorPages = options.editorPages;
    auto bridgeGetter = options.bridge;
    // Openers the caller did not supply default to this screen's own pages and sheets, and the
    // options are filled in before the controller takes them.
    if (!options.openMorphEditor) options.openMorphEditor = [this] { openMorphEditorPage(); };
    if (!options.showSongsSheet)
        options.showSongsSheet = [this](const LiveScreenArguments& show, SongBoardPlayer onPlayNow) {
            showShowSongsSheet(this, show.showScheduledTime, show.showId.value_or(0), show.showName.value_or(QString()),
                               std::move(onPlayNow));
        };
    m_controller = new LiveScreenController(std::move(options), std::move(arguments), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);

    // The header keeps the bridge getter and a reader of the output peak hold, both resolved at
    // each use.
    m_header = new LiveHeader(bridgeGetter, [bridgeGetter] { return bridgeGetter().takeOutputPeakHold(); }, this);
    layout->addWidget(m_header);
    connect(m_header->songPlaybackButton(), &QToolButton::clicked, this,
            guarded("QUILLO DEBUG:", [this] { openSongPlayback(); }));
    connect(m_header->songBoardsButton(), &QToolButton::clicked, this,
            guarded("QUILLO DEBUG:", [this] { openSongPresets(); }));
    connect(m_header->tunerButton(), &QToolButton::clicked, this, guarded("QUILLO DEBUG:", [this] { openTuner(); }));
    connect(m_header->latencyChip(), &LatencyChip::tapped, this, guarded("QUILLO FFI:", [this] { openLatencyDialog(); }));
    connect(m_header->latencyChip(), &LatencyChip::fastModeLost, this,
            guarded("QUILLO FFI:", [this] { m_controller->fastModeLost(); }));
    // The chip starts from the inputs open now and then follows every change for as long as the
    // header exists.
    m_header->setMidiInputs(QuilloMidiInput::instance().openInputs());
    connect(&QuilloMidiInput::instance(), &QuilloMidiInput::openInputsChanged, m_header, &LiveHeader::setMidiInputs);
    connect(m_header->midiChip(), &QPushButton::clicked, this, guarded("QUILLO MIDI:", [this] { openMidiHelp(); }));

    auto* audio = new QFrame(this);
    audio->setObjectName(QStringLiteral("liveAudioBanner"));
    auto* audioRow = new QHBoxLayout(audio);
    audioRow->setContentsMargins(12, 8, 8, 8);
    audioRow->setSpacing(10);
    m_audioIcon = new QLabel(audio);
    m_audioIcon->setFixedSize(22, 22);
    audioRow->addWidget(m_audioIcon, 0, Qt::AlignTop);
    // The text takes the lines it needs at the banner's width, measured with
    // its font, whatever the display's fonts and the window's size.
    auto* audioColumn = new QVBoxLayout;
    audioColumn->setSpacing(2);
    // The title and text are separate labels, so showAudioState can colour the title without
    // touching the wrapped text.
    m_audioTitle = plainLabel(QString(), audio, 11, true, Qt::white);
    audioColumn->addWidget(m_audioTitle);
    m_audioText = new WrappedLabel(audio);
    styleLabel(m_audioText, 11, false, Qt::white);
    audioColumn->addWidget(m_audioText);
    audioRow->addLayout(audioColumn, 1);
    m_retryAudio = textButton(QStringLiteral("TENTAR DE NOVO"), QuilloIcon::chevronRight, audio);
    connect(m_retryAudio, &QPushButton::clicked, this, guarded("QUILLO FFI:", [this] { m_controller->retryAudio(); }));
    audioRow->addWidget(m_retryAudio, 0, Qt::AlignVCenter);
    audio->hide();
    layout->addWidget(audio);
    m_audioBanner = audio;

    const auto& args = m_controller->arguments();
    // The show banner is built only when the screen was opened for a show, and it is never rebuilt
    // later.
    if (args.showId) {
        auto* show = banner(this);
        auto* row = new QHBoxLayout(show);
        row->setContentsMargins(12, 6, 6, 6);
        row->addWidget(iconLabel(QuilloIcon::songList, QColor::fromRgba(kAccent), 20, show));
        auto* name = new ElidedLabel(show);
        name->setFullText(args.showName.value_or(QString()));
        name->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
        row->addWidget(name, 1);
        auto* setlist = textButton(QStringLiteral("SETLIST"), QuilloIcon::list, show);
        connect(setlist, &QPushButton::clicked, this,
                guarded("QUILLO DEBUG:", [this] { m_controller->openSourceSetlist(); }));
        row->addWidget(setlist);
        layout->addWidget(show);
        m_showBanner = show;
    }

    auto* bank = banner(this);
    auto* bankRow = new QHBoxLayout(bank);
    bankRow->setContentsMargins(12, 6, 6, 6);
    m_bankIcon = new QLabel(bank);
    m_bankIcon->setFixedSize(22, 22);
    bankRow->addWidget(m_bankIcon);
    auto* bankName = new ElidedLabel(bank);
    bankName->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 15pt;"));
    m_bankName = bankName;
    bankRow->addWidget(bankName, 1);
    m_factory = textButton(QStringLiteral("FACTORY"), QuilloIcon::factory, bank);
    connect(m_factory, &QPushButton::clicked, this, guarded("QUILLO DEBUG:", [this] { openBankPicker(); }));
    bankRow->addWidget(m_factory);
    layout->addWidget(bank);

    m_panel = new LivePresetPanel(this);
    layout->addWidget(m_panel);
    connect(m_panel->cleanButton(), &QAbstractButton::clicked, this,
            guarded("QUILLO FFI:", [this] { m_controller->toggleCleanBypass(); }));
    connect(m_panel->rackButton(), &QAbstractButton::clicked, this, guarded("QUILLO FFI:", [this] { openRack80Sheet(); }));
    connect(m_panel->boostButton(), &QAbstractButton::clicked, this,
            guarded("QUILLO FFI:", [this] { m_controller->toggleBoost(); }));
    connect(m_panel->antiMicButton(), &QAbstractButton::clicked, this,
            guarded("QUILLO FFI:", [this] { m_controller->toggleAntiFeedback(); }));
    // The colour is looked up on each paint, so the ring follows the currently selected card.
    m_morphButton = new LiveMorphButton(m_controller->morph(), [this] {
        return m_controller->cards().at(static_cast<std::size_t>(m_controller->selectedIndex())).color;
    }, this);
    m_panel->setMorphButton(m_morphButton);
    m_panel->setGuitarChip(new QuilloGuitarChip(m_controller->guitar(), guarded("QUILLO DEBUG:", [this] { openGuitarSheet(); }), m_panel));

    m_grid = new QGridLayout;
    m_grid->setSpacing(12);
    // The eight card widgets are created once. refresh gives them card indices and grid places.
    for (int i = 0; i < 8; ++i) {
        auto* card = new LiveCardWidget(*this, i, this);
        m_cardWidgets.push_back(card);
    }
    layout->addLayout(m_grid, 1);

    m_edit = new QPushButton(quilloIcon(QuilloIcon::tuningSliders, Qt::white, 20), QStringLiteral("EDIT"), this);
    m_edit->setObjectName(QStringLiteral("liveEditButton"));
    m_edit->setFocusPolicy(Qt::NoFocus);
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setFixedHeight(46);
    m_edit->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #151A24; border: 1px solid #2A3140;"
                                         " border-radius: 12px; font-size: 15px; font-weight: 800; }"
                                         "QPushButton:pressed { background: #1C2533; }"));
    connect(m_edit, &QPushButton::clicked, this, guarded("QUILLO DEBUG:", [this] { openLiveSetup(); }));
    layout->addWidget(m_edit);

    connect(m_controller, &LiveScreenController::changed, this, &LiveOsScreen::refresh);
    // The first refresh lays out the grid before the controller starts, and the filter sees key
    // events from then on.
    refresh();
    qApp->installEventFilter(this);
    m_controller->start();
}

LiveOsScreen::~LiveOsScreen() { qApp->removeEventFilter(this); }

bool LiveOsScreen::takesKeys() const
{
    // Keys pause while a page covers the screen, a modal or popup is active, any bottom sheet in
    // the window is visible, or a text or number field has focus.
    if (!isVisible() || (m_coveringPage && m_coveringPage->isVisible())) return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    for (const BottomSheet* sheet : window()->findChildren<BottomSheet*>())
        if (sheet->isVisible()) return false;
    const QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
        qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus))
        return false;
    // A read-only combo box still lets the screen's keys through. Only an editable one takes them.
    if (const auto* combo = qobject_cast<const QComboBox*>(focus); combo && combo->isEditable()) return false;
    return true;
}

bool LiveOsScreen::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Only key events are claimed. Every other event passes on untouched.
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    // Only keys for this screen's window: a dialog is a window of its own.
    const QWidget* top = window();
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
        if (widget->window() != top) return false;
    } else if (watched != top->windowHandle()) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Escape is checked before takesKeys, so it can still close a page that covers the screen.
    // When no page closes, it is not consumed and goes on as usual.
    if (type == QEvent::KeyPress && key->key() == Qt::Key_Escape) {
        bool closed = false;
        runGuarded("QUILLO ROUTER:", [&] { closed = closeTopPage(); });
        return closed;
    }
    if (!isLiveScreenKey(key->key()) || !takesKeys()) return false;
    if (type == QEvent::ShortcutOverride) {
        event->accept();  // a key press, not a shortcut: it comes back here as KeyPress
        return true;
    }
    // Some event types give no key kind. Those events are still swallowed below without reaching
    // the controller.
    if (const auto kind = liveKeyKind(type, key->isAutoRepeat()))
        runGuarded("QUILLO FFI:", [&] { m_controller->input().onKey(*kind, key->key()); });
    // Every event of the screen's keys stays here, so a focused button never
    // sees half of a press (Space would click it).
    return true;
}

bool LiveOsScreen::closeTopPage()
{
    // A dialog, menu or sheet in front takes its own Escape.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    for (const BottomSheet* sheet : window()->findChildren<BottomSheet*>())
        if (sheet->isVisible()) return false;
    // Pages deleted elsewhere drop out, so the reverse walk only dereferences live pages.
    std::erase_if(m_pages, [](const QPointer<QWidget>& page) { return page.isNull(); });
    // The newest visible page closes first. Hidden ones are skipped.
    for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it) {
        QWidget* page = *it;
        if (!page->isVisible()) continue;
        // The page's own close control is preferred, so any close handling wired to it runs.
        if (QAbstractButton* control = pageCloseControl(page)) control->click();
        else closeLivePage(page);
        return true;
    }
    return false;
}

void LiveOsScreen::openMidiHelp() { showLiveMidiHelpSheet(this, QuilloMidiInput::instance()); }

void LiveOsScreen::openMorphEditorPage()
{
    if (m_coveringPage && m_coveringPage->isVisible()) return;  // one page over the screen at a time
    if (!m_editorPages.morph) return;
    // The close callback reaches the controller only while the screen still exists.
    QPointer<LiveOsScreen> alive(this);
    m_coveringPage = m_editorPages.morph(this, *m_controller, [alive] {
        if (alive) alive->controller().morphEditorClosed();
    });
    m_pages.emplace_back(m_coveringPage);
}

LiveCardWidget* LiveOsScreen::cardAt(const QPoint& globalPosition) const
{
    for (LiveCardWidget* card : m_cardWidgets)
        if (card->isVisible() && card->rect().contains(card->mapFromGlobal(globalPosition))) return card;
    return nullptr;
}

void LiveOsScreen::refresh()
{
    showAudioState();

    const QuilloBank& bank = m_controller->currentBank();
    const bool factory = bank.type == QuilloBankType::factory;
    m_bankIcon->setPixmap(quilloIcon(factory ? QuilloIcon::factory : QuilloIcon::songList, QColor::fromRgba(kAccent), 22)
                              .pixmap(22, 22));
    // The cast is valid because m_bankName was created as an ElidedLabel in the constructor.
    static_cast<ElidedLabel*>(m_bankName)->setFullText(bank.name);

    // Grid position p shows card order[p]: row one positions 0..3, row two the rest.
    const auto& order = m_controller->cardOrder();
    // For example, with order {3, 0, …}, grid position 0 shows card 3 at row 0, column 0, and
    // position 5 lands at row 1, column 1.
    for (std::size_t p = 0; p < order.size() && p < m_cardWidgets.size(); ++p) {
        LiveCardWidget* cell = m_cardWidgets[p];
        cell->setCardIndex(order[p]);
        m_grid->addWidget(cell, static_cast<int>(p / 4), static_cast<int>(p % 4));
    }
    for (LiveCardWidget* card : m_cardWidgets) card->refresh();
    m_panel->render(*m_controller);
    if (auto* chip = qobject_cast<QuilloGuitarChip*>(m_panel->guitarChip())) chip->refresh();
    // The MORPH button is refreshed here as well as through its own connection to the morph
    // controller, so a card change also updates its letter and ring.
    m_morphButton->refresh();
}

void LiveOsScreen::showAudioState()
{
    using State = LiveAudioNotice::State;
    const LiveAudioNotice notice = liveAudioNotice(m_controller->audioOffReason(), m_controller->audioWatch());
    m_header->setAudioNotice(notice);
    // In the live state the banner is hidden and nothing else about it is updated.
    m_audioBanner->setVisible(notice.state != State::live);
    if (notice.state == State::live) return;
    const QColor color = liveAudioColor(notice.state);
    m_audioBanner->setStyleSheet(QStringLiteral("QFrame#liveAudioBanner { background: %1; border: 1px solid %2;"
                                                " border-radius: 12px; }")
                                     .arg(notice.state == State::dropping ? QStringLiteral("#2A2110")
                                                                          : QStringLiteral("#2A1518"),
                                          color.name()));
    m_audioIcon->setPixmap(quilloIcon(QuilloIcon::mutedSpeaker, color, 22).pixmap(22, 22));
    m_audioTitle->setText(notice.badge);
    QPalette palette = m_audioTitle->palette();
    palette.setColor(QPalette::WindowText, color);
    m_audioTitle->setPalette(palette);
    m_audioText->setText(notice.text);
    // The retry button appears only when the notice offers a retry.
    m_retryAudio->setVisible(notice.retry);
}

void LiveOsScreen::pushPage(QWidget* page, std::function<void()> onClosed)
{
    m_coveringPage = page;  // the screen's keys stop while a page is over it
    m_pages.emplace_back(page);
    // The host's page stack is used when one was supplied. Otherwise the screen pushes the page
    // itself.
    if (m_pushPage) m_pushPage(page, std::move(onClosed));
    else pushLivePage(this, page, std::move(onClosed));
}

void LiveOsScreen::openLiveSetup()
{
    if (!m_editorPages.setup) return;
    LiveScreenController& c = *m_controller;
    // Whether the card had a morph is recorded before the editor opens and handed to
    // liveSetupClosed when the page closes.
    const bool hadMorph = c.morphFor(c.selectedIndex()).has_value();
    QWidget* editor = m_editorPages.setup(
        c, [this](QWidget* page, std::function<void()> onClosed) { pushPage(page, std::move(onClosed)); }, this);
    pushPage(livePageWithBackBar(QStringLiteral("LIVE"), editor),
             [c = QPointer<LiveScreenController>(m_controller), hadMorph] {
                 if (c) runGuarded("QUILLO DEBUG:", [&] { c->liveSetupClosed(hadMorph); });
             });
}

void LiveOsScreen::openTuner()
{
    auto bridge = [c = QPointer<LiveScreenController>(m_controller)]() -> QuilloEngineBridge& {
        // Once the controller is gone the getter throws instead of returning a reference to
        // nothing. The sheets and pages below that keep such getters rely on this.
        if (!c) throw std::logic_error("live screen closed");
        return c->bridge();
    };
    auto* tuner = new QuilloTunerScreen(bridge);
    connect(tuner, &QuilloTunerScreen::closeRequested, tuner, [tuner] { closeLivePage(tuner); });
    // A tuner left open when the screen goes gives the output back while the
    // screen's engine is still there to hear it.
    connect(this, &QObject::destroyed, tuner, [tuner] { tuner->finish(); });
    // The tuner needs no close callback because closeRequested already closes its page.
    pushPage(tuner, [] {});
}

void LiveOsScreen::openLatencyDialog()
{
    LatencyDialogController::Hooks hooks;
    hooks.bridge = [c = QPointer<LiveScreenController>(m_controller)]() -> QuilloEngineBridge& {
        if (!c) throw std::logic_error("live screen closed");
        return c->bridge();
    };
    hooks.preferences = &m_controller->preferences();
    LatencyChip* chip = m_header->latencyChip();
    hooks.readout = chip->readout();
    hooks.chipRefreshed = [chip = QPointer<LatencyChip>(chip)] {
        if (chip) chip->render();
    };
    auto* dialog = new LatencyDialog(std::move(hooks), this);
    // The dialog deletes itself when closed, so it needs no owner beyond its parent.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void LiveOsScreen::openRack80Sheet()
{
    showRack80Sheet(
        this,
        [c = QPointer<LiveScreenController>(m_controller)]() -> QuilloEngineBridge& {
            if (!c) throw std::logic_error("live screen closed");
            return c->bridge();
        },
        [c = QPointer<LiveScreenController>(m_controller)] {
            if (c) c->onRack80PanelChanged();
        });
}

void LiveOsScreen::openGuitarSheet()
{
    showQuilloGuitarPicker(
        this,
        [c = QPointer<LiveScreenController>(m_controller)] {
            if (!c) return;
            // The screen repaints with the new guitar before it is sent to the engine.
            emit c->changed();
            c->sendGuitar();
        },
        m_controller->editableGuitar());
}

void LiveOsScreen::openSongPlayback()
{
    auto* page = new SongPlaybackScreen;
    connect(page, &SongPlaybackScreen::closeRequested, page, [page] { closeLivePage(page); });
    pushPage(page, [] {});
}

void LiveOsScreen::openSongPresets()
{
    SongBoardPages pages;
    pages.push = [this](QWidget* page, std::function<void()> onClosed) { pushPage(page, std::move(onClosed)); };
    pages.close = [](QWidget* page) { closeLivePage(page); };
    // The song-slot editor is wired only when the screen was given one. Otherwise pages.slotSetup
    // is left as it is.
    if (m_editorPages.songSlot)
        pages.slotSetup = [this](QuilloEngineBridge& bridge, QuilloCabinetIrManager& cabinets, const SongSlotSetup& setup) {
            return m_editorPages.songSlot(
                bridge, cabinets, setup, m_controller->preferences(),
                [this](QWidget* page, std::function<void()> onClosed) { pushPage(page, std::move(onClosed)); }, this);
        };
    auto* page = new SongPresetScreen(m_controller->bridge(), m_controller->cabinetIrs(),
                                      [c = QPointer<LiveScreenController>(m_controller)](const QuilloSongBoard& board) {
                                          if (c) c->applySongBoard(board);
                                      },
                                      std::move(pages), m_controller->preferences());
    pushPage(page, [] {});
}

void LiveOsScreen::openBankPicker()
{
    showQuilloBankPickerSheet(
        this, m_controller->currentBank().id, m_controller->bankContents(),
        [self = QPointer<LiveOsScreen>(this)](const QuilloFactoryBankContent& content, bool snack) {
            if (self) self->controller().applyFactoryBankContent(content, snack);
        },
        [self = QPointer<LiveOsScreen>(this)](const QuilloSongBoard& board) {
            if (self) self->controller().applySongBoard(board);
        });
}

namespace {

class BankPickerRow : public QFrame {
public:
    BankPickerRow(QuilloIcon icon, const QString& name, bool current, std::function<void()> onTap, QWidget* parent)
        : QFrame(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("bankRow"));
        // The current row is stored as a property and chooses the highlighted style and a check
        // icon instead of a chevron.
        setProperty("current", current);
        setStyleSheet(current ? QStringLiteral("QFrame#bankRow { background: #1C2533; border: 1px solid rgba(0,200,255,128);"
                                               " border-radius: 12px; }")
                              : QStringLiteral("QFrame#bankRow { background: #121821; border: 1px solid #1E2633;"
                                               " border-radius: 12px; }"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->addWidget(iconLabel(icon, QColor::fromRgba(kAccent), 22, this));
        auto* label = plainLabel(name, this, 12, true, Qt::white);
        label->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
        row->addWidget(label, 1);
        row->addWidget(current ? iconLabel(QuilloIcon::check, QColor::fromRgba(kAccent), 20, this)
                               : iconLabel(QuilloIcon::chevronRight, QColor(255, 255, 255, 140), 20, this));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A tap is acted on at release, and only if the pointer is still inside the row.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            runGuarded("QUILLO DEBUG:", [this] { m_onTap(); });
    }

private:
    std::function<void()> m_onTap;
};

}  // namespace

void showQuilloBankPickerSheet(QWidget* host, const QString& currentBankId,
                               const std::vector<QuilloFactoryBankContent>& banks,
                               std::function<void(const QuilloFactoryBankContent&, bool)> onFactoryBank,
                               std::function<void(const QuilloSongBoard&)> onSongBoard)
{
    const QList<QuilloSongBoard> boards = QuilloSongPresetStore().loadAll();  // fresh at every opening
    // Without a host that is shown, no sheet opens, even though the boards were already read.
    if (!host || !host->isVisible()) return;

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("bankPicker"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 8, 20, 20);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(QStringLiteral("TROCAR BANK"), content, 16, true, Qt::white));
    layout->addWidget(plainLabel(QStringLiteral("BANKS DE FABRICA"), content, 10, true, QColor(255, 255, 255, 150)));
    BottomSheetOptions options;
    options.initialFraction = 0.6;
    options.minFraction = 0.35;
    options.maxFraction = 0.9;
    // The sheet opens before the rows are added, and the rows keep only a QPointer to it.
    auto* sheet = BottomSheet::open(host, content, options);
    QPointer<BottomSheet> guard(sheet);
    for (const QuilloFactoryBankContent& bank : banks) {
        layout->addWidget(new BankPickerRow(
            QuilloIcon::factory, bank.bank.name, bank.bank.id == currentBankId,
            [guard, bank, onFactoryBank] {
                // A tap closes the sheet first and runs the chosen action afterwards. Once the
                // sheet is gone, a tap does nothing.
                if (guard) guard->closeThen([bank, onFactoryBank] { onFactoryBank(bank, true); });
            },
            content));
    }
    layout->addSpacing(12);
    layout->addWidget(plainLabel(QStringLiteral("MEUS BANKS"), content, 10, true, QColor(255, 255, 255, 150)));
    if (boards.isEmpty())
        layout->addWidget(plainLabel(QStringLiteral("Nenhuma musica/bank salvo ainda."), content, 11, false,
                                     QColor(255, 255, 255, 170)));
    for (const QuilloSongBoard& board : boards) {
        layout->addWidget(new BankPickerRow(
            QuilloIcon::songList, board.songName, QStringLiteral("song:") + board.id == currentBankId,
            [guard, board, onSongBoard] {
                if (guard) guard->closeThen([board, onSongBoard] { onSongBoard(board); });
            },
            content));
    }
    layout->addStretch(1);
}

}  // namespace quillo::app
