/*
 * Builds the widgets of the match pages: a level meter drawn from a linear peak, tinted note
 * boxes, styled chips and buttons, the rows for choosing a source and recording a take, and a
 * container that lays the page out as two side-by-side scroll areas or as one. Many builders take
 * a MatchFollow. When it is set, they hand it a closure that reads a value again (peak, progress,
 * current channel) and updates the widget in place. Those closures hold the take controller by
 * reference, so the controller must outlive the widgets. ToneMatchColumns hands out the layouts
 * the builders fill, and saves and restores its scroll positions by index.
 */
#include "features/tone_match/presentation/tone_match_pieces.h"

#include "features/tone_library/presentation/panels/tone_colors.h"
#include "features/tone_library/presentation/panels/tone_elements.h"
#include "features/tone_library/presentation/tone_ui.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillo::app {

// Draws a rounded dark track, then a filled part of width fillOf(peak) in colorOf(peak); the
// height is fixed at 10 pixels.
class ToneMatchLevelMeter::Bar : public QWidget {
public:
    Bar(double peak, QWidget* parent) : QWidget(parent), m_peak(peak) { setFixedHeight(10); }
    void setPeak(double peak)
    {
        // Follow closures call this repeatedly with the same value, so an unchanged peak skips the
        // repaint.
        if (peak == m_peak) return;
        m_peak = peak;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x22, 0x28, 0x32));
        p.drawRoundedRect(rect(), 4, 4);
        // Example: peak 0.1 is -20 dB, so fill is (-20+60)/60 ≈ 0.667 of the width; at -60 dB or
        // silence fill is 0 and only the track is drawn.
        const double fill = fillOf(m_peak);
        if (fill <= 0) return;
        p.setBrush(colorOf(m_peak));
        p.drawRoundedRect(QRectF(0, 0, width() * fill, height()), 4, 4);
    }

private:
    double m_peak;
};

// The name is fixed at 90 pixels so the bars of stacked meters line up; the reading gets at least
// 90 so the bar does not widen and narrow as shorter readings come and go.
ToneMatchLevelMeter::ToneMatchLevelMeter(const QString& label, double peak, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    auto* name = toneLabel(label, 13, 500, tone_colors::neutral(), this);
    name->setFixedWidth(90);
    row->addWidget(name);
    m_bar = new Bar(peak, this);
    row->addWidget(m_bar, 1);
    m_value = toneLabel(textOf(peak), 12, 600, tone_colors::text(), this);
    m_value->setMinimumWidth(90);
    row->addWidget(m_value);
}

void ToneMatchLevelMeter::setPeak(double peak)
{
    m_bar->setPeak(peak);
    const QString text = textOf(peak);
    // The reading is rounded to whole dB, so most peak changes give the same text; setText is
    // skipped then.
    if (m_value->text() != text) m_value->setText(text);
}

ToneMatchLevelMeter* toneMatchMeter(const QString& label, std::function<double()> peak, const MatchFollow& follow,
                                    QWidget* parent)
{
    // peak() is called once here for the starting value; the object name is "guitarLevel" only for
    // the label "Guitarra" and "referenceLevel" for any other label.
    auto* meter = new ToneMatchLevelMeter(label, peak(), parent);
    meter->setObjectName(label == QStringLiteral("Guitarra") ? QStringLiteral("guitarLevel")
                                                             : QStringLiteral("referenceLevel"));
    // Without a follow the meter keeps its starting value; with one, the closure owns the moved
    // peak source and pushes each new reading.
    if (follow) follow([meter, peak = std::move(peak)] { meter->setPeak(peak()); });
    return meter;
}

double ToneMatchLevelMeter::dbOf(double peak)
{
    // Peak is a linear amplitude: 1.0 gives 0 dB and 0.5 about -6.02 dB; zero or negative gives
    // -100 as the silence value instead of log10's minus infinity.
    return peak > 0 ? 20.0 * std::log10(peak) : -100.0;
}

double ToneMatchLevelMeter::fillOf(double peak)
{
    // Maps -60..0 dB linearly onto 0..1; a peak above 1.0 gives positive dB and is clamped to a
    // full bar.
    return std::clamp((dbOf(peak) + 60.0) / 60.0, 0.0, 1.0);
}

