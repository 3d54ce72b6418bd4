#pragma once
// LiveScreenController: the state of the live screen and the only place that
// prepares and starts the audio engine. It owns which card is current, the
// cards' display order and names, the loaded bank, the guitar and preamp last
// applied and the wah and phaser controllers; it installs the preset hooks
// while it lives. The view (LiveOsScreen) draws it and forwards taps.
//
// The start sequence runs once per engine handle (a bridge already prepared is
// left alone); after it, the first visit puts the factory bank into the cards.
// A screen going away leaves its stage (current card and morph side, order,
// names, bank, morphs, preamp) with the engine, and the next visit over that
// engine takes it back without sending anything; a pending song board is then
// loaded. Every later audio start (made elsewhere) sends the current card
// again. UI thread only.
#include "core/live_song_board_request.h"
#include "design_system/quillo_icons.h"
#include "engine_bridge/engine_types.h"
#include "features/morph_editor/morph_editor_controller.h"
#include "features/presets/factory_presets.h"
#include "features/presets/morph.h"
#include "features/presets/tamiro_preamp.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/rig/rig_services.h"
#include "features/rig/guitar_settings.h"
#include "features/song_boards/song_board_pages.h"
#include "shared/periodic_timer.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillo::app {

class AssetBundle;
class LiveAudioWatch;
class LiveInputDispatcher;
class LiveMorphController;
class PreferencesStore;
class QuilloEngineBridge;
class QuilloPhaserController;
class QuilloSongBoard;
class QuilloWahExpressionController;
class LiveScreenController;

// The editors the live screen opens over itself. Whoever builds the screen
// gives them (the application's routes), so the screen includes no editor and
// no editor needs the screen; a missing one opens nothing.
struct LiveEditorPages {
    using PagePusher = std::function<void(QWidget* page, std::function<void()> onClosed)>;
    // The block editor for the current card. `pushPage` shows the editor's own
    // pages; `context` outlives the editor. Returns the editor, not yet shown.
    std::function<QWidget*(LiveScreenController&, PagePusher pushPage, QObject* context)> setup;
    // The morph editor for the current card, shown over `host`; `onClosed`
    // runs once it has gone. Returns the page.
    std::function<QWidget*(QWidget* host, LiveScreenController&, std::function<void()> onClosed)> morph;
    // The block editor on a song-board slot as a full page with a back arrow,
    // not yet shown (the song boards' pages open it).
    std::function<QWidget*(QuilloEngineBridge&, QuilloCabinetIrManager&, const SongSlotSetup&, PreferencesStore&,
                           PagePusher pushPage, QObject* context)>
        songSlot;
};


struct LiveCard {
    QString name;
    QColor color;
    QuilloIcon icon;
};

// Why the audio is off, for the player: no interface at all, else the one
// that could not be opened (`renderId` is the chosen output, empty for the
// automatic choice).
QString liveAudioOffReason(const QList<QuilloAudioDevice>& capture, const QList<QuilloAudioDevice>& render,
                           const QString& renderId);
// Why the audio is off when it was stopped on purpose (Studio's PAUSE).
QString liveAudioPausedReason();

// The eight cards as a new screen shows them.
std::vector<LiveCard> initialLiveCards();

// The initials under a card's name: the first letter of each word, upper case,
// one space apart; the name itself when it has no word.
QString liveInitialsOf(const QString& name);

// `order` with the card `dragged` taken out and put where `target` was before
// the removal; unchanged when either is missing or they are the same card.
std::vector<int> liveCardReorder(const std::vector<int>& order, int dragged, int target);

