/*
 * Builds the tuner page and its cents meter. The constructor lays out a header (back arrow, title,
 * muted badge) and a scrolling body, draws the no-reading state, then switches the engine into
 * tuner mode and starts a timer whose ticks each read a snapshot and re-render. render sends the
 * reading through tunerViewOf and gives the same colour to the note, the status line and the
 * meter. The back button and the destructor both end in finish, and its m_finished flag keeps
 * tuner mode from being switched off twice and stops polling after the end.
 */
#include "features/live_screen/tuner/tuner_screen.h"

#include "design_system/plain_label.h"
#include "design_system/quillo_icons.h"
#include "engine_bridge/engine_bridge.h"
#include "shared/event_guard.h"
#include "shared/page_close.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quillo::app {
namespace {

// The tag passed to guarded and runGuarded for the timer's polls, the back button and each bridge
// call on this page.
constexpr const char* kPrefix = "QUILLO TUNER:";

QLabel* label(const QString& text, const QString& style, QWidget* parent)
{
    // Every text on this page is centred, so the one helper sets the alignment for all of them.
    auto* l = plainLabel(text, style, parent);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

}  // namespace

TunerCentsMeter::TunerCentsMeter(QWidget* parent)
    : QWidget(parent), m_slide(new QVariantAnimation(this)), m_fade(new QVariantAnimation(this))
{
    setFixedHeight(kHeight);
    setMinimumWidth(120);
    // The starting needle colour is the same one tunerViewOf gives an invalid reading, so the
    // first paint matches the no-reading state.
    m_color = QColor::fromRgba(0xFF9AA3B2);
    // At 70 ms the slide is only a little longer than the 60 ms poll, so each new reading restarts
    // it from wherever the needle is and the needle chases the reading instead of jumping.
    m_slide->setDuration(70);
    m_fade->setDuration(150);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_left = v.toDouble();
        update();
    });
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toDouble();
        update();
    });
}

double TunerCentsMeter::targetLeft() const { return tunerNeedleLeft(m_cents, width()); }

void TunerCentsMeter::setReading(double cents, const QColor& color, bool valid)
{
    m_cents = cents;
    m_color = color;
    const double left = targetLeft();
    // m_left is -1 until the first reading, so that reading places the needle directly. A hidden
    // meter also jumps, so the needle is already in place when the page shows.
    if (m_left < 0 || !isVisible()) {
        m_left = left;
    } else if (left != m_left) {
        // Stopping, then starting from the current m_left, lets a new reading cut into a slide
        // that is still running without a jump.
        m_slide->stop();
        m_slide->setStartValue(m_left);
        m_slide->setEndValue(left);
        m_slide->start();
    }
    // The fade runs only when validity flips. A run of valid readings keeps the opacity at 1.0 and
    // does not restart it.
    if (valid != m_valid) {
        m_valid = valid;
        m_fade->stop();
        if (isVisible()) {
            m_fade->setStartValue(m_opacity);
            m_fade->setEndValue(targetOpacity());
            m_fade->start();
        } else {
            // Hidden: set the end opacity at once, the same way the needle position jumps.
            m_opacity = targetOpacity();
        }
    }
    update();
}

void TunerCentsMeter::resizeEvent(QResizeEvent*)
{
    // A new width moves the target, so a slide toward the old target is dropped and the needle
    // goes straight to the new place.
    m_slide->stop();
    m_left = targetLeft();
}

void TunerCentsMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double mid = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFF1E2430));
    // The track is 6 px high and centred on the middle; the band and the centre mark below are
    // drawn over it.
    p.drawRoundedRect(QRectF(0, mid - 3, w, 6), 3, 3);
    QColor band = QColor::fromRgba(0xFF3DDC84);
    band.setAlphaF(0.5f);
    p.setBrush(band);
    // The band covers 45% to 55% of the width. On the -50..+50 scale that tunerNeedleLeft uses,
    // that is ±5 cents.
    p.drawRect(QRectF(0.45 * w, mid - 3, 0.10 * w, 6));
    p.setBrush(QColor(255, 255, 255, 64));
    p.drawRect(QRectF(w / 2 - 1, mid - 10, 2, 20));

    // The opacity is set after the track, band and mark, so only the halo and the needle fade.
    p.setOpacity(m_opacity);
    const QRectF needle(m_left, mid - 20, 8, 40);
    QColor glow = m_color;
    // Four passes at spreads 8, 6, 4 and 2, each at 6% alpha. Where they overlap the alpha stacks,
    // so the halo is densest next to the needle.
    for (int spread = 8; spread > 0; spread -= 2) {  // a soft halo of the same colour
        glow.setAlphaF(0.06f);
        p.setBrush(glow);
        p.drawRoundedRect(needle.adjusted(-spread, -spread / 2.0, spread, spread / 2.0), 4 + spread, 4 + spread);
    }
    p.setBrush(m_color);
    p.drawRoundedRect(needle, 4, 4);
}