QColor ToneMatchLevelMeter::colorOf(double peak)
{
    const double db = dbOf(peak);
    // Examples: peak 0.95 is about -0.45 dB and goes red, 0.5 is about -6 dB and goes green, 0.1
    // is -20 dB and stays grey.
    if (db > -1.0) return tone_colors::red();
    if (db > -12.0) return tone_colors::green();
    return QColor(0x6B, 0x74, 0x82);
}

QString ToneMatchLevelMeter::textOf(double peak)
{
    const double db = dbOf(peak);
    // The -99 cut catches the -100 silence value and any peak under about 1.1e-5; otherwise lround
    // rounds to whole dB, so -18.4 reads "  -18 dBFS".
    if (db <= -99.0) return QStringLiteral("  sem sinal");
    return QStringLiteral("  ") + QString::number(std::lround(db)) + QStringLiteral(" dBFS");
}

// Each kind has its own icon, hint falling to the info icon; hint text uses the neutral colour,
// every other kind the main text colour.
ToneMatchNote::ToneMatchNote(ToneMatchNoteKind kind, const QString& text, QWidget* parent)
    : QWidget(parent), m_kind(kind)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    const ToneIcon icon = kind == ToneMatchNoteKind::error     ? ToneIcon::exclamationCircle
                          : kind == ToneMatchNoteKind::warning ? ToneIcon::warningTriangle
                          : kind == ToneMatchNoteKind::success ? ToneIcon::tickCircle
                                                               : ToneIcon::info;
    row->addWidget(toneIconLabel(icon, colorOf(kind), 18, this), 0, Qt::AlignTop);
    m_text = toneLabel(text, 13, 500, kind == ToneMatchNoteKind::hint ? tone_colors::neutral() : tone_colors::text(), this);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
}

// hint breaks out of the switch to the neutral colour; the return after the switch also covers any
// value outside the four kinds.
QColor ToneMatchNote::colorOf(ToneMatchNoteKind kind)
{
    switch (kind) {
    case ToneMatchNoteKind::error: return tone_colors::red();
    case ToneMatchNoteKind::warning: return tone_colors::amber();
    case ToneMatchNoteKind::success: return tone_colors::green();
    case ToneMatchNoteKind::hint: break;
    }
    return tone_colors::neutral();
}

// The border is the kind's colour at 55% opacity and the fill at 10%; the half-pixel inset keeps
// the 1-pixel pen inside the widget so the stroke is not clipped.
void ToneMatchNote::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = colorOf(m_kind);
    p.setPen(QPen(tone_colors::withOpacity(c, 0.55), 1));
    p.setBrush(tone_colors::withOpacity(c, 0.10));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Checkable, so the checked style shows the chip as on; the stylesheet also covers disabled and
// the combined checked-and-disabled state.
QAbstractButton* toneMatchChip(const QString& text, bool selected, bool enabled, QWidget* parent)
{
    auto* chip = new QPushButton(text, parent);
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setEnabled(enabled);
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(QStringLiteral(
        "QPushButton { color: #C9D1DC; background: #161B23; border: 1px solid #2A323E; border-radius: 14px;"
        " padding: 5px 14px; font-size: 13px; font-weight: 600; }"
        "QPushButton:checked { color: #0B0E13; background: #FF6A2B; border-color: #FF6A2B; }"
        "QPushButton:disabled { color: #56606E; border-color: #20262F; }"
        "QPushButton:checked:disabled { color: #2A1A10; background: #8A4A2E; border-color: #8A4A2E; }"));
    return chip;
}

// At least 40 pixels high; primary uses the accent fill, otherwise an outlined dark style, each
// with its own disabled colours.
QAbstractButton* toneMatchButton(const QString& text, bool primary, bool enabled, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setEnabled(enabled);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    button->setStyleSheet(
        primary ? QStringLiteral("QPushButton { color: #0B0E13; background: #FF6A2B; border: none; border-radius: 8px;"
                                 " font-size: 14px; font-weight: 800; padding: 0 16px; }"
                                 "QPushButton:disabled { color: #3A2A22; background: #5A3624; }")
                : QStringLiteral("QPushButton { color: #E8ECF2; background: #1B212B; border: 1px solid #323B48;"
                                 " border-radius: 8px; font-size: 14px; font-weight: 700; padding: 0 16px; }"
                                 "QPushButton:disabled { color: #56606E; border-color: #222831; }"));
    return button;
}

// Uses a normal-weight 13-pixel label with word wrap on.
QLabel* toneMatchText(const QString& text, QWidget* parent, const QColor& color)
{
    auto* label = toneLabel(text, 13, 400, color, parent);
    label->setWordWrap(true);
    return label;
}

