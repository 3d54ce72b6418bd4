#pragma once
// What the effect-match page and the screen that opens it share: the five
// operations through which the page reaches the edited preset and the engine,
// over the block of 21 delay, chorus and reverb values (EffectMatchParams).
//
// SetupEffectHost is the block editor's side; EffectMatchScreen stands in for
// the page until effect matching has its own screen: it records the calls made
// on it, so the block editor's wiring can be driven and checked.
#include "features/tone_match/domain/effect_match_params.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quillo::app {

class QuilloEngineBridge;
class QuilloPresetValues;

class EffectMatchHost {
public:
    virtual ~EffectMatchHost() = default;
    // Writes the fitted values of the flagged effects into the preset; a notice to append, when there is one.
    virtual std::optional<QString> apply(const EffectMatchParams& block, bool delay, bool chorus, bool reverb) = 0;
    virtual EffectMatchParams current() = 0;
    // The preset's own delay, chorus, reverb and rack back in the engine.
    virtual void restore() = 0;
    // The block heard in place of the preset's effects (the preset is not touched).
    virtual void preview(const EffectMatchParams& block) = 0;
    // No time effects and no rack, for a recording.
    virtual void suspend() = 0;
};

// The block editor's host: every call reads the preset and the bridge it is bound to.
class SetupEffectHost : public EffectMatchHost {
public:
    SetupEffectHost(std::function<QuilloPresetValues&()> values, std::function<QuilloEngineBridge&()> engine);

    static constexpr const char* kRackNotice =
        "O Rack 80 deste preset foi desligado (ele calava o delay e o reverb da QUILLO).";

    std::optional<QString> apply(const EffectMatchParams& block, bool delay, bool chorus, bool reverb) override;
    EffectMatchParams current() override;
    void restore() override;
    void preview(const EffectMatchParams& block) override;
    void suspend() override;

private:
    std::function<QuilloPresetValues&()> m_values;
    std::function<QuilloEngineBridge&()> m_engine;
};

// The effect-match page ("CLONAR EFEITOS") in its least form: a full page with
// a title and a close button; it keeps the host it was given and records the
// calls made through callHost*, so the opener's wiring can be checked.
class EffectMatchScreen : public QWidget {
    Q_OBJECT
public:
    EffectMatchScreen(QuilloEngineBridge& engine, std::unique_ptr<EffectMatchHost> host, QWidget* parent = nullptr);
    EffectMatchHost& host() const { return *m_host; }
    QuilloEngineBridge& engine() const { return m_engine; }
    const QStringList& calls() const { return m_calls; }
    // Calls made the way the page's controller makes them, recorded by name.
    std::optional<QString> callApply(const EffectMatchParams& block, bool delay, bool chorus, bool reverb);
    EffectMatchParams callCurrent();
    void callRestore();
    void callPreview(const EffectMatchParams& block);
    void callSuspend();
    // The page's own message after an apply (with the host's notice, when there is one).
    static QString appliedMessage(const std::optional<QString>& notice);

signals:
    void closeRequested();

private:
    QuilloEngineBridge& m_engine;
    std::unique_ptr<EffectMatchHost> m_host;
    QStringList m_calls;
};

}  // namespace quillo::app
