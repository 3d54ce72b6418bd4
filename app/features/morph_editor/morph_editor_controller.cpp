/*
 * Edits the B side of a MORPH: a second set of preset values that the engine slides to from the
 * card's values (A). Changes go through edit or editM2. These change m_s.b, emit changed and ask
 * for a send. requestSend spaces sends at least m_gapMs apart, sending at once or arming a
 * single-shot timer. send builds a table from A, B and the keys already accepted. Rows come from
 * one static table whose entries hold member pointers into the preset values, so the same few
 * methods read and write every slider and toggle. The exits (listen, test, save, remove, leave)
 * each flush or drop a pending send before acting.
 */
#include "features/morph_editor/morph_editor_controller.h"

#include "design_system/number_format.h"
#include "engine_bridge/engine_bridge.h"
#include "features/presets/preset_stores.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/setup_editor/model_choice_controller.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "shared/event_guard.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quillo::app {

namespace {

using P = QuilloPresetValues;
using K = MorphRowKind;
using T = QuilloTaper;

// Row builders: a section carries only its kind and label. A slider points at a double member and
// a toggle at a bool member, and the other pointer stays null.
MorphEditorRow section(const char* label) { return {K::section, label}; }
MorphEditorRow slider(const char* label, double min, double max, int decimals, double P::*field, T taper = T::linear)
{
    return {K::slider, label, min, max, decimals, taper, field, nullptr};
}
MorphEditorRow toggle(const char* label, bool P::*flag) { return {K::toggle, label, 0, 1, 0, T::linear, nullptr, flag}; }

}  // namespace

const std::vector<MorphEditorRow>& morphEditorRows()
{
    // A function-local static is built once, on first use, so every caller shares the same rows
    // and references into it stay valid.
    static const std::vector<MorphEditorRow> rows = [] {
        std::vector<MorphEditorRow> r{
            section("VOLUME"),
            slider("Volume em B (dB)", -20, 20, 1, &P::presetLevelMatchingDb),
            section("ENTRADA E DINÂMICA"),
            slider("Ganho de entrada (dB)", -24, 24, 1, &P::inputGainDb),
            toggle("Noise gate ligado em B", &P::noiseGateOn),
            slider("Gate threshold (dB)", -60, 0, 0, &P::noiseGateThresholdDb),
            toggle("Compressor ligado em B", &P::compressorOn),
            slider("Comp threshold (dB)", -60, -10, 0, &P::compressorThresholdDb),
            slider("Comp ratio", 1, 20, 1, &P::compressorRatio, T::ratio),
            slider("Comp makeup (dB)", -12, 24, 1, &P::compressorMakeupGainDb),
            section("DRIVE"),
            toggle("Drive ligado em B", &P::overdriveOn),
            slider("Drive", 1, 15, 1, &P::overdriveDrive),
            slider("Saída do drive", 0, 1, 2, &P::overdriveOutputLevel),
            section("VOZ DO DRIVE"),
            slider("Tone", 0, 1, 2, &P::overdriveTone),
            slider("Bass (dB)", -12, 12, 1, &P::overdriveBassDb),
            slider("Mid (dB)", -12, 12, 1, &P::overdriveMidDb),
            slider("Treble (dB)", -12, 12, 1, &P::overdriveTrebleDb),
            slider("Presence", 0, 1, 2, &P::overdrivePresence),
            section("AMP"),
            slider("Gain do amp", 0, 10, 1, &P::ampPreampGainDb),
            slider("Saída do amp", 0, 1, 2, &P::ampOutputLevel),
            slider("Graves", -12, 12, 1, &P::ampBassDb),
            slider("Médios", -12, 12, 1, &P::ampMidDb),
            slider("Agudos", -12, 12, 1, &P::ampTrebleDb),
            section("EQ"),
            slider("Low", -12, 12, 1, &P::eqLowDb),
            slider("Mid", -12, 12, 1, &P::eqMidDb),
            slider("High", -12, 12, 1, &P::eqHighDb),
            section("DELAY"),
            toggle("Delay ligado em B", &P::delayOn),
            slider("Mix (%)", 0, 100, 0, &P::delayMixPercent),
            slider("Feedback (%)", 0, 98, 0, &P::delayFeedbackPercent),
            slider("Tempo (ms)", 1, 2000, 0, &P::delayTimeMs),
            slider("Level (dB)", -24, 12, 1, &P::delayLevelDb),
            slider("Low cut (Hz)", 30, 2000, 0, &P::delayFeedbackLowCutHz, T::log),
            slider("High cut (Hz)", 500, 12000, 0, &P::delayFeedbackHighCutHz, T::log),
            section("REVERB"),
            toggle("Reverb ligado em B", &P::reverbOn),
            slider("Mix (%)", 0, 100, 0, &P::reverbMixPercent),
            slider("Decay (ms)", 200, 8000, 0, &P::reverbDecayMs),
            slider("Pre-delay (ms)", 0, 100, 0, &P::reverbPreDelayMs),
            slider("Damping (%)", 0, 100, 0, &P::reverbDampingPercent),
            slider("Level (dB)", -24, 12, 1, &P::reverbLevelDb),
            slider("High cut (Hz)", 1000, 20000, 0, &P::reverbHighCutHz, T::log),
            slider("Low cut (Hz)", 20, 1000, 0, &P::reverbLowCutHz, T::log),
            section("CHORUS"),
            toggle("Chorus ligado em B", &P::chorusOn),
            slider("Mix (%)", 0, 100, 0, &P::chorusMixPercent),
            slider("Rate (Hz)", 0.05, 8, 2, &P::chorusRateHz),
            slider("Depth (%)", 0, 100, 0, &P::chorusDepthPercent),
            slider("Largura estéreo (%)", 0, 100, 0, &P::chorusStereoWidthPercent),
            slider("Level (dB)", -24, 12, 1, &P::chorusLevelDb),
        };
        // The amp gain row is marked by its label after building. Renaming that label would
        // silently lose the knob conversion in rowValue and setRowValue.
        for (MorphEditorRow& row : r)
            if (std::strcmp(row.label, "Gain do amp") == 0) row.ampGainKnob = true;
        return r;
    }();
    return rows;
}