// Formats with a fixed count of decimals, then swaps the point for a comma: 12.5 with 1 gives
// "12,5", 3.14159 with 2 gives "3,14".
QString toneMatchComma(double value, int decimals)
{
    return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

// Each widget is reparented into the new box; the trailing stretch pushes them all to the left
// edge.
QWidget* toneMatchRow(QWidget* parent, std::initializer_list<QWidget*> widgets, int spacing)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) {
        w->setParent(box);
        layout->addWidget(w);
    }
    layout->addStretch(1);
    return box;
}

// The arrow is handed back through `back` so the caller can connect it; the title sits after it
// and the stretch keeps both to the left.
QWidget* toneMatchTitleBar(const QString& title, const QString& backName, QAbstractButton*& back, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 20, 6);
    auto* arrow = new QPushButton(QStringLiteral("←"), bar);
    arrow->setObjectName(backName);
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setFixedSize(40, 40);
    arrow->setStyleSheet(QStringLiteral("QPushButton { color: #E8ECF2; background: transparent; border: none;"
                                        " font-size: 22px; } QPushButton:hover { background: #1B212B; border-radius: 20px; }"));
    back = arrow;
    barRow->addWidget(arrow);
    barRow->addWidget(toneLabel(title, 20, 800, tone_colors::text(), bar));
    barRow->addStretch(1);
    return bar;
}

// Each item shows the channel plus one ("Entrada 1" for channel 0) and stores the channel itself
// as item data. If current() is not in choices, indexOf gives -1 and the "escolher" placeholder
// shows.
QWidget* toneMatchRefChannelRow(const QList<int>& choices, std::function<int()> current, bool enabled,
                                std::function<void(int)> chosen, const MatchFollow& follow, QWidget* parent)
{
    auto* refRow = new QWidget(parent);
    auto* refLayout = new QHBoxLayout(refRow);
    refLayout->setContentsMargins(0, 0, 0, 0);
    auto* label = toneLabel(QStringLiteral("Referência"), 13, 500, tone_colors::neutral(), refRow);
    label->setFixedWidth(ToneKeyValue::kLabelWidth);
    refLayout->addWidget(label);
    auto* combo = new QComboBox(refRow);
    combo->setObjectName(QStringLiteral("refChannel"));
    combo->setPlaceholderText(QStringLiteral("escolher"));
    for (int ch : choices) combo->addItem(QStringLiteral("Entrada %1").arg(ch + 1), ch);
    combo->setCurrentIndex(choices.indexOf(current()));
    if (follow)
        follow([combo, choices, current = std::move(current)] {
            const int index = choices.indexOf(current());
            if (combo->currentIndex() != index && !combo->view()->isVisible()) combo->setCurrentIndex(index);
        });
    combo->setEnabled(enabled);
    combo->setStyleSheet(QStringLiteral("QComboBox { color: #E8ECF2; background: #161B23; border: 1px solid #2A323E;"
                                        " border-radius: 6px; padding: 4px 10px; font-size: 13px; min-width: 120px; }"
                                        "QComboBox:disabled { color: #56606E; }"));
    // activated fires only on a user choice, not on setCurrentIndex, so follow updates never call
    // chosen. chosen receives the item's channel, not its index.
    QObject::connect(combo, &QComboBox::activated, combo,
                     [combo, chosen = std::move(chosen)](int index) { chosen(combo->itemData(index).toInt()); });
    refLayout->addWidget(combo);
    refLayout->addStretch(1);
    return refRow;
}

void toneMatchAddFileRows(QVBoxLayout* column, const QString& path, const ToneMatchAudio& audio, QWidget* parent)
{
    // Cuts after the last '/' or '\\', whichever is later; with neither, cut is -1 and the whole
    // path is shown.
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    column->addWidget(new ToneKeyValue(QStringLiteral("Arquivo"), path.mid(cut + 1), parent));
    // Example: 1,323,000 samples at 44100 Hz gives 30.0, shown as "30,0 s"; a rate of 0 shows 0
    // instead of dividing by zero.
    const double seconds = audio.sampleRate > 0 ? double(audio.samples.size()) / audio.sampleRate : 0.0;
    column->addWidget(new ToneKeyValue(QStringLiteral("Duração"),
                                       toneMatchComma(seconds, 1) + QStringLiteral(" s  ·  ") + ToneUi::khz(audio.sampleRate),
                                       parent));
}

