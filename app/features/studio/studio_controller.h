#pragma once
// The Studio tab's state and its calls into the engine: the chain modules as
// the screen shows them, the chosen stage preset, whether the audio plays and
// the cabinet's name. It works on the live cards' own preset objects, never
// prepares the engine and sends nothing when it is made; the pieces of the
// screen only draw it and report taps.
//
// The play switch tells what the engine does: it starts from the bridge's
// record (a start that succeeded, no stop since) and takes each start's result.
#include "features/studio/studio_model.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace quillo::app {

class QuilloCabinetIrManager;
class QuilloEngineBridge;
class QuilloPresetValues;
class QuilloSongBoard;

class StudioController : public QObject {
    Q_OBJECT
public:
    StudioController(std::function<QuilloEngineBridge&()> bridge, QuilloCabinetIrManager& cabinets,
                     QObject* parent = nullptr);

    const std::vector<StudioModule>& modules() const { return m_modules; }
    const StudioModule& module(const QString& id) const;
    int selectedIndex() const { return m_selectedIndex; }
    // Named as the live card is now.
    StudioPresetOption selectedOption() const;
    QuilloPresetValues& selectedPreset() const;
    bool playing() const { return m_playing; }
    const QString& cabDisplayName() const { return m_cabDisplayName; }
    QuilloEngineBridge& bridge() const { return m_bridge(); }
    QuilloCabinetIrManager& cabinets() const { return m_cabinets; }

    // Sends preset `index` whole (also when already chosen), loads its cabinet
    // without storing the choice, and shows its block flags.
    void selectPreset(int index);
    void previousPreset() { selectPreset((m_selectedIndex + 7) % 8); }
    void nextPreset() { selectPreset((m_selectedIndex + 1) % 8); }
    // Flips a module on screen and, for the ten engine blocks, in the engine.
    void toggleModule(const QString& id);
    // The knob positions of the chosen preset, in quickControlLabels() order.
    StudioKnobValues quickControlValues() const;
    // Sends one knob's message; a refused one is dropped.
    void applyQuickControlChange(const QString& label, double position);
    // The filled slots into the cards, then the chosen card sent again and the notice.
    void applySongBoard(const QuilloSongBoard& board);
    // PAUSE stops the audio; PLAY starts it and shows what the start gave.
    void togglePlay();
    // The stored cabinet selection's name on the CAB card.
    void loadCabDisplayName();

signals:
    void changed();
    // The chosen preset changed (the quick knobs are read again).
    void selectedChanged();

private:
    void syncModulesFromPreset(const QuilloPresetValues& preset);

    std::function<QuilloEngineBridge&()> m_bridge;
    QuilloCabinetIrManager& m_cabinets;
    std::vector<StudioModule> m_modules;
    int m_selectedIndex = 0;
    bool m_playing = false;
    QString m_cabDisplayName = QStringLiteral("QUILLO DEFAULT");
};

}  // namespace quillo::app