const MorphEditorRow& morphEditorRow(const char* label, const char* sectionLabel)
{
    // current tracks the latest section passed. Labels that repeat across sections, such as "Mix
    // (%)" in DELAY, REVERB and CHORUS, are told apart by sectionLabel. A null sectionLabel takes
    // the first match.
    const char* current = "";
    for (const MorphEditorRow& row : morphEditorRows()) {
        if (row.kind == K::section) current = row.label;
        else if (std::strcmp(row.label, label) == 0 && (sectionLabel == nullptr || std::strcmp(current, sectionLabel) == 0))
            return row;
    }
    // An unknown label, or a label outside the named section, throws rather than returning some
    // other row.
    throw std::invalid_argument(std::string("no morph editor row ") + label);
}

QuilloUserPreset saveQuilloMorphPreset(QuilloUserPresetStore& store, const QuilloPresetValues& card,
                                       const QString& name, const QuilloMorphSettings& settings,
                                       const std::optional<QString>& cabinetIrId)
{
    // The saved values are the card's, plus the current guitar when none is set, plus the morph
    // settings as JSON.
    QuilloPresetValues values = card.copy();
    values.captureCurrentGuitarIfUnset();
    values.morphJson = settings.toJson();
    // Names are matched trimmed and upper-cased, so " lead " finds an existing "LEAD" and its id
    // goes to store.save. With no match, store.save gets no id.
    const QString key = name.trimmed().toUpper();
    std::optional<QString> existing;
    for (const QuilloUserPreset& p : store.loadAll()) {
        if (p.name.trimmed().toUpper() == key) {
            existing = p.id;
            break;
        }
    }
    return store.save(name, values, cabinetIrId, existing);
}