void toneMatchAddRecordingRows(QVBoxLayout* column, const MatchTakeController& take, std::function<void()> cancel,
                               const MatchFollow& follow, QWidget* parent)
{
    // The range 0..1000 keeps progress to a tenth of a percent: progress() 0.25 sets 250.
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("recordProgress"));
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: #222832; border: none; border-radius: 4px; }"
                                      "QProgressBar::chunk { background: #FF6A2B; border-radius: 4px; }"));
    column->addWidget(bar);
    auto* text = toneLabel(QString(), 15, 700, tone_colors::text(), parent);
    text->setObjectName(QStringLiteral("recordingText"));
    column->addWidget(text);
    // show holds the widgets and the take by reference. It runs once now so the first frame is
    // filled, then goes to follow for later ticks.
    const auto show = [bar, text, &take] {
        bar->setValue(int(std::lround(take.progress() * 1000)));
        // Whole seconds done, rounded down: progress 0.5 of a 45 s take gives 22, "Gravando... 22
        // de 45 s".
        const int done = int(std::floor(take.progress() * take.seconds()));
        const QString now = QStringLiteral("Gravando... %1 de %2 s").arg(done).arg(take.seconds());
        if (text->text() != now) text->setText(now);
    };
    show();
    if (follow) follow(show);
    column->addWidget(toneMatchMeter(QStringLiteral("Guitarra"), [&take] { return take.guitarLevel(); }, follow, parent));
    // The reference meter is added only for the live source; the file source records only the
    // guitar.
    if (take.source() == MatchSource::live)
        column->addWidget(
            toneMatchMeter(QStringLiteral("Referência"), [&take] { return take.referenceLevel(); }, follow, parent));
    auto* button = toneMatchButton(QStringLiteral("Cancelar"), false, true, parent);
    button->setObjectName(QStringLiteral("cancelRecording"));
    QObject::connect(button, &QAbstractButton::clicked, button, [cancel = std::move(cancel)] { cancel(); });
    column->addWidget(button);
}

void toneMatchAddFileChooser(QVBoxLayout* column, const MatchTakeController& take, bool setup,
                             std::function<void()> choose, const MatchFollow& follow, QWidget* parent)
{
    // The label turns to "Trocar WAV" once a reference is loaded; the button is disabled while the
    // take is busy.
    auto* button = toneMatchButton(take.refAudio() ? QStringLiteral("Trocar WAV") : QStringLiteral("Escolher WAV"), false,
                                   !take.busy(), parent);
    button->setObjectName(QStringLiteral("chooseFile"));
    QObject::connect(button, &QAbstractButton::clicked, button, [choose = std::move(choose)] { choose(); });
    column->addWidget(toneMatchRow(parent, {button}));
    // The file rows need both a loaded reference and its path; with either missing they are left
    // out.
    if (take.refAudio() && take.refFilePath()) toneMatchAddFileRows(column, *take.refFilePath(), *take.refAudio(), parent);
    // Only in setup is the guitar meter added under the file rows.
    if (setup)
        column->addWidget(toneMatchMeter(QStringLiteral("Guitarra"), [&take] { return take.guitarLevel(); }, follow, parent));
}

void toneMatchAddTakeControls(QVBoxLayout* column, const MatchTakeController& take, bool recording, bool setup,
                              const std::optional<QString>& blockReason, std::function<void()> start,
                              std::function<void()> cancel, const MatchFollow& follow, QWidget* parent)
{
    // A block reason counts only in setup; outside setup it is dropped and neither disables the
    // button nor shows.
    const std::optional<QString> reason = setup ? blockReason : std::nullopt;
    if (recording) {
        toneMatchAddRecordingRows(column, take, std::move(cancel), follow, parent);
    } else {
        // A take that would only be refused is not offered: the reason stands right under the button.
        auto* record = toneMatchButton(setup ? QStringLiteral("GRAVAR") : QStringLiteral("GRAVAR DE NOVO"), true,
                                       !take.busy() && !reason, parent);
        record->setObjectName(QStringLiteral("record"));
        QObject::connect(record, &QAbstractButton::clicked, record, [start = std::move(start)] { start(); });
        column->addWidget(record);
    }
    if (reason) {
        auto* note = new ToneMatchNote(ToneMatchNoteKind::hint, *reason, parent);
        note->setObjectName(QStringLiteral("blockReason"));
        column->addWidget(note);
    }
    // Compares optionals: an error shows when there is no reason, or when its text differs from
    // the reason.
    if (take.errorMessage() && take.errorMessage() != reason) {
        auto* note = new ToneMatchNote(ToneMatchNoteKind::error, *take.errorMessage(), parent);
        note->setObjectName(QStringLiteral("errorNote"));
        column->addWidget(note);
    }
}

