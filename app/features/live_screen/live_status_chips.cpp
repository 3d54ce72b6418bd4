/*
 * Builds the live screen's status chips and its latency dialog as Qt widgets. OutputLevelChip
 * polls a peak callback on a timer and passes it to an OutputLevelMeter, redrawing only when the
 * meter reports a change. LatencyChip polls the engine bridge through a LatencyReadout, stays
 * frameless until there is a reading, and emits tapped and fastModeLost. LatencyDialog lays out
 * what its LatencyDialogController offers, forwards each button and choice to it, and redraws on
 * every changed signal. Each chip's timer starts on its first show, and every slot is wrapped by
 * guarded with the same prefix.
 */
#include "features/live_screen/live_status_chips.h"

#include "design_system/quillo_icons.h"
#include "engine_bridge/engine_bridge.h"
#include "shared/event_guard.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillo::app {
namespace {

// The prefix that every guarded(...) wrapper in this file is given.
constexpr const char* kPrefix = "QUILLO FFI:";

// Labels made here show their text literally, so a device name or message containing markup
// characters is never read as rich text.
QLabel* plain(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The selector matches only the frame with that object name, so the rounded dark panel is not
// inherited by the chip's child labels.
QString chipStyle(const char* name)
{
    return QStringLiteral("QFrame#%1 { background: #121821; border: 1px solid #222B38; border-radius: 10px; }").arg(QLatin1String(name));
}

}  // namespace

QString latencyHelpText()
{
    return QStringLiteral("ESTÁVEL (ALSA) funciona em qualquer PC, mas passa pelo servidor de som do Linux, que pode impor "
                          "um período grande (ex.: 22 ms por lado = ~44 ms). Para tocar ao vivo use o modo Rápido (menor "
                          "latência) do STAGE PRO: ele fala direto com a interface (ALSA exclusivo) e baixa a latência.");
}

// The timer is set up here but not started; showEvent starts it. render() runs once so the chip
// has text and an icon before the first tick.
OutputLevelChip::OutputLevelChip(std::function<double()> peak, QWidget* parent) : QFrame(parent), m_peak(std::move(peak))
{
    setObjectName("outputLevelChip");
    setStyleSheet(chipStyle("outputLevelChip"));
    setToolTip(QStringLiteral("Pico da saída. Vermelho = passou de -1 dBFS e o teto segurou: baixe o OUTPUT LEVEL do amp "
                              "ou o nível do preset."));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(16, 16);
    m_icon->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    row->addWidget(m_icon);
    m_text = plain({}, this);
    row->addWidget(m_text);
    m_timer.setInterval(OutputLevelMeter::kTickMs);
    connect(&m_timer, &QTimer::timeout, this, guarded(kPrefix, [this] { tick(); }));
    render();
}

void OutputLevelChip::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Only the first show starts polling; a later show finds the timer running and leaves its
    // interval alone.
    if (!m_timer.isActive()) m_timer.start();
}

void OutputLevelChip::tick()
{
    double peak = 0.0;
    try {
        peak = m_peak();
    } catch (...) {
        return;  // the bridge is gone: skip this tick
    }
    // The peak is read first, but a hidden chip drops it without passing it to the meter, so the
    // meter's state does not move and nothing is repainted while hidden.
    if (!isVisible()) return;
    // The meter decides whether the look changed; render runs only then, not on every tick.
    if (m_meter.tick(peak)) render();
}

void OutputLevelChip::setAudioOff(bool off)
{
    // A repeated value is ignored, so toggling to the same state costs no redraw.
    if (off == m_audioOff) return;
    m_audioOff = off;
    render();
}

void OutputLevelChip::render()
{
    // While the audio is off, this fixed grey look replaces whatever the meter holds; the meter's
    // look returns once setAudioOff(false) is called.
    const LiveChipLook look = m_audioOff ? LiveChipLook{QStringLiteral("SAÍDA OFF"), QColor::fromRgb(0x8A93A3)}
                                         : m_meter.look();
    m_icon->setPixmap(quilloIcon(QuilloIcon::equalizer, look.color, 16).pixmap(16, 16));
    m_text->setText(look.text);
    m_text->setStyleSheet(QStringLiteral("color: %1; font-weight: 800; border: none; background: transparent;")
                              .arg(look.color.name()));
    // Wide enough for the widest text it shows, in the font it shows it in: a
    // chip sized for the text drawn before cut "SAÍDA OFF" short on a real display.
    m_text->ensurePolished();
    const QFontMetrics metrics(m_text->font());
    int widest = 0;
    for (const QString& text : {QStringLiteral("-60 dB"), QStringLiteral("SAÍDA OFF")})
        widest = std::max(widest, metrics.horizontalAdvance(text));
    // The 8 px is slack over the wider of the two fixed texts, so the width never follows the text
    // shown at the moment.
    m_text->setMinimumWidth(widest + 8);
}