// With args.morph, B and the rise, fall and momentary settings come from it. Otherwise
// QuilloMorphSettings::fromA starts B as a copy of A.
MorphEditorController::MorphEditorController(QuilloEngineBridge& bridge, const QuilloPresetValues& a,
                                             MorphEditorArgs args, QObject* parent)
    : QObject(parent),
      m_bridge(bridge),
      m_a(a),
      m_args(std::move(args)),
      m_s(m_args.morph ? QuilloMorphSettings{m_args.morph->b.copy(), m_args.morph->riseMs, m_args.morph->fallMs,
                                             m_args.morph->momentary}
                       : QuilloMorphSettings::fromA(a))
{
    // Single-shot: one scheduled send per gap. requestSend re-arms it only after it has fired or
    // been stopped.
    m_sendTimer.setSingleShot(true);
    connect(&m_sendTimer, &QTimer::timeout, this, guarded("QUILLO MORPH:", [this] { send(); }));
    loadLibraryIrs();
    // The first send happens right away, so the engine holds a table for this B from the moment
    // the page opens.
    send();
}

void MorphEditorController::loadLibraryIrs()
{
    // The list may arrive after the controller is gone. The QPointer turns that late result into a
    // no-op.
    QPointer<MorphEditorController> alive(this);
    auto done = [alive](QStringList ids) {
        if (!alive) return;
        alive->m_libraryIrs = std::move(ids);
        emit alive->changed();
    };
    // An injected loader replaces the library lookup entirely; it gets this controller and the
    // same completion.
    if (m_args.loadLibraryIrs) {
        m_args.loadLibraryIrs(this, done);
        return;
    }
    // A default root is set only when none exists, so a resolver someone set earlier is kept.
    if (!ToneLibraryIrSource::hasRootResolver())
        ToneLibraryIrSource::setRootResolver([] { return ToneLibraryLocation::defaultRoot(); });
    ToneLibraryIrSource::usableIrs()
        .then(this,
              [done](QList<LibraryIrEntry> list) {
                  QStringList ids;
                  for (const LibraryIrEntry& e : list) ids << e.id;
                  done(ids);
              })
        .onFailed(this, [] {});  // the list stays empty: B's cabinet is chosen among the built-in ones
}

// --- Sending ------------------------------------------------------------------------

void MorphEditorController::send()
{
    // Stopping the timer here means a direct call also cancels the pending send, so one edit never
    // goes out twice.
    m_sendTimer.stop();
    // m_keep holds the keys of every table the engine accepted, and it is fed into each new build.
    const QuilloMorphTable table = buildQuilloMorphTable(m_a, m_s.b, m_keep);
    const bool accepted = sendQuilloMorphTable(m_bridge, table, m_s.riseMs, m_s.fallMs);
    // The time is taken whether or not the engine accepted. A refused send therefore also waits a
    // full gap before the next try.
    m_lastSend.start();
    if (accepted) {
        m_keep.insert(table.keys.begin(), table.keys.end());
    } else if (!m_refused) {
        qDebug().noquote() << "QUILLO MORPH: fila do motor cheia, tabela não enviada";
    }
    // changed is emitted only when the refused state flips, so the page redraws its warning once
    // per change.
    if (m_refused != !accepted) {
        m_refused = !accepted;
        emit changed();
    }
}

void MorphEditorController::requestSend()
{
    if (m_sendTimer.isActive()) return;  // the scheduled send takes B as it is then
    // With no send yet, the gap counts as already passed, so the first request goes out at once.
    // If m_gapMs were 50 and 20 ms had passed, the timer would be armed for 30 ms.
    const qint64 since = m_lastSend.isValid() ? m_lastSend.elapsed() : m_gapMs;
    if (since >= m_gapMs) {
        send();
        return;
    }
    m_sendTimer.start(static_cast<int>(m_gapMs - since));
}

void MorphEditorController::flushSend()
{
    // Only a pending send is flushed; with nothing scheduled the engine already has the latest
    // table.
    if (m_sendTimer.isActive()) send();
}

