/*
 * Builds the body-clone bottom sheet: explanatory labels, a level row each for pickup and
 * microphone, a microphone-input combo box, a duration slider, a progress bar and the record
 * button, all drawn from one BodyCloneController that the sheet owns as a child. Each gesture goes
 * to the controller through a guarded handler. The controller's changed signal drives refresh,
 * which rewrites every widget from the controller's state. showBodyCloneSheet wraps the view in a
 * BottomSheet and dismisses it on the close button or on the controller's finished signal. On
 * closed it closes the controller and calls the caller's callback once, with the path or with
 * none.
 */
#include "features/body_clone/body_clone_sheet.h"

#include "design_system/bottom_sheet.h"
#include "design_system/quillo_icons.h"
#include "shared/event_guard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <utility>

namespace quillo::app {
namespace {

// Colours as 0xAARRGGBB. kGold fills a meter bar and kRed fills one whose meter is marked red;
// kGold is also used for the title and the status line.
const QColor kGold(0xFFE8B04Au);
const QColor kRed(0xFFFF4D4Du);
const QColor kText(0xFFF5F6F8u);
const QColor kMuted(0xFF9AA3B2u);
// The tag handed to guarded() with each gesture handler connected in the constructor.
constexpr const char* kPrefix = "QUILLO FFI:";

// Sets Qt::PlainText, so any markup in the value, such as a controller status message, shows
// literally. Colour, pixel size and weight (700 bold, 400 otherwise) go in through the label's
// stylesheet.
QLabel* text(const QString& value, const QColor& colour, int size, bool bold, QWidget* parent)
{
    auto* l = new QLabel(value, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                         .arg(colour.name())
                         .arg(size)
                         .arg(bold ? 700 : 400));
    return l;
}

}  // namespace

// Paints a rounded dark track, then a filled part whose width is fill times the widget width. For
// example, fill 0.5 on a 200-px bar fills 100 px, in kRed when the meter is red and kGold
// otherwise.
class BodyCloneMeterRow::Bar : public QWidget {
public:
    explicit Bar(QWidget* parent) : QWidget(parent) { setFixedHeight(10); }
    BodyCloneMeter meter;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF2A3140u));
        p.drawRoundedRect(rect(), 5, 5);
        // A fill of zero or below, as for no signal, leaves only the track.
        if (meter.fill <= 0) return;
        p.setBrush(meter.red ? kRed : kGold);
        p.drawRoundedRect(QRectF(0, 0, width() * meter.fill, height()), 5, 5);
    }
};

// The fixed 190-px label, a bar with stretch 1 and a fixed 64-px right-aligned value. Word wrap is
// turned off so these widths hold and the bars of both rows line up.
BodyCloneMeterRow::BodyCloneMeterRow(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_label = text(QString(), kText, 13, true, this);
    m_label->setWordWrap(false);
    m_label->setFixedWidth(190);
    m_bar = new Bar(this);
    m_value = text(QStringLiteral("-"), kText, 13, true, this);
    m_value->setWordWrap(false);
    m_value->setFixedWidth(64);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_label);
    row->addWidget(m_bar, 1);
    row->addWidget(m_value);
}

// Keeps a copy for meter() and copies the meter into the bar. update() is needed because assigning
// the bar's field does not repaint it.
void BodyCloneMeterRow::setMeter(const QString& label, const BodyCloneMeter& meter)
{
    m_meter = meter;
    m_label->setText(label);
    m_value->setText(meter.text);
    m_bar->meter = meter;
    m_bar->update();
}

