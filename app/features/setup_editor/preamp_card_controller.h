#pragma once
// The acoustic preamp card of the block editor: every control of the preset's
// "violao" sub-document, the compressor mode chips, the body impulse response
// (cloned, picked as a WAV file or removed) and the two live readouts. The card
// keeps no copy: it reads the sub-document at each use and writes it back whole.
#include "features/presets/control_taper.h"
#include "features/presets/tamiro_preamp.h"
#include "features/setup_editor/setup_controller.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillo::app {

struct PreampRow {
    QString label;
    const char* unit;
    double min;
    double max;
    QuilloTaper taper;
    std::function<double(const QuilloTamiroPreamp&)> shown;
    std::function<void(QuilloTamiroPreamp&, double)> write;  // takes the shown value
    int param;          // node 15 parameter; kIrMix for the body mix
    double sendScale;   // the shown value times this is sent
};

struct PreampSwitch {
    QString label;
    std::function<bool(const QuilloTamiroPreamp&)> shown;
    std::function<void(QuilloTamiroPreamp&, bool)> write;
    int param;  // node 15 parameter; kWhole sends the whole preamp
};

class PreampCardController : public QObject {
    Q_OBJECT
public:
    static constexpr int kIrMix = -1;
    static constexpr int kWhole = -2;
    static constexpr int kAgcPollMs = 200;
    static constexpr int kMicPollMs = 50;

    // Hands back the path of a saved body response, or nothing (the clone sheet, the file dialog).
    using PathPicker = std::function<void(std::function<void(std::optional<QString>)>)>;

    explicit PreampCardController(SetupController& setup, QObject* parent = nullptr);

    QuilloTamiroPreamp preamp() const;

    // The rows in card order: INTENSIDADE, MIX, CONDENS., BLEND, AUTOMÁTICO, the notches, Q, the EQ, BOOST.
    static const std::vector<PreampRow>& rows();
    // AGC, IR, MICROFONE, FASE, BOOST.
    static const std::vector<PreampSwitch>& switches();
    static const PreampRow& row(const QString& label);
    static const PreampSwitch& switchRow(const QString& label);

    double rowPosition(const PreampRow& row) const;
    QString rowText(const PreampRow& row) const;
    void setRowValue(const PreampRow& row, double shown);
    void setRowPosition(const PreampRow& row, double position);
    void setSwitch(const PreampSwitch& s, bool on);
    // The card's own switch: the whole preamp.
    void setOn(bool on);
    void setCompMode(int mode);

    QString irDescription() const;
    // A WAV file chosen for the body: kept only when the engine takes it; else the previous one stays.
    void chooseIrFile(const QString& path);
    void removeIr();
    // The clone sheet's result: the new body response, whole preamp, then the message.
    void takeClonedIr(const QString& path);

    // Live readouts. tick* read the engine and say whether the shown value changed.
    double agcShown() const { return m_agcShown; }
    double micShown() const { return m_micShown; }
    bool tickAgc();
    bool tickMic();
    static QString agcText(double db);
    static double agcFill(double db);
    static QString micText(double position);

signals:
    void changed();

private:
    enum class Send { whole, param, mixOnly };
    void setViolao(const std::function<void(QuilloTamiroPreamp&)>& edit, Send send, int param = 0, double value = 0);

    SetupController& m_setup;
    double m_agcShown = 0.0;
    double m_micShown = 0.0;
};

}  // namespace quillo::app