class LiveScreenController : public QObject {
    Q_OBJECT
public:
    struct Options : RigServices {
        bool startMidi = true;
        // Lets the window paint before the start's blocking calls (prepare, files, ALSA).
        int startDelayMs = 0;
        bool startPedals = true;
        // Opens the show's song list; the view's sheet by default.
        std::function<void(const LiveScreenArguments&, std::function<void(const QuilloSongBoard&)>)> showSongsSheet;
        // Applies the saved stage routing after a start; false when no interface has opened yet.
        std::function<bool(QuilloEngineBridge&)> stagePro;  // QuilloStageProStore's by default
        std::function<void()> seedReadyMade;                // QuilloReadyMadePresets::start by default
        // Shows a page above the live screen and calls back once it is gone
        // (the application's router, else over the screen's window).
        std::function<void(QWidget* page, std::function<void()> onClosed)> pushPage;
        PeriodicTimerFactory morphPollTimer;                // a QTimer by default
        // The watch on the audio dropping out: its poll and its clock (a QTimer
        // and a steady clock by default).
        PeriodicTimerFactory audioWatchTimer;
        std::function<qint64()> audioWatchClock;
        // Opens the morph editor for the current card; the view's page from
        // `editorPages` by default.
        std::function<void()> openMorphEditor;
        LiveEditorPages editorPages;
    };

    // The fall back of the fast mode stays on screen long enough to be read on stage.
    static constexpr int kFastModeLostNoticeMs = 8000;

    LiveScreenController(Options options, LiveScreenArguments arguments, QObject* parent = nullptr);
    ~LiveScreenController() override;

    // Installs the hooks, starts the controllers and queues the start sequence.
    void start();
    // True once the step after the start has run.
    bool isStarted() const { return m_started; }
    // Why the engine plays nothing (its last start failed); empty while it plays.
    const QString& audioOffReason() const { return m_audioOffReason; }
    // Tries the audio again; the reason goes once it starts.
    void retryAudio();
    // Whether the running audio keeps dropping out, read from the engine.
    LiveAudioWatch& audioWatch() { return *m_audioWatch; }
    const LiveAudioWatch& audioWatch() const { return *m_audioWatch; }

    int selectedIndex() const { return m_selectedIndex; }
    const std::vector<int>& cardOrder() const { return m_cardOrder; }
    const std::vector<LiveCard>& cards() const { return m_cards; }
    const QuilloBank& currentBank() const { return m_currentBank; }
    const std::vector<QuilloFactoryBankContent>& bankContents() const { return m_bankContents; }
    const QuilloGuitarSettings& guitar() const { return m_guitar; }
    // The guitar the picker edits in place; sendGuitar() after each change.
    QuilloGuitarSettings& editableGuitar() { return m_guitar; }
    const QuilloTamiroPreamp& preamp() const { return m_preamp; }
    bool morphB() const;
    LiveMorphController& morph() { return *m_morph; }
    const LiveMorphController& morph() const { return *m_morph; }
    LiveInputDispatcher& input() { return *m_input; }
    QuilloWahExpressionController* wahExpression() const { return m_wahExp; }
    QuilloPhaserController* phaser() const { return m_phaser; }
    // False once the screen is going: late MIDI messages and timers do nothing.
    bool isShown() const { return !m_disposed; }
    QuilloEngineBridge& bridge() const;
    const LiveScreenArguments& arguments() const { return m_arguments; }
    QuilloCabinetIrManager& cabinetIrs() { return *m_cabinetIrs; }
    PreferencesStore& preferences() const { return m_preferences; }

    // The morph settings of a card: its preset's own, else the screen's override.
    std::optional<QuilloMorphSettings> morphFor(int index) const;
    QString morphKeyFor(int index) const;
    void setMorphOverride(int index, const QuilloMorphSettings& settings);
    // Keeps a card's morph settings (none removes them): in its preset's own
    // morph document when it has one, else as the screen's override.
    void saveMorphFor(int index, const std::optional<QuilloMorphSettings>& settings);
    // What the morph editor of the current card is opened with: its name,
    // colour, morph and the three callbacks, all aimed at that card.
    MorphEditorArgs morphEditorArgs();