void MorphEditorController::edit(const std::function<void(QuilloPresetValues&)>& change)
{
    change(m_s.b);
    emit changed();
    requestSend();
}

void MorphEditorController::editM2(const std::function<void(QuilloPresetValues&)>& change)
{
    change(m_s.b);
    // Records that a model, cabinet or guitar choice was made. From then on, listen hands over the
    // discrete values even if B has gone back to A's.
    m_secondModel = true;
    emit changed();
    requestSend();
    // While the page is listening to B, the new B also goes to onApplyDiscrete at once.
    if (m_listenB && m_args.onApplyDiscrete) m_args.onApplyDiscrete(m_s.b);
}

// --- Rows ------------------------------------------------------------------------------

double MorphEditorController::rowValue(const MorphEditorRow& row) const
{
    // row.number is a member pointer, so this reads whichever double field of B the row names.
    const double stored = m_s.b.*row.number;
    // The knob follows A's amplifier even when B's differs.
    if (row.ampGainKnob) return QuilloAmpGainRange::forModel(m_a.namModel).knobOf(stored);
    return stored;
}

double MorphEditorController::rowPosition(const MorphEditorRow& row) const
{
    // Clamped for display only; the stored value may lie outside min..max. Linear example: Drive 8
    // on 1..15 gives (8-1)/14 = 0.5.
    const double value = clampForDisplay(rowValue(row), row.min, row.max);
    if (row.taper != QuilloTaper::linear) return quilloTaperPos(row.taper, value, row.min, row.max);
    return (value - row.min) / (row.max - row.min);
}

QString MorphEditorController::rowText(const MorphEditorRow& row) const
{
    return formatFixed(clampForDisplay(rowValue(row), row.min, row.max), row.decimals);
}

void MorphEditorController::setRowValue(const MorphEditorRow& row, double value)
{
    // The knob value is turned back into the stored amount with A's amp range, the same range
    // rowValue used to show it.
    const double stored = row.ampGainKnob ? QuilloAmpGainRange::forModel(m_a.namModel).dbOf(value) : value;
    edit([&](QuilloPresetValues& b) { b.*row.number = stored; });
}

void MorphEditorController::setRowPosition(const MorphEditorRow& row, double position)
{
    // p >= 1 stores max exactly, rather than a value from min + p*(max-min) that rounding could
    // leave just short of it.
    const double p = std::clamp(position, 0.0, 1.0);
    if (row.taper != QuilloTaper::linear) setRowValue(row, quilloTaperValue(row.taper, p, row.min, row.max));
    else setRowValue(row, p >= 1.0 ? row.max : row.min + p * (row.max - row.min));
}

void MorphEditorController::setRowFlag(const MorphEditorRow& row, bool on)
{
    edit([&](QuilloPresetValues& b) { b.*row.flag = on; });
}

// --- Models and cabinet ---------------------------------------------------------------------

namespace {

// Added to the label of the choice that matches A, leading spaces included.
const QString kSameAsA = QStringLiteral("  (igual ao A)");

QString driveName(QuilloDriveModelId id)
{
    switch (id) {
    case QuilloDriveModelId::legacy: return QStringLiteral("LEGACY");
    case QuilloDriveModelId::tsPro: return QStringLiteral("TS PRO");
    case QuilloDriveModelId::santo: return QStringLiteral("SANTO");
    case QuilloDriveModelId::salke: return QStringLiteral("SALKE");
    case QuilloDriveModelId::ice: return QStringLiteral("ICE");
    case QuilloDriveModelId::acLead: return QStringLiteral("AC LEAD");
    case QuilloDriveModelId::modernLead: return QStringLiteral("MODERN LEAD");
    }
    // Reached only for values outside the listed cases; these show as LEGACY.
    return QStringLiteral("LEGACY");
}

}  // namespace