// The bridge is a callable that is invoked again on each refresh, so the chip holds no engine
// reference of its own.
LatencyChip::LatencyChip(std::function<QuilloEngineBridge&()> bridge, QWidget* parent)
    : QFrame(parent), m_bridge(std::move(bridge))
{
    setObjectName("latencyChip");
    setStyleSheet(chipStyle("latencyChip"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Latência real (entrada + saída). Toque para ligar a BAIXA LATÊNCIA (modo Rápido do ALSA)."));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 3, 10, 3);
    column->setSpacing(0);
    m_latency = plain({}, this);
    m_mode = plain({}, this);
    m_mode->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150); font-size: 9px; font-weight: 700; border: none;"
                                         " background: transparent;"));
    column->addWidget(m_latency);
    column->addWidget(m_mode);
    m_timer.setInterval(LatencyReadout::kTickMs);
    connect(&m_timer, &QTimer::timeout, this, guarded(kPrefix, [this] { refresh(); }));
    render();
}

void LatencyChip::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Unlike the output chip, the first show also reads immediately, so a reading can appear
    // without waiting one interval.
    if (m_timer.isActive()) return;
    m_timer.start();
    refresh();
}

void LatencyChip::refresh()
{
    if (m_readout->read(m_bridge())) render();
    // This is checked on every tick, whether or not the reading changed, so the signal does not
    // depend on a redraw.
    if (m_readout->takeFastModeLost()) emit fastModeLost();
}

void LatencyChip::render()
{
    // Until the readout has a reading, both labels are hidden and the frame and panel style are
    // dropped, so the chip shows as an empty transparent area.
    const bool shown = m_readout->hasReading();
    m_latency->setVisible(shown);
    m_mode->setVisible(shown);
    setFrameShape(shown ? QFrame::StyledPanel : QFrame::NoFrame);
    setStyleSheet(shown ? chipStyle("latencyChip") : QStringLiteral("QFrame#latencyChip { border: none; background: transparent; }"));
    if (!shown) return;
    const LiveChipLook look = m_readout->latencyLook();
    m_latency->setText(look.text);
    m_latency->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 800; border: none; background: transparent;")
                                 .arg(look.color.name()));
    m_mode->setText(m_readout->secondLine());
}

void LatencyChip::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged off the chip before release does not count as a tap; only a left release
    // inside its rect does.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