    // A tap on card `index`: select and send it; on the current card with a
    // morph, only switch the morph side.
    void tapCard(int index);
    // A drag of card `dragged` dropped on card `target`.
    void dropCard(int dragged, int target);
    // Sends card `index` (morph reset, preset, morph table, cabinet response).
    void applyPresetAt(int index);
    void applyFactoryBankContent(const QuilloFactoryBankContent& content, bool showSnackBar = true);
    void applySongBoard(const QuilloSongBoard& board);
    // The latency chip found the fast mode gone. When the stored choice still
    // asks for it, the mode fell back by itself: the player is told once.
    void fastModeLost();
    void openSourceSetlist();
    // Makes card `index` current and sends it.
    void showCard(int index);
    // Switches the morph side the engine targets.
    void setMorphB(bool b);
    // LIMPO: the engine's clean bypass; unchanged when the engine's ring is full.
    void toggleCleanBypass();
    bool cleanBypass() const;
    // The cabinet response of `values`: their own, else the saved selection (not persisted).
    void applyPresetCabinetIr(QuilloEngineBridge& bridge, const QuilloPresetValues& values);
    void openMorphEditor();
    // The morph editor has closed, whatever it returned: the card is sent again
    // with its possibly new morph, back on side A.
    void morphEditorClosed();

    // The current-preset panel. BOOST and ANTI-MIC change the preamp last applied, write it into the
    // current card and send the whole preamp.
    void toggleBoost();
    void toggleAntiFeedback();
    // The rack sheet's change: the rack's state goes into the current card.
    void onRack80PanelChanged();
    // The guitar picker's change: keeps `next`, sends it, stores it and writes it into the current card.
    void changeGuitar(const QuilloGuitarSettings& next);
    void sendGuitar();
    // The block editor closed; `hadMorph` = the card had a morph when it was
    // opened. With a morph then or now the card is sent again (side A).
    void liveSetupClosed(bool hadMorph);

signals:
    // Something the view shows changed.
    void changed();

private:
    void followAudioStarts(QuilloEngineBridge& bridge);
    void readAudioState(QuilloEngineBridge& bridge);
    // The saved Stage Pro routing, after a start that succeeded.
    void applyStagePro(QuilloEngineBridge& bridge);
    void initAudioEngine();
    void prepareEngineOnce(QuilloEngineBridge& bridge);
    void afterStart();
    void changeViolao(const std::function<void(QuilloTamiroPreamp&)>& change);
    void keepStage();
    // The cards' names from the shared list the screens that load the cards write.
    void takeCardNames();
    // Stores card `index` of a built-in bank as the player's edit of it.
    void keepCardEdits(int index);
    bool takeBackStage(QuilloEngineBridge& engine);

    Options m_options;
    LiveScreenArguments m_arguments;
    PreferencesStore& m_preferences;
    int m_selectedIndex = 0;
    std::vector<QuilloFactoryBankContent> m_bankContents;
    QuilloBank m_currentBank;
    std::vector<int> m_cardOrder{0, 1, 2, 3, 4, 5, 6, 7};
    std::unique_ptr<QuilloCabinetIrManager> m_cabinetIrs;
    std::map<QString, QuilloMorphSettings> m_morphOverrides;
    QuilloGuitarSettings m_guitar;
    QuilloTamiroPreamp m_preamp;
    std::vector<LiveCard> m_cards;
    QuilloWahExpressionController* m_wahExp = nullptr;
    QuilloPhaserController* m_phaser = nullptr;
    LiveMorphController* m_morph = nullptr;
    LiveInputDispatcher* m_input = nullptr;
    LiveAudioWatch* m_audioWatch = nullptr;
    QMetaObject::Connection m_midi;
    QString m_audioOffReason;
    QPointer<QuilloEngineBridge> m_stageEngine;  // the engine the stage is left with
    bool m_started = false;
    bool m_inStartSequence = false;
    bool m_stageProPending = false;  // the start's streams have not opened yet
    bool m_disposed = false;
};

}  // namespace quillo::app