std::vector<MorphChoiceItem> MorphEditorController::ampItems() const
{
    std::vector<MorphChoiceItem> items;
    // Each item's number is the model's enum value, which chooseAmp gets back.
    for (QuilloNamModelId model : ModelChoiceController::builtInModels()) {
        QString label = ModelChoiceController::builtInName(model);
        if (model == m_a.namModel) label += kSameAsA;
        items.push_back({static_cast<int>(model), label});
    }
    return items;
}

std::vector<MorphChoiceItem> MorphEditorController::driveItems() const
{
    std::vector<MorphChoiceItem> items;
    // Lists every integer from 0 up to modernLead's value as a drive, named by driveName.
    for (int i = 0; i <= static_cast<int>(QuilloDriveModelId::modernLead); ++i) {
        const auto model = static_cast<QuilloDriveModelId>(i);
        QString label = driveName(model);
        if (model == m_a.driveModel) label += kSameAsA;
        items.push_back({i, label});
    }
    return items;
}

void MorphEditorController::chooseAmp(QuilloNamModelId model)
{
    editM2([model](QuilloPresetValues& b) {
        b.namModel = model;
        // Choosing a built-in amp also clears B's user model id.
        b.namUserId.reset();
    });
}

void MorphEditorController::chooseDrive(QuilloDriveModelId model)
{
    editM2([model](QuilloPresetValues& b) { b.driveModel = model; });
}

QStringList MorphEditorController::cabinetItems() const
{
    // The empty id comes first and stands for "same as A". add skips ids already listed, so an id
    // in both lists appears once.
    QStringList items{QString()};
    const auto add = [&items](const QString& id) {
        if (!items.contains(id)) items << id;
    };
    for (const QuilloCabinetIr& ir : kQuilloCabinetIrs) add(QString::fromUtf8(ir.id));
    for (const QString& id : m_libraryIrs) add(id);
    // B's own cabinet is listed even when neither list has it, unless it equals A's, which the
    // empty entry already stands for.
    if (m_s.b.cabinetIrId && m_s.b.cabinetIrId != m_a.cabinetIrId) add(*m_s.b.cabinetIrId);
    return items;
}

QString MorphEditorController::cabinetLabel(const QString& id) const
{
    if (id.isEmpty()) return QStringLiteral("IGUAL AO A");
    if (m_args.cabinetName) return m_args.cabinetName(id);
    if (ToneLibraryIrSource::isLibraryId(id))
        return ToneLibraryIrSource::cachedName(id).value_or(QString::fromLatin1(QuilloCabinetIrManager::kLibraryFallbackName));
    return QString::fromUtf8(quilloCabinetIrFind(id).displayName);
}

QString MorphEditorController::currentCabinet() const
{
    // A missing cabinet, or A's own, maps to the empty "same as A" entry.
    if (!m_s.b.cabinetIrId || m_s.b.cabinetIrId == m_a.cabinetIrId) return {};
    return *m_s.b.cabinetIrId;
}

void MorphEditorController::chooseCabinet(const QString& id)
{
    // "Same as A" stores A's id, so B keeps that cabinet if A's changes later.
    const std::optional<QString> chosen = id.isEmpty() ? m_a.cabinetIrId : std::optional<QString>(id);
    editM2([&chosen](QuilloPresetValues& b) { b.cabinetIrId = chosen; });
}

// --- Guitar ----------------------------------------------------------------------------------

MorphGuitar MorphEditorController::guitar() const
{
    const QuilloPresetValues& b = m_s.b;
    const QuilloGuitarSettings& live = m_args.liveGuitar;
    const auto fromPreset = [](const QuilloPresetValues& p) {
        return MorphGuitar{*p.guitarModel, p.guitarPosition, p.guitarVolume, p.guitarTone, p.guitarPiezoFx};
    };
    // Precedence: B's guitar, then A's, then the live guitar from the args.
    if (b.guitarModel) return fromPreset(b);
    if (m_a.guitarModel) return fromPreset(m_a);
    return {live.model, live.position, live.volume, live.tone, live.piezoFx};
}