LatencyDialog::LatencyDialog(LatencyDialogController::Hooks hooks, QWidget* parent) : QDialog(parent)
{
    // The controller is the dialog's child, so it goes away with the dialog.
    m_controller = new LatencyDialogController(std::move(hooks), this);
    setObjectName(QStringLiteral("latencyDialog"));
    setWindowTitle(QStringLiteral("LATÊNCIA"));
    setStyleSheet(QStringLiteral("QDialog#latencyDialog { background: #111720; } QLabel { color: white; }"
                                 "QPushButton { color: white; background: #1B2230; border: 1px solid #2A3140; border-radius: 10px;"
                                 " padding: 8px 14px; font-weight: 700; }"
                                 "QPushButton:disabled { color: rgba(255,255,255,80); background: #141922; }"
                                 "QPushButton#latencyMain { background: #00A3D1; border-color: #00C8FF; }"
                                 "QPushButton#latencyMain:disabled { background: #15303B; border-color: #1E3A47; }"
                                 "QPushButton:checked { border: 2px solid #00C8FF; }"));
    setMinimumWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(12);
    auto* title = plain(QStringLiteral("LATÊNCIA"), this);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 800;"));
    column->addWidget(title);
    m_now = plain({}, this);
    m_now->setStyleSheet(QStringLiteral("font-weight: 700;"));
    column->addWidget(m_now);
    auto* help = plain(latencyHelpText(), this);
    help->setWordWrap(true);
    help->setStyleSheet(QStringLiteral("color: rgba(255,255,255,170);"));
    column->addWidget(help);

    auto& c = *m_controller;
    // With no drivers there is only an explanation: no combo box and no buffer buttons are made,
    // which is why render checks m_drivers and loops over a possibly empty button list.
    if (c.drivers().isEmpty()) {
        m_noDriver = plain(QStringLiteral("BAIXA LATÊNCIA liga o modo Rápido: o áudio fala direto com a interface (ALSA "
                                          "exclusivo, dispositivo hw:), sem o servidor de som. Ele só abre quando nenhum "
                                          "outro programa usa a interface."),
                           this);
        m_noDriver->setWordWrap(true);
        m_noDriver->setStyleSheet(QStringLiteral("color: rgba(255,255,255,210); font-weight: 700;"));
        column->addWidget(m_noDriver);
    } else {
        m_drivers = new QComboBox(this);
        m_drivers->addItems(c.drivers());
        // indexOf gives -1 when the chosen driver is not listed; the max clamps it to 0, so the
        // first driver is shown.
        m_drivers->setCurrentIndex(std::max<qsizetype>(0, c.drivers().indexOf(c.chosenDriver())));
        // The signal is connected after the initial index is set, so filling the combo box does
        // not call chooseDriver.
        connect(m_drivers, &QComboBox::currentTextChanged, this,
                guarded(kPrefix, [this](const QString& d) { m_controller->chooseDriver(d); }));
        column->addWidget(m_drivers);
        auto* note = plain(QStringLiteral("BUFFER: \"do driver\" usa o valor do painel da interface (na UR22 o painel manda; o "
                                          "app não consegue mudar). Recomendado 64 ou 128 no painel do driver."),
                           this);
        note->setWordWrap(true);
        column->addWidget(note);
        auto* buffers = new QHBoxLayout;
        for (int frames : LatencyDialogController::kBufferChoices) {
            auto* b = new QPushButton(latencyBufferLabel(frames), this);
            b->setCheckable(true);
            // The frames value is stored on the button so render can mark the one equal to
            // chosenBuffer().
            b->setProperty("frames", frames);
            connect(b, &QPushButton::clicked, this, guarded(kPrefix, [this, frames] { m_controller->chooseBuffer(frames); }));
            buffers->addWidget(b);
            m_bufferButtons.append(b);
        }
        column->addLayout(buffers);
    }
    m_message = plain({}, this);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: #FFC53D; font-weight: 700;"));
    column->addWidget(m_message);

    auto* buttons = new QHBoxLayout;
    m_panel = new QPushButton(QStringLiteral("PAINEL DO DRIVER"), this);
    m_stable = new QPushButton(QStringLiteral("ESTÁVEL"), this);
    m_lowLatency = new QPushButton(QStringLiteral("LIGAR BAIXA LATÊNCIA"), this);
    m_lowLatency->setObjectName(QStringLiteral("latencyMain"));
    m_close = new QPushButton(QStringLiteral("FECHAR"), this);
    for (QPushButton* b : {m_panel, m_stable, m_lowLatency, m_close}) {
        // With autoDefault off, pressing Enter in the dialog presses none of these buttons, LIGAR
        // BAIXA LATÊNCIA included.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    // The stretch goes in after the first button, pushing the driver-panel button to the left and
    // the other three to the right.
    buttons->insertStretch(1, 1);
    column->addLayout(buttons);
    connect(m_panel, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->openDriverPanel(); }));
    // apply(0) is the stable mode and apply(1) below is the low-latency mode.
    connect(m_stable, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->apply(0); }));
    connect(m_lowLatency, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->apply(1); }));
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_controller, &LatencyDialogController::changed, this, &LatencyDialog::render);
    render();
}

// The lookup is by the current text, and the low-latency button reads REINICIANDO... while busy,
// so searching for its usual label then returns nullptr.
QPushButton* LatencyDialog::button(const QString& text) const
{
    for (QPushButton* b : {m_panel, m_stable, m_lowLatency, m_close})
        if (b->text() == text) return b;
    return nullptr;
}

void LatencyDialog::render()
{
    const auto& c = *m_controller;
    m_now->setText(c.nowText());
    m_message->setText(c.message());
    m_message->setVisible(!c.message().isEmpty());
    m_panel->setVisible(c.chipShowsAsio());
    m_panel->setEnabled(!c.busy());
    m_stable->setEnabled(!c.busy());
    // The low-latency button has its own rule from the controller; the other buttons are only
    // disabled while a restart is busy.
    m_lowLatency->setEnabled(c.canApplyLowLatency());
    m_lowLatency->setText(c.busy() ? QStringLiteral("REINICIANDO...") : QStringLiteral("LIGAR BAIXA LATÊNCIA"));
    if (m_drivers) m_drivers->setEnabled(!c.busy());
    for (QPushButton* b : m_bufferButtons) {
        b->setEnabled(!c.busy());
        // The checked state is recomputed on every render: one button is checked when
        // chosenBuffer() matches a choice, none when it matches none.
        b->setChecked(b->property("frames").toInt() == c.chosenBuffer());
    }
    fitText();
}

void LatencyDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitText();
}

void LatencyDialog::fitText()
{
    // A window whose layout wraps words gets no minimum height from it, so a
    // longer message would squeeze the paragraphs into one another.
    QLayout* column = layout();
    column->invalidate();
    column->activate();
    // The width is the largest of the current width, the set minimum (560) and what the layout
    // needs, so fitting never narrows the dialog.
    const int w = std::max({width(), minimumWidth(), column->totalMinimumSize().width()});
    const int forWidth = column->totalHeightForWidth(w);
    // A layout that reports no height-for-width (0 or less) falls back to its size hint's height.
    const int h = forWidth > 0 ? forWidth : column->totalSizeHint().height();
    setMinimumHeight(h);
    // Resizing only on a real difference avoids a resize, and its relayout, on every render.
    if (size() != QSize(w, h)) resize(w, h);
}

}  // namespace quillo::app