QuilloTunerScreen::QuilloTunerScreen(std::function<QuilloEngineBridge&()> bridge, QWidget* parent)
    : QWidget(parent), m_bridge(std::move(bridge))
{
    setObjectName(QStringLiteral("quilloTunerScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#quilloTunerScreen { background: #0B0D12; }"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(16, 12, 16, 16);
    page->setSpacing(8);

    auto* head = new QHBoxLayout;
    m_back = new QToolButton(this);
    m_back->setIcon(quilloIcon(QuilloIcon::chevronLeft, Qt::white, 26));
    m_back->setIconSize(QSize(26, 26));
    m_back->setAutoRaise(true);
    m_back->setFocusPolicy(Qt::NoFocus);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(QStringLiteral("Voltar"));
    // finish runs before closeRequested, so tuner mode is already off when the opener reacts. The
    // destructor's later call to finish then does nothing.
    connect(m_back, &QToolButton::clicked, this, guarded(kPrefix, [this] {
                finish();
                emit closeRequested();
            }));
    head->addWidget(m_back);
    setPageCloseControl(this, m_back);
    m_title = label(QStringLiteral("AFINADOR"), QStringLiteral("color: white; font-size: 20px; font-weight: 800;"), this);
    head->addWidget(m_title);
    head->addStretch(1);
    auto* badge = new QWidget(this);
    badge->setObjectName(QStringLiteral("tunerMutedBadge"));
    badge->setAttribute(Qt::WA_StyledBackground);
    badge->setStyleSheet(QStringLiteral("QWidget#tunerMutedBadge { background: rgba(255,77,77,38); border: 1px solid #FF4D4D;"
                                        " border-radius: 12px; }"));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(10, 5, 12, 5);
    badgeRow->setSpacing(6);
    auto* speaker = new QLabel(badge);
    speaker->setPixmap(quilloIcon(QuilloIcon::mutedSpeaker, QColor::fromRgb(0xFF4D4D), 18).pixmap(18, 18));
    badgeRow->addWidget(speaker);
    m_badge = label(QStringLiteral("SAÍDA MUDA"), QStringLiteral("color: #FF4D4D; font-weight: 800; border: none;"
                                                                 " background: transparent;"), badge);
    badgeRow->addWidget(m_badge);
    head->addWidget(badge);
    page->addLayout(head);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The body has no parent here; setWidget below hands it to the scroll area, which owns it from
    // then on.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("tunerBody"));
    body->setStyleSheet(QStringLiteral("QWidget#tunerBody { background: #0B0D12; }"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(36, 12, 36, 12);
    column->setSpacing(14);
    column->addStretch(1);
    m_note = label(QStringLiteral("—"), {}, body);
    QFont big = m_note->font();
    big.setPixelSize(96);
    big.setWeight(QFont::Black);
    m_note->setFont(big);
    column->addWidget(m_note);
    m_frequency = label({}, QStringLiteral("color: #C9D1DC; font-size: 20px;"), body);
    column->addWidget(m_frequency);
    m_meter = new TunerCentsMeter(body);
    column->addWidget(m_meter);
    m_status = label({}, {}, body);
    column->addWidget(m_status);
    auto* help = label(QStringLiteral("Toque a corda solta perto do microfone/entrada. A saída do QUILLO fica muda enquanto "
                                      "esta tela estiver aberta — ao voltar, o som retorna do jeito que você deixou."),
                       QStringLiteral("color: rgba(255,255,255,120); font-size: 13px;"), body);
    help->setWordWrap(true);
    column->addWidget(help);
    column->addStretch(1);
    scroll->setWidget(body);
    page->addWidget(scroll, 1);

    // The first render has no reading yet, so the page opens showing "—", "Toque uma corda" and a
    // faded needle.
    render();
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, guarded(kPrefix, [this] { poll(); }));
    // Tuner mode and the timer start inside one guard. If enabling tuner mode throws, the lambda
    // stops there and the timer never starts.
    runGuarded(kPrefix, [this] {
        m_bridge().setTunerModeEnabled(true);
        m_timer.start();
    });
}

// Covers pages that go away without their back arrow (a tab switch, or the screen below closing).
QuilloTunerScreen::~QuilloTunerScreen() { finish(); }

void QuilloTunerScreen::poll()
{
    // poll is public, so this flag also stops direct calls made after finish.
    if (m_finished) return;
    // Each snapshot replaces the last reading; nothing is averaged across polls.
    m_reading = m_bridge().tunerSnapshot();
    render();
}

void QuilloTunerScreen::finish()
{
    if (m_finished) return;
    // The flag is set before the bridge call, so if switching tuner mode off throws, a later
    // finish does not try again.
    m_finished = true;
    m_timer.stop();
    runGuarded(kPrefix, [this] { m_bridge().setTunerModeEnabled(false); });
}

void QuilloTunerScreen::render()
{
    // The view is kept in m_view so that view() hands back what was last drawn.
    m_view = tunerViewOf(m_reading);
    const QString colour = m_view.color.name();
    m_note->setText(m_view.noteText);
    m_note->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    m_frequency->setText(m_view.frequencyText);
    m_status->setText(m_view.statusText);
    m_status->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 800;").arg(colour));
    m_meter->setReading(m_view.cents, m_view.color, m_view.valid);
}

}  // namespace quillo::app