// The controller is parented to the sheet, so it lives exactly as long as the view. The clock is
// passed straight through to it.
BodyCloneSheet::BodyCloneSheet(QuilloEngineBridge& bridge, BodyCloneController::Clock clock, QWidget* parent)
    : QWidget(parent), m_controller(new BodyCloneController(bridge, std::move(clock), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->addWidget(text(QStringLiteral("CLONAR VIOLÃO"), kGold, 20, true, this), 1);
    m_close = new QToolButton(this);
    m_close->setText(QStringLiteral("✕"));
    m_close->setFixedSize(36, 36);
    m_close->setFocusPolicy(Qt::NoFocus);
    // The disabled style greys the button out while refresh disables it during a recording.
    m_close->setStyleSheet(QStringLiteral("QToolButton { color: #F5F6F8; border: none; font-size: 18px; }"
                                          "QToolButton:disabled { color: #4A5262; }"));
    head->addWidget(m_close);
    column->addLayout(head);

    column->addWidget(text(QStringLiteral("Grava ao mesmo tempo o PIEZO do seu violão e um MICROFONE na frente dele e "
                                          "calcula a \"imagem acústica\" do SEU instrumento (a IR piezo -> microfone). "
                                          "Ela vai para o bloco IMAGEM ACÚSTICA (IR) e fica salva em "
                                          "Documentos/QUILLO Tamiro/Meus violoes."),
                           kText, 14, false, this));
    column->addWidget(text(QStringLiteral("COMO: violão na entrada de sempre; microfone (condensador, de preferência) em "
                                          "outra entrada da interface, a 20 a 30 cm, apontado entre o 12.º traste e a "
                                          "boca. Sala silenciosa, sem monitor alto. Ajuste os ganhos para os dois "
                                          "medidores ficarem entre -20 e -6 dB tocando forte."),
                           kMuted, 13, false, this));

    m_pickup = new BodyCloneMeterRow(this);
    m_microphone = new BodyCloneMeterRow(this);
    column->addWidget(m_pickup);
    column->addWidget(m_microphone);

    auto* micRow = new QHBoxLayout;
    QLabel* micLabel = text(QStringLiteral("Entrada do microfone:"), kText, 14, false, this);
    micLabel->setWordWrap(false);
    micRow->addWidget(micLabel);
    m_micBox = new QComboBox(this);
    m_micBox->setMinimumWidth(140);
    // The list is filled only here. Item text is 1-based ("Entrada 1" for input 0); item data is
    // the 0-based input index that refresh finds with findData.
    for (int input : m_controller->microphoneChoices())
        m_micBox->addItem(QStringLiteral("Entrada %1").arg(input + 1), input);
    micRow->addWidget(m_micBox);
    micRow->addStretch(1);
    column->addLayout(micRow);

    // Shown only while the controller reports fewer than two channels, the same condition that
    // keeps canRecord false.
    m_notice = text(QStringLiteral("A interface tem só 1 entrada ativa: precisa de 2 (violão + microfone)."), kRed, 14,
                    true, this);
    column->addWidget(m_notice);

    auto* durationRow = new QHBoxLayout;
    m_durationLabel = text(QString(), kText, 14, false, this);
    m_durationLabel->setWordWrap(false);
    m_durationLabel->setFixedWidth(120);
    m_duration = new QSlider(Qt::Horizontal, this);
    // Slider value v means v × 5 seconds: 3 gives 15 s and 12 gives 60 s. A page step of 1 moves
    // by 5 s.
    m_duration->setRange(3, 12);  // 15 to 60 s in steps of 5
    m_duration->setPageStep(1);
    durationRow->addWidget(m_durationLabel);
    durationRow->addWidget(m_duration, 1);
    column->addLayout(durationRow);

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar { background: #2A3140; border: none; border-radius: 4px; }"
                                             "QProgressBar::chunk { background: #E8B04A; border-radius: 4px; }"));
    column->addWidget(m_progress);

    m_record = new QPushButton(quilloIcon(QuilloIcon::record, QColor(0xFF000000u), 18), QStringLiteral("GRAVAR E CLONAR"),
                               this);
    m_record->setMinimumHeight(48);
    m_record->setStyleSheet(QStringLiteral("QPushButton { color: #000000; background: #E8B04A; border: none;"
                                           " border-radius: 12px; font-size: 15px; font-weight: 800; padding: 0 20px; }"
                                           "QPushButton:disabled { color: #6B7383; background: #2A3140; }"));
    column->addWidget(m_record);

    m_status = text(QString(), kGold, 14, true, this);
    column->addWidget(m_status);
    column->addWidget(text(QStringLiteral("Depois de clonar: use o violão SEU VIOLÃO (para não somar outra imagem de "
                                          "corpo) e ajuste o MIX da IMAGEM ACÚSTICA (30 a 50% é um bom começo no palco)."),
                           kMuted, 13, false, this));
    column->addStretch(1);

    // Only asks for closing; showBodyCloneSheet turns the request into a dismiss.
    connect(m_close, &QToolButton::clicked, this, [this] { emit closeRequested(); });
    // activated fires only on user choice, not when refresh sets the index. The handler passes the
    // item's input index, not its row.
    connect(m_micBox, &QComboBox::activated, this, guarded(kPrefix, [this](int index) {
                m_controller->setMicrophone(m_micBox->itemData(index).toInt());
            }));
    // valueChanged also fires on programmatic setValue, which is why refresh blocks the slider's
    // signals while setting it.
    connect(m_duration, &QSlider::valueChanged, this,
            guarded(kPrefix, [this](int value) { m_controller->setDuration(value * 5.0); }));
    connect(m_record, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->record(); }));
    // Every controller change redraws the whole sheet. The direct call draws the initial state
    // before any change arrives.
    connect(m_controller, &BodyCloneController::changed, this, &BodyCloneSheet::refresh);
    refresh();
}

