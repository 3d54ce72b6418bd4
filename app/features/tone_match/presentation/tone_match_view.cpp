/*
 * Builds the tone-clone page's two columns from the controller: the setup column (where the
 * reference comes from, the input or file, the recording length and the take controls) and the
 * result column (metrics, two charts, smoothing and amount, recompute, A/B listening and saving).
 * Every button and slider handler runs through guarded(kArea, …) and only calls a controller
 * method. The controller's changed signal schedules a rebuild, so the view keeps no state of its
 * own beyond the typed clone name and the cabinet's name. Values that change without reshaping the
 * page, such as the chart curves and the amount slider, are updated in place through follow
 * callbacks.
 */
#include "features/tone_match/presentation/tone_match_view.h"

#include "features/tone_library/presentation/panels/tone_colors.h"
#include "features/tone_library/presentation/panels/tone_elements.h"
#include "features/tone_library/presentation/tone_ui.h"
#include "features/tone_match/presentation/tone_match_chart_painter.h"
#include "features/tone_match/presentation/tone_match_pieces.h"
#include "shared/event_guard.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace quillo::app {

namespace {

// The area label passed with every guarded handler and with the constructor's runGuarded call.
constexpr const char* kArea = "QUILLO TONE MATCH:";

// A row of two labels, each a line glyph followed by its text in the colour of the curve it names.
QWidget* legend(QWidget* parent, const QColor& a, const QString& aText, const QColor& b, const QString& bText)
{
    const auto item = [&](const QColor& c, const QString& t) {
        auto* l = toneLabel(QStringLiteral("━ ") + t, 12, 600, c, parent);
        return l;
    };
    return toneMatchRow(parent, {item(a, aText), item(b, bText)}, 16);
}

}  // namespace