void MorphEditorController::editGuitar(const std::function<void(QuilloPresetValues&)>& change)
{
    // The guitar shown is written in full into B before the change, so a single edit leaves B with
    // a complete guitar rather than one field.
    const MorphGuitar g = guitar();
    editM2([&](QuilloPresetValues& b) {
        b.guitarModel = g.model;
        b.guitarPosition = g.position;
        b.guitarVolume = g.volume;
        b.guitarTone = g.tone;
        b.guitarPiezoFx = g.piezoFx;
        change(b);
    });
}

void MorphEditorController::chooseGuitarPosition(int position)
{
    editGuitar([position](QuilloPresetValues& b) { b.guitarPosition = position; });
}

void MorphEditorController::setGuitarPiezoFx(bool on)
{
    editGuitar([on](QuilloPresetValues& b) { b.guitarPiezoFx = on; });
}

void MorphEditorController::setGuitarVolume(double volume)
{
    editGuitar([volume](QuilloPresetValues& b) { b.guitarVolume = volume; });
}

void MorphEditorController::setGuitarTone(double tone)
{
    editGuitar([tone](QuilloPresetValues& b) { b.guitarTone = tone; });
}

// --- Switch, times, B = A ---------------------------------------------------------------------

void MorphEditorController::setMomentary(bool on)
{
    // Momentary is not part of the sent table or its times, so no send is requested.
    m_s.momentary = on;
    emit changed();
}

void MorphEditorController::setRiseMs(double ms)
{
    m_s.riseMs = ms;
    emit changed();
    requestSend();
}

void MorphEditorController::setFallMs(double ms)
{
    m_s.fallMs = ms;
    emit changed();
    requestSend();
}

void MorphEditorController::resetBToA()
{
    // B is rebuilt from A, but the rise and fall times the user set are kept.
    QuilloMorphSettings fresh = QuilloMorphSettings::fromA(m_a);
    fresh.riseMs = m_s.riseMs;
    fresh.fallMs = m_s.fallMs;
    m_s = std::move(fresh);
    emit changed();
    requestSend();
}

// --- Listening and leaving ---------------------------------------------------------------------

void MorphEditorController::listen(bool toB)
{
    flushSend();  // the engine slides over the table the page shows
    m_listenB = toB;
    emit changed();
    m_bridge.morphEvent(9, toB ? 1.0 : 0.0);
    // When B differs from A in the discrete choices, or such a choice was made here, the side now
    // being heard goes to onApplyDiscrete.
    if ((quilloMorphHasM2(m_a, m_s.b) || m_secondModel) && m_args.onApplyDiscrete)
        m_args.onApplyDiscrete(toB ? m_s.b : m_a);
}

void MorphEditorController::testWithoutSaving()
{
    flushSend();
    // The morph is saved to the card through onSave only; no preset is made.
    if (m_args.onSave) m_args.onSave(m_s);
    emit closeRequested();
}

void MorphEditorController::removeMorph()
{
    // The pending send is dropped, not flushed, because the morph is being removed; onSave gets
    // nullopt.
    m_sendTimer.stop();
    if (m_args.onSave) m_args.onSave(std::nullopt);
    emit closeRequested();
}

bool MorphEditorController::saveAsPreset(const QString& text)
{
    const QString name = text.trimmed();
    // An empty or blank name returns false, with nothing saved and the page still open.
    if (name.isEmpty()) return false;
    flushSend();
    // onSave runs before onSaveAsPreset, so the card holds the morph before the preset is made
    // from it.
    if (m_args.onSave) m_args.onSave(m_s);
    if (m_args.onSaveAsPreset) m_args.onSaveAsPreset(name, m_s);
    emit message(QStringLiteral("Preset \"") + name + QStringLiteral("\" salvo em MEUS PRESETS com o MORPH"));
    emit closeRequested();
    return true;
}

void MorphEditorController::leave()
{
    // Leaving drops any pending send and calls no save callback.
    m_sendTimer.stop();
    emit closeRequested();
}

}  // namespace quillo::app