void BodyCloneSheet::refresh()
{
    const auto& c = *m_controller;
    m_close->setEnabled(!c.busy());
    // Labels show inputs 1-based.
    m_pickup->setMeter(QStringLiteral("VIOLÃO (entrada %1)").arg(c.piezo() + 1),
                       BodyCloneController::meter(c.levelOf(c.piezo())));
    // With no microphone chosen (index below zero), the row shows a zero level instead of querying
    // levelOf.
    m_microphone->setMeter(QStringLiteral("MICROFONE (entrada %1)").arg(c.microphone() + 1),
                           BodyCloneController::meter(c.microphone() < 0 ? 0.0 : c.levelOf(c.microphone())));
    {
        // Scoped blocker: the programmatic selection emits nothing. When the microphone is not
        // among the items, findData gives -1 and the box shows no selection.
        const QSignalBlocker block(m_micBox);
        m_micBox->setCurrentIndex(m_micBox->findData(c.microphone()));
    }
    m_micBox->setEnabled(!c.busy());
    m_notice->setVisible(c.channels() < 2);
    m_durationLabel->setText(QStringLiteral("Duração: %1 s").arg(std::lround(c.duration())));
    {
        // Without the blocker, setValue would call setDuration back. A duration of 30 s maps to
        // value 6.
        const QSignalBlocker block(m_duration);
        m_duration->setValue(static_cast<int>(std::lround(c.duration() / 5.0)));
    }
    m_duration->setEnabled(!c.busy());
    m_progress->setVisible(c.busy());
    // Range 0..0 makes the bar an indeterminate busy indicator while the impulse response is
    // built.
    if (c.building()) {
        m_progress->setRange(0, 0);  // the analysis shows as moving
    } else {
        m_progress->setRange(0, 1000);
        // Progress 0..1 is scaled to 0..1000; for example, 0.4 shows as 400.
        m_progress->setValue(static_cast<int>(std::lround(c.progress() * 1000)));
    }
    m_record->setEnabled(c.canRecord());
    m_status->setText(c.status());
    // Hidden when empty, so no blank row takes space.
    m_status->setVisible(!c.status().isEmpty());
}

BottomSheet* showBodyCloneSheet(QWidget* host, QuilloEngineBridge& bridge,
                                std::function<void(std::optional<QString>)> done, BodyCloneController::Clock clock)
{
    // Created without a parent and handed to BottomSheet::open. The result and callback live in
    // shared_ptrs, so the lambdas below share one copy of each.
    auto* content = new BodyCloneSheet(bridge, std::move(clock));
    BottomSheetOptions options;
    options.initialFraction = 0.85;
    options.maxFraction = 0.85;
    options.background = QColor(0xFF12151Cu);
    BottomSheet* sheet = BottomSheet::open(host, content, options);
    auto result = std::make_shared<std::optional<QString>>();
    auto callback = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    QObject::connect(content, &BodyCloneSheet::closeRequested, sheet, [sheet] { sheet->dismiss(); });
    // The path is stored before dismiss, so the closed handler passes it on. Both connections use
    // the sheet as context and end with it.
    QObject::connect(&content->controller(), &BodyCloneController::finished, sheet,
                     [sheet, result](const QString& path) {
                         *result = path;
                         sheet->dismiss();
                     });
    // Closing the controller stops its timers and cancels a running recording. std::exchange
    // empties the callback before calling it, so a second closed emission calls nothing. The
    // result is empty unless finished set it.
    QObject::connect(sheet, &BottomSheet::closed, sheet, [content, result, callback] {
        content->controller().close();
        if (*callback) std::exchange(*callback, nullptr)(*result);
    });
    return sheet;
}

}  // namespace quillo::app