ToneMatchFilePicker toneMatchSystemFilePicker(const QString& title)
{
    // The title is copied into the picker. A cancelled dialog returns an empty path, which becomes
    // nullopt, so pickFile then loads nothing.
    return [title](QWidget* parent) -> std::optional<QString> {
        const QString path =
            QFileDialog::getOpenFileName(parent, title, QString(), QStringLiteral("WAV (*.wav *.WAV)"));
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
}

ToneMatchView::ToneMatchView(ToneMatchController& controller, ToneMatchFilePicker picker, QWidget* parent)
    : MatchPageView(QStringLiteral("CLONAR TOM"), QStringLiteral("toneMatchBack"),
                    QStringLiteral("Copia a COR do timbre de uma referência (microfone, sala, falante, EQ do disco) para o "
                                   "gabinete do preset. A distorção e a resposta à palhetada continuam as do amp do "
                                   "preset: comece de um amp parecido. O resultado mostra a diferença medida, antes e "
                                   "depois."),
                    kArea, parent),
      m_controller(controller),
      m_picker(std::move(picker))
{
    setObjectName(QStringLiteral("toneMatchView"));
    // Any controller change leads to a scheduled redraw. The destructor undoes this connection.
    connect(&m_controller, &ToneMatchController::changed, this, guarded(kArea, [this] { scheduleRebuild(); }));
    // A second input channel is needed for a live reference. An interface reporting one channel (1
    // < 2) therefore starts in file mode, and two or more start live.
    m_controller.setSource(m_controller.engine().inputChannelCount() < 2 ? ToneMatchSource::file
                                                                          : ToneMatchSource::live);
    startLevels();
    // The cabinet name is read once, here. If it is not set, m_cabinetName stays empty and
    // cabinetText shows "...".
    runGuarded(kArea, [this] {
        m_cabinetName = m_controller.engine().cabinetDisplayName(m_controller.engine().currentCabinetId());
    });
    // Draws the first state now instead of waiting for the controller's first change.
    rebuild();
}

ToneMatchView::~ToneMatchView()
{
    // Stops the level polling and cuts the link to the controller, so no later changed signal
    // reaches this view while it is being torn down.
    stopLevels();
    disconnect(&m_controller, nullptr, this, nullptr);
}

void ToneMatchView::readLevels()
{
    // Levels are refreshed only in the setup phase. While recording or analysing, this call asks
    // the controller for nothing.
    if (m_controller.phase() == ToneMatchPhase::setup) m_controller.refreshLevels();
}

QString ToneMatchView::cabinetText()
{
    // With the cabinet off the preset plays no cabinet at all: the stored choice's name would contradict the reason.
    if (!m_controller.engine().cabinetOn()) return QStringLiteral("desligado neste preset");
    // An empty name means the constructor's read did not fill it in.
    return m_cabinetName.isEmpty() ? QStringLiteral("...") : m_cabinetName;
}

void ToneMatchView::pickFile()
{
    // A cancelled pick (nullopt) leaves the controller's reference file unchanged.
    if (const auto path = m_picker(this)) m_controller.loadRefFile(*path);
}

void ToneMatchView::buildSetup(QVBoxLayout* column)
{
    ToneMatchController& c = m_controller;
    QWidget* parent = columnParent(column);
    // While the controller is busy, the source and length chips are drawn locked.
    const bool locked = c.busy();
    const bool live = c.source() == ToneMatchSource::live;
    const bool setup = c.phase() == ToneMatchPhase::setup;

    column->addWidget(new ToneSectionTitle(QStringLiteral("1. DE ONDE VEM A REFERÊNCIA"), nullptr, parent));
    // Two chips choose between a live reference and a file. The current source is shown as
    // selected.
    toneMatchAddSourceChips(column, QStringLiteral("AO VIVO"), live, locked,
                            guarded(kArea, [this] { m_controller.setSource(ToneMatchSource::live); }),
                            guarded(kArea, [this] { m_controller.setSource(ToneMatchSource::file); }), parent);

    if (live) {
        column->addWidget(toneMatchText(
            QStringLiteral("Divida o sinal da guitarra (divisor, ou a saída \"thru\" de um pedal): um lado vai direto na "
                           "entrada da guitarra; o outro passa pelo equipamento de referência (amp microfonado, load "
                           "box, outra pedaleira) e volta na outra entrada da interface."),
            parent));
        // Each input row hands its channel number to setRefChannel. The rows are interactive only
        // in the setup phase.
        toneMatchAddLiveInputRows(column, c, guarded(kArea, [this](int ch) { m_controller.setRefChannel(ch); }), setup,
                                  follower(), parent);
    } else {
        column->addWidget(toneMatchText(
            QStringLiteral("WAV só da guitarra (sem banda, sem voz). Quanto mais longo e variado, melhor (20 s ou mais tocando)."),
            parent));
        toneMatchAddFileChooser(column, c, setup, guarded(kArea, [this] { pickFile(); }), follower(), parent);
    }

    column->addSpacing(6);
    column->addWidget(new ToneSectionTitle(QStringLiteral("2. GRAVAR"), nullptr, parent));
    column->addWidget(new ToneKeyValue(QStringLiteral("Gabinete do preset"), cabinetText(), parent));
    toneMatchAddSecondsChips(column, c.seconds(), locked, guarded(kArea, [this](int s) { m_controller.setSeconds(s); }),
                             parent);
    column->addWidget(toneMatchText(
        live ? QStringLiteral("Toque o tempo todo variando: acordes, notas soltas, cordas graves e agudas, forte e fraco. "
                              "A mesma palhetada vai para os dois.")
             : QStringLiteral("Toque algo parecido com a referência (mesma região do braço e mesma intensidade), o tempo todo."),
        parent, tone_colors::neutral()));

    // The take controls go into the separate take column, not into this one. A reason that blocks
    // recording is passed only in the setup phase; otherwise the controls get none.
    toneMatchAddTakeControls(takeColumn(), c, c.phase() == ToneMatchPhase::recording, setup,
                             setup ? c.blockReason() : std::nullopt,
                             guarded(kArea, [this] { m_controller.startRecording(); }),
                             guarded(kArea, [this] { m_controller.cancelRecording(); }), follower(),
                             columnParent(takeColumn()));
}

QString ToneMatchView::setupShape()
{
    ToneMatchController& c = m_controller;
    // The take's values, plus the phase and the cabinet text, joined with character 2. This string
    // changes whenever any of the texts or states the setup column draws changes.
    QStringList shape = toneMatchTakeShape(c);
    shape << QString::number(int(c.phase())) << cabinetText();
    // "\x01" stands for "no block reason", so a missing reason and an empty one give different
    // strings.
    if (c.phase() == ToneMatchPhase::setup) shape << c.blockReason().value_or(QStringLiteral("\x01"));
    return shape.join(QChar(2));
}

QString ToneMatchView::resultShape()
{
    const ToneMatchController& c = m_controller;
    // Holds every value the result column's texts and enabled states depend on. An absent saved
    // message is written as "\x01".
    QStringList shape{QString::number(int(c.phase())), QString::number(c.smoothing()), QString::number(int(c.listen())),
                      QString::number(c.canRecompute()), QString::number(c.previewPath().has_value()),
                      c.savedMessage().value_or(QStringLiteral("\x01"))};
    // The curve data is left out: a recompute that only changes curves leaves this string the
    // same, and the chart follow callbacks repaint the curves instead.
    if (const auto& a = c.analysis()) {
        // The metrics' texts and the warnings; the charts follow in place.
        shape << QString::number(a->ok) << QString::number(a->errorBeforeDb) << QString::number(a->errorAfterDb)
              << QString::number(a->lowCoverage) << QString::number(a->middleCoverage) << QString::number(a->highCoverage)
              << (a->confidence ? QString::number(*a->confidence) : QStringLiteral("-"))
              << (a->cutEnergyDb ? QString::number(*a->cutEnergyDb) : QStringLiteral("-")) << a->warnings();
    }
    return shape.join(QChar(2));
}

void ToneMatchView::buildResult(QVBoxLayout* column)
{
    ToneMatchController& c = m_controller;
    QWidget* parent = columnParent(column);
    // While analysing, the column holds only a spinner and its caption.
    if (c.phase() == ToneMatchPhase::analyzing) {
        column->addWidget(toneMatchSpinner(parent));
        column->addWidget(toneLabel(QStringLiteral("Calculando a correção..."), 15, 700, tone_colors::text(), parent));
        return;
    }
    column->addWidget(new ToneSectionTitle(QStringLiteral("3. RESULTADO"), nullptr, parent));
    // An analysis that is missing or not ok shows just the prompt to record, with none of the
    // controls below.
    if (!c.analysis() || !c.analysis()->ok) {
        column->addWidget(toneMatchText(QStringLiteral("Grave para ver a comparação entre a referência e a QUILLO."), parent,
                                        tone_colors::neutral()));
        return;
    }
    const ToneMatchAnalysis& a = *c.analysis();
    const ToneMatchPhase phase = c.phase();
    // In these four phases every adjustment, listening and name control is disabled. Any other
    // phase leaves them usable.
    const bool frozen = phase == ToneMatchPhase::recording || phase == ToneMatchPhase::analyzing ||
                        phase == ToneMatchPhase::saving || phase == ToneMatchPhase::saved;

    auto* metrics = new QWidget(parent);
    metrics->setObjectName(QStringLiteral("toneMatchMetrics"));
    metrics->setStyleSheet(QStringLiteral("QWidget#toneMatchMetrics { background: #121720; border: 1px solid #232A35;"
                                          " border-radius: 10px; }"));
    auto* m = new QVBoxLayout(metrics);
    m->setContentsMargins(14, 12, 14, 12);
    m->setSpacing(6);
    // The improvement fraction is shown as a rounded percentage. For example, 0.625 × 100 = 62.5,
    // and lround gives 63.
    auto* difference = toneLabel(QStringLiteral("Diferença: ") + toneMatchComma(a.errorBeforeDb, 1) + QStringLiteral(" dB  →  ") +
                                     toneMatchComma(a.errorAfterDb, 1) + QStringLiteral(" dB  (") +
                                     QString::number(std::lround(a.improvement() * 100)) + QStringLiteral("% menor)"),
                                 17, 800, tone_colors::text(), metrics);
    difference->setObjectName(QStringLiteral("difference"));
    difference->setWordWrap(true);
    m->addWidget(difference);
    m->addWidget(toneMatchText(QStringLiteral("Média em 1/3 de oitava de 80 Hz a 8 kHz. O \"depois\" usa a resposta real do "
                                              "filtro gerado."),
                               metrics, tone_colors::neutral()));
    // Each coverage fraction becomes a whole percentage; for example, 0.874 shows as 87%.
    m->addWidget(new ToneKeyValue(QStringLiteral("Gravação cobriu"),
                                  QStringLiteral("graves %1%  ·  médios %2%  ·  agudos %3%")
                                      .arg(std::lround(a.lowCoverage * 100))
                                      .arg(std::lround(a.middleCoverage * 100))
                                      .arg(std::lround(a.highCoverage * 100)),
                                  metrics));
    // No confidence is measured in file mode. In that case the line explains why instead of
    // showing a number.
    auto* confidence = new ToneKeyValue(
        QStringLiteral("Confiança"),
        a.confidence ? QString::number(std::lround(*a.confidence * 100)) + QStringLiteral("% (mesma palhetada nos dois)")
                     : QStringLiteral("não medida (modo arquivo: palhetadas diferentes)"),
        metrics);
    confidence->valueLabel()->setObjectName(QStringLiteral("confidence"));
    m->addWidget(confidence);
    // The cut energy is clamped to the range −120 to 0 dB before it is shown, so a value of −150
    // displays as −120.
    if (a.cutEnergyDb)
        m->addWidget(new ToneKeyValue(QStringLiteral("Corte do IR"),
                                      toneMatchComma(std::clamp(*a.cutEnergyDb, -120.0, 0.0), 1) +
                                          QStringLiteral(" dB de energia (quanto menor, melhor)"),
                                      metrics));
    // A fixed vertical policy keeps the metric lines and their box from stretching when the column
    // grows.
    for (auto* line : metrics->findChildren<ToneKeyValue*>()) line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    metrics->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(metrics);

    // Adds one titled chart for the analysis, then its two-colour legend.
    const auto chart = [&](const QString& title, ToneMatchChartMode mode, const QColor& ca, const QString& ta,
                           const QColor& cb, const QString& tb) {
        column->addWidget(new ToneSectionTitle(title, nullptr, parent));
        auto* painter = new ToneMatchChartPainter(mode, parent);
        painter->setObjectName(mode == ToneMatchChartMode::spectra ? QStringLiteral("chartSpectra")
                                                                   : QStringLiteral("chartCorrection"));
        painter->setAnalysis(a);
        // A recomputed analysis of the same shape: the curves are new, the page is not.
        follow([this, painter, shown = static_cast<const void*>(a.realDb.data())]() mutable {
            const auto& now = m_controller.analysis();
            // The analysis is compared by the address of its realDb buffer, not by value. The same
            // buffer means nothing was recomputed. A new buffer repaints this chart and becomes
            // the new reference point.
            if (!now || now->realDb.data() == shown) return;
            shown = now->realDb.data();
            painter->setAnalysis(*now);
        });
        column->addWidget(painter);
        column->addWidget(legend(parent, ca, ta, cb, tb));
    };
    chart(QStringLiteral("REFERÊNCIA x QUILLO (antes)"), ToneMatchChartMode::spectra, ToneMatchChartPainter::referenceColor(),
          QStringLiteral("referência"), ToneMatchChartPainter::quilloColor(), QStringLiteral("QUILLO"));
    chart(QStringLiteral("CORREÇÃO NO GABINETE"), ToneMatchChartMode::correction, ToneMatchChartPainter::requestedColor(),
          QStringLiteral("pedida"), ToneMatchChartPainter::realColor(), QStringLiteral("real"));
    for (const QString& warning : a.warnings()) column->addWidget(new ToneMatchNote(ToneMatchNoteKind::warning, warning, parent));

    column->addWidget(new ToneSectionTitle(QStringLiteral("AJUSTES"), nullptr, parent));
    QList<QWidget*> detail{toneLabel(QStringLiteral("Detalhe"), 13, 500, tone_colors::neutral(), parent)};
    detail.front()->setFixedWidth(100);
    // One chip each for 1/3, 1/6 and 1/12 octave smoothing. The controller's current value is
    // selected, and a click sets that value.
    for (int s : {3, 6, 12}) {
        auto* chip = toneMatchChip(QStringLiteral("1/%1 oitava").arg(s), c.smoothing() == s, !frozen, parent);
        chip->setObjectName(QStringLiteral("smoothing%1").arg(s));
        connect(chip, &QAbstractButton::clicked, this, guarded(kArea, [this, s] { m_controller.setSmoothing(s); }));
        detail.append(chip);
    }
    // The "Detalhe" label followed by the three chips built above.
    column->addWidget(toneMatchRow(parent, {detail[0], detail[1], detail[2], detail[3]}));
    const QString percent = QString::number(std::lround(c.amount() * 100)) + QStringLiteral("%");
    auto* amountLabel = toneLabel(QStringLiteral("Quantidade"), 13, 500, tone_colors::neutral(), parent);
    amountLabel->setFixedWidth(100);
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QStringLiteral("amount"));
    // Twenty steps of 5%. An amount of 0.35 gives lround(7.0) = 7, and moving the slider to 7
    // sends 7 / 20.0 = 0.35 back to the controller.
    slider->setRange(0, 20);
    slider->setValue(int(std::lround(c.amount() * 20)));
    slider->setEnabled(!frozen);
    slider->setAccessibleName(percent);
    slider->setMinimumWidth(200);
    connect(slider, &QSlider::valueChanged, this, guarded(kArea, [this](int v) { m_controller.setAmount(v / 20.0); }));
    auto* percentLabel = toneLabel(percent, 13, 700, tone_colors::text(), parent);
    percentLabel->setObjectName(QStringLiteral("amountPercent"));
    // The slider keeps its drag: only a value it does not show yet is set, and not while it is held.
    follow([this, slider, percentLabel] {
        const QString now = QString::number(std::lround(m_controller.amount() * 100)) + QStringLiteral("%");
        const int step = int(std::lround(m_controller.amount() * 20));
        if (!slider->isSliderDown() && slider->value() != step) {
            // Blocking signals stops this programmatic move from calling setAmount again.
            const QSignalBlocker quiet(slider);
            slider->setValue(step);
        }
        slider->setAccessibleName(now);
        if (percentLabel->text() != now) percentLabel->setText(now);
    });
    auto* amountRow = toneMatchRow(parent, {amountLabel, slider, percentLabel});
    column->addWidget(amountRow);
    // Enabled only when the page is not frozen and the controller says a recompute is possible.
    auto* recompute = toneMatchButton(QStringLiteral("RECALCULAR"), false, !frozen && c.canRecompute(), parent);
    recompute->setObjectName(QStringLiteral("recompute"));
    connect(recompute, &QAbstractButton::clicked, this, guarded(kArea, [this] { m_controller.recompute(); }));
    column->addWidget(toneMatchRow(parent, {recompute}));

    column->addWidget(new ToneSectionTitle(QStringLiteral("OUVIR (A/B)"), nullptr, parent));
    auto* original = toneMatchChip(QStringLiteral("ORIGINAL"), c.listen() == ToneMatchListen::original, !frozen, parent);
    original->setObjectName(QStringLiteral("listenOriginal"));
    // The cloned side can be chosen only once a preview path exists.
    auto* clone = toneMatchChip(QStringLiteral("CLONADO"), c.listen() == ToneMatchListen::clone,
                                !frozen && c.previewPath().has_value(), parent);
    clone->setObjectName(QStringLiteral("listenClone"));
    connect(original, &QAbstractButton::clicked, this, guarded(kArea, [this] { m_controller.listenOriginal(); }));
    connect(clone, &QAbstractButton::clicked, this, guarded(kArea, [this] { m_controller.listenClone(); }));
    column->addWidget(toneMatchRow(parent, {original, clone}));
    column->addWidget(toneMatchText(QStringLiteral("Toque a guitarra e alterne. O volume foi igualado no cálculo."), parent,
                                    tone_colors::neutral()));

    column->addWidget(new ToneSectionTitle(QStringLiteral("SALVAR"), nullptr, parent));
    // After saving, the page shows the controller's message (or "Salvo.") and a restart button,
    // and no name field or save button.
    if (phase == ToneMatchPhase::saved) {
        auto* note = new ToneMatchNote(ToneMatchNoteKind::success, c.savedMessage().value_or(QStringLiteral("Salvo.")), parent);
        note->setObjectName(QStringLiteral("savedNote"));
        column->addWidget(note);
        auto* again = toneMatchButton(QStringLiteral("NOVA GRAVAÇÃO"), false, true, parent);
        again->setObjectName(QStringLiteral("restart"));
        connect(again, &QAbstractButton::clicked, this, guarded(kArea, [this] { m_controller.restart(); }));
        column->addWidget(toneMatchRow(parent, {again}));
        return;
    }
    column->addWidget(toneLabel(QStringLiteral("Nome (sem marcas nem artistas)"), 12, 600, tone_colors::neutral(), parent));
    // The field starts from m_name, so a rebuild keeps what was typed. textEdited fires only on
    // user edits, so that is the only way m_name changes.
    auto* name = new QLineEdit(m_name, parent);
    name->setObjectName(QStringLiteral("cloneName"));
    name->setEnabled(!frozen);
    name->setStyleSheet(QStringLiteral("QLineEdit { color: #E8ECF2; background: #161B23; border: 1px solid #2A323E;"
                                       " border-radius: 6px; padding: 6px 10px; font-size: 14px; }"
                                       "QLineEdit:disabled { color: #56606E; }"));
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) { m_name = text; });
    column->addWidget(name);
    // The saving phase prefixes a glyph to the label. The button stays disabled until the phase
    // changes.
    auto* save = toneMatchButton(phase == ToneMatchPhase::saving ? QStringLiteral("◌  SALVAR NA BIBLIOTECA E USAR")
                                                                 : QStringLiteral("SALVAR NA BIBLIOTECA E USAR"),
                                 true, !frozen, parent);
    save->setObjectName(QStringLiteral("save"));
    // Saves under the current m_name, which may be empty if the player cleared the field.
    connect(save, &QAbstractButton::clicked, this, guarded(kArea, [this] { m_controller.save(m_name); }));
    column->addWidget(save);
    column->addWidget(toneMatchText(QStringLiteral("Vira um gabinete da Biblioteca (o gabinete do preset com a correção, mesmo "
                                                   "processamento de antes). Para guardar no preset, salve o preset no LIVE."),
                                    parent, tone_colors::neutral()));
}

}  // namespace quillo::app