// Lists the source, busy flag, guitar input, length, the reference path (empty when none) and the
// error (a fixed placeholder when none), then each reference choice and, when audio is loaded, its
// sample count and rate. Levels and progress are left out because follow updates them in place.
QStringList toneMatchTakeShape(MatchTakeController& take)
{
    QStringList shape{QString::number(int(take.source())), QString::number(take.busy()), QString::number(take.guitar()),
                      QString::number(take.seconds()),
                      take.refFilePath().value_or(QString()), take.errorMessage().value_or(QStringLiteral("\x01"))};
    for (int ch : take.refChoices()) shape << QString::number(ch);
    if (const auto& audio = take.refAudio())
        shape << QString::number(audio->samples.size()) << QString::number(audio->sampleRate);
    return shape;
}

void toneMatchAddSourceChips(QVBoxLayout* column, const QString& liveText, bool live, bool locked,
                             std::function<void()> chooseLive, std::function<void()> chooseFile, QWidget* parent)
{
    // Both chips are disabled when locked; live selects the live chip and otherwise the file chip,
    // so exactly one is on.
    auto* liveChip = toneMatchChip(liveText, live, !locked, parent);
    liveChip->setObjectName(QStringLiteral("sourceLive"));
    auto* fileChip = toneMatchChip(QStringLiteral("ARQUIVO WAV"), !live, !locked, parent);
    fileChip->setObjectName(QStringLiteral("sourceFile"));
    QObject::connect(liveChip, &QAbstractButton::clicked, liveChip, [f = std::move(chooseLive)] { f(); });
    QObject::connect(fileChip, &QAbstractButton::clicked, fileChip, [f = std::move(chooseFile)] { f(); });
    column->addWidget(toneMatchRow(parent, {liveChip, fileChip}));
}

void toneMatchAddLiveInputRows(QVBoxLayout* column, MatchTakeController& take, std::function<void(int)> chosen,
                               bool meters, const MatchFollow& follow, QWidget* parent)
{
    // A negative guitar input reads "nenhuma"; otherwise it shows 1-based, so input 0 reads
    // "Entrada 1".
    const int guitar = take.guitar();
    const QList<int> choices = take.refChoices();
    column->addWidget(new ToneKeyValue(QStringLiteral("Guitarra"),
                                       guitar < 0 ? QStringLiteral("nenhuma") : QStringLiteral("Entrada %1").arg(guitar + 1),
                                       parent));
    // With no reference choices a fixed text row replaces the drop-down; otherwise the drop-down
    // reads refChannel from the take on each follow tick and is disabled while busy.
    if (choices.isEmpty())
        column->addWidget(new ToneKeyValue(QStringLiteral("Referência"), QStringLiteral("a interface tem só 1 entrada"), parent));
    else
        column->addWidget(toneMatchRefChannelRow(choices, [&take] { return take.refChannel(); }, !take.busy(),
                                                 std::move(chosen), follow, parent));
    // Meters are optional; when on, both guitar and reference meters follow the take's levels.
    if (meters) {
        column->addWidget(toneMatchMeter(QStringLiteral("Guitarra"), [&take] { return take.guitarLevel(); }, follow, parent));
        column->addWidget(
            toneMatchMeter(QStringLiteral("Referência"), [&take] { return take.referenceLevel(); }, follow, parent));
    }
}

void toneMatchAddSecondsChips(QVBoxLayout* column, int seconds, bool locked, std::function<void(int)> chosen,
                              QWidget* parent)
{
    QList<QWidget*> chips;
    // The lengths are fixed at 20, 30, 45 and 60 s. Only a chip equal to seconds is on, so any
    // other value leaves all four off. chosen is copied into each closure because all four share
    // it.
    for (int s : {20, 30, 45, 60}) {
        auto* chip = toneMatchChip(QStringLiteral("%1 s").arg(s), seconds == s, !locked, parent);
        chip->setObjectName(QStringLiteral("seconds%1").arg(s));
        QObject::connect(chip, &QAbstractButton::clicked, chip, [chosen, s] { chosen(s); });
        chips.append(chip);
    }
    column->addWidget(toneMatchRow(parent, {chips[0], chips[1], chips[2], chips[3]}));
}

