#pragma once
// The morph editor's logic: the working B state of one card's morph, the rows
// that change it, listening to A or B, and the table sent to the engine after
// every change. The card's own preset (A) is only read; nothing is stored
// here: the result is handed over through the opener's callbacks.
//
// Sends during a slider drag are coalesced: a change sends the table at once
// when the last send is at least kSendGapMs old, otherwise one send is
// scheduled for when the gap has passed and it carries B as it is then. A
// slider's release sends at once whatever is pending, so the position the
// guitarist let go of is always the last table the engine gets.
//
// UI thread only.
#include "features/presets/control_taper.h"
#include "features/presets/morph.h"
#include "features/rig/guitar_settings.h"

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillo::app {

class QuilloEngineBridge;
class QuilloUserPresetStore;
struct QuilloUserPreset;

// SALVAR COMO PRESET on the live screen's side: a user preset made of the
// card's preset (with the guitar in use when it names none) and the morph
// inside. A stored preset whose name matches, ignoring case and outer blanks,
// is replaced, never duplicated.
QuilloUserPreset saveQuilloMorphPreset(QuilloUserPresetStore& store, const QuilloPresetValues& card,
                                       const QString& name, const QuilloMorphSettings& settings,
                                       const std::optional<QString>& cabinetIrId);

// What the opener gives the editor; fixed for the editor's life.
struct MorphEditorArgs {
    QuilloGuitarSettings liveGuitar;  // last fallback for the guitar shown in B
    QString presetName;
    QColor presetColor{0xFFFF6A2Bu};
    std::optional<QuilloMorphSettings> morph;  // the card's morph; none when it has none yet
    // Keeps the settings for the card; none removes the card's morph.
    std::function<void(const std::optional<QuilloMorphSettings>&)> onSave;
    // Applies at once what the morph cannot slide (guitar, models, cabinet).
    std::function<void(const QuilloPresetValues&)> onApplyDiscrete;
    // Stores a user preset made of the card's preset with these settings.
    std::function<void(const QString& name, const QuilloMorphSettings&)> onSaveAsPreset;
    // The tone library's usable impulse-response ids, handed to `done` on the
    // UI thread (the library's own listing by default; a failure gives none).
    std::function<void(QObject* context, std::function<void(QStringList)> done)> loadLibraryIrs;
    // A cabinet id's name (the catalogue's by default).
    std::function<QString(const QString& id)> cabinetName;
};

enum class MorphRowKind { section, slider, toggle };

// One row of the editor's list: a section heading, a slider or a switch of B.
struct MorphEditorRow {
    MorphRowKind kind;
    const char* label;
    double min = 0.0;
    double max = 1.0;
    int decimals = 2;
    QuilloTaper taper = QuilloTaper::linear;
    double QuilloPresetValues::* number = nullptr;  // slider
    bool QuilloPresetValues::* flag = nullptr;      // switch
    bool ampGainKnob = false;  // shown 0..10 through A's gain range, stored in dB
};

// VOLUME .. CHORUS, top to bottom.
const std::vector<MorphEditorRow>& morphEditorRows();
const MorphEditorRow& morphEditorRow(const char* label, const char* section = nullptr);

// The guitar shown in B, resolved field by field.
struct MorphGuitar {
    int model = 0;
    int position = 2;
    double volume = 10.0;
    double tone = 10.0;
    bool piezoFx = false;
    bool operator==(const MorphGuitar&) const = default;
};

struct MorphChoiceItem {
    int value;
    QString label;
};

class MorphEditorController : public QObject {
    Q_OBJECT
public:
    static constexpr int kSendGapMs = 50;

    // Sends the first table before returning, so the engine holds this card's
    // A/B table before the page is drawn.
    MorphEditorController(QuilloEngineBridge& bridge, const QuilloPresetValues& a, MorphEditorArgs args,
                          QObject* parent = nullptr);

    const MorphEditorArgs& args() const { return m_args; }
    const QuilloPresetValues& a() const { return m_a; }
    const QuilloMorphSettings& settings() const { return m_s; }
    const QuilloPresetValues& b() const { return m_s.b; }
    bool listeningB() const { return m_listenB; }
    bool refused() const { return m_refused; }
    const std::set<std::string>& keepSet() const { return m_keep; }
    bool secondModel() const { return m_secondModel; }
    bool canRemove() const { return m_args.morph.has_value(); }
    const QStringList& libraryIrs() const { return m_libraryIrs; }
    QString title() const { return QStringLiteral("MORPH  ") + m_args.presetName; }

    // --- Rows of the table -------------------------------------------------
    double rowValue(const MorphEditorRow& row) const;  // in the row's unit, not clamped
    double rowPosition(const MorphEditorRow& row) const;  // 0..1
    QString rowText(const MorphEditorRow& row) const;
    void setRowValue(const MorphEditorRow& row, double value);
    void setRowPosition(const MorphEditorRow& row, double position);
    bool rowFlag(const MorphEditorRow& row) const { return m_s.b.*row.flag; }
    void setRowFlag(const MorphEditorRow& row, bool on);

    // --- Amplifier, drive and cabinet in B (switched, not slid) ----------------
    std::vector<MorphChoiceItem> ampItems() const;
    std::vector<MorphChoiceItem> driveItems() const;
    int ampValue() const { return static_cast<int>(m_s.b.namModel); }
    int driveValue() const { return static_cast<int>(m_s.b.driveModel); }
    void chooseAmp(QuilloNamModelId model);
    void chooseDrive(QuilloDriveModelId model);
    // The empty id first ("IGUAL AO A"), the catalogue, the library, B's own id.
    QStringList cabinetItems() const;
    QString cabinetLabel(const QString& id) const;
    QString currentCabinet() const;
    void chooseCabinet(const QString& id);

    // --- The guitar in B --------------------------------------------------------
    MorphGuitar guitar() const;
    void chooseGuitarPosition(int position);
    void setGuitarPiezoFx(bool on);
    void setGuitarVolume(double volume);
    void setGuitarTone(double tone);

    // --- Switch and times ---------------------------------------------------------
    void setMomentary(bool on);
    void setRiseMs(double ms);
    void setFallMs(double ms);
    void resetBToA();  // "B IGUAL A A"

    // --- Listening and leaving --------------------------------------------------------
    void listen(bool toB);
    void testWithoutSaving();  // TESTAR SEM SALVAR
    void removeMorph();        // REMOVER MORPH
    // SALVAR COMO PRESET with the dialog's text: false (nothing done) for a blank name.
    bool saveAsPreset(const QString& name);
    void leave();  // the back arrow: no callback

    // Sends a table that waits for the gap now (a slider let go).
    void flushSend();
    bool sendPending() const { return m_sendTimer.isActive(); }
    // 0 sends every change at once (tests of single edits).
    void setSendGapMs(int ms) { m_gapMs = ms; }

signals:
    void changed();
    void closeRequested();
    // A short message for the snack bar.
    void message(const QString& text);

private:
    void edit(const std::function<void(QuilloPresetValues&)>& change);
    void editM2(const std::function<void(QuilloPresetValues&)>& change);
    void editGuitar(const std::function<void(QuilloPresetValues&)>& change);
    void requestSend();
    void send();
    void loadLibraryIrs();

    QuilloEngineBridge& m_bridge;
    const QuilloPresetValues& m_a;
    MorphEditorArgs m_args;
    QuilloMorphSettings m_s;
    QStringList m_libraryIrs;
    bool m_listenB = false;
    bool m_refused = false;
    std::set<std::string> m_keep;
    bool m_secondModel = false;
    int m_gapMs = kSendGapMs;
    QTimer m_sendTimer;
    QElapsedTimer m_lastSend;
};

}  // namespace quillo::app