// A 0..0 range puts QProgressBar into its busy mode, an endless moving chunk, with no text.
QWidget* toneMatchSpinner(QWidget* parent)
{
    auto* spinner = new QProgressBar(parent);
    spinner->setRange(0, 0);
    spinner->setFixedHeight(6);
    spinner->setTextVisible(false);
    spinner->setStyleSheet(QStringLiteral("QProgressBar { background: #222832; border: none; border-radius: 3px; }"
                                          "QProgressBar::chunk { background: #FF6A2B; }"));
    return spinner;
}

// scrolled builds a transparent scroll area with no horizontal bar, writes its body's layout into
// the out-parameter and records the area in m_scrolls. takeBar builds the pinned bar and sets
// m_take. Wide gives m_scrolls [setup, result]; narrow gives one entry.
ToneMatchColumns::ToneMatchColumns(bool wide, QWidget* parent) : QWidget(parent), m_wide(wide)
{
    const auto scrolled = [this](QVBoxLayout*& column, QWidget* parent) {
        auto* scroll = new QScrollArea(parent);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        auto* body = new QWidget(scroll);
        body->setObjectName(QStringLiteral("toneMatchColumnBody"));
        body->setStyleSheet(QStringLiteral("QWidget#toneMatchColumnBody { background: transparent; }"));
        column = new QVBoxLayout(body);
        column->setContentsMargins(20, 10, 20, 16);
        column->setSpacing(8);
        scroll->setWidget(body);
        m_scrolls.append(scroll);
        return scroll;
    };
    // The pinned bar: a hairline above it shows where the scrolled rows end.
    const auto takeBar = [this](QWidget* parent) {
        auto* bar = new QWidget(parent);
        bar->setObjectName(QStringLiteral("toneMatchTakeBar"));
        // WA_StyledBackground lets the stylesheet paint the top border on this plain QWidget.
        bar->setAttribute(Qt::WA_StyledBackground);
        bar->setStyleSheet(QStringLiteral("QWidget#toneMatchTakeBar { border-top: 1px solid #232A35; }"));
        m_take = new QVBoxLayout(bar);
        m_take->setContentsMargins(20, 10, 20, 12);
        m_take->setSpacing(8);
        return bar;
    };
    // Wide: a fixed-width side of kSetupWidth holds the setup scroll above the take bar, then a
    // 1-pixel divider, then the result scroll taking the rest of the width.
    if (wide) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* setupSide = new QWidget(this);
        setupSide->setFixedWidth(kSetupWidth);
        auto* side = new QVBoxLayout(setupSide);
        side->setContentsMargins(0, 0, 0, 0);
        side->setSpacing(0);
        side->addWidget(scrolled(m_setup, setupSide), 1);
        side->addWidget(takeBar(setupSide));
        row->addWidget(setupSide);
        auto* divider = new QFrame(this);
        divider->setFixedWidth(1);
        divider->setStyleSheet(QStringLiteral("background: #232A35;"));
        row->addWidget(divider);
        row->addWidget(scrolled(m_result, this), 1);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QVBoxLayout* list = nullptr;
        column->addWidget(scrolled(list, this), 1);
        column->addWidget(takeBar(this));
        // Both columns in one list: the setup part, then the result part.
        auto* setupBox = new QWidget;
        auto* resultBox = new QWidget;
        m_setup = new QVBoxLayout(setupBox);
        m_result = new QVBoxLayout(resultBox);
        for (auto* l : {m_setup, m_result}) {
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(8);
        }
        list->addWidget(setupBox);
        list->addSpacing(14);
        list->addWidget(resultBox);
        list->addStretch(1);
    }
}

// Positions come in m_scrolls order: two values when wide, one when narrow.
QList<int> ToneMatchColumns::scrollPositions() const
{
    QList<int> positions;
    for (auto* scroll : m_scrolls) positions.append(scroll->verticalScrollBar()->value());
    return positions;
}

// Applies only as many as both lists hold, so wide positions restored into a narrow layout set
// just the single list. QScrollBar clamps each value to its current range.
void ToneMatchColumns::setScrollPositions(const QList<int>& positions)
{
    for (int i = 0; i < m_scrolls.size() && i < positions.size(); ++i)
        m_scrolls[i]->verticalScrollBar()->setValue(positions[i]);
}

}  // namespace quillo::app
