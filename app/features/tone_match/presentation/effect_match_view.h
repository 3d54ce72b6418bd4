#pragma once
// The content of the effect-clone page: the banner and the two columns (setup
// and result), redrawn from the controller after each of its changes. It
// keeps nothing of its own.
#include "features/tone_match/application/effect_match_controller.h"
#include "features/tone_match/presentation/match_page_view.h"
#include "features/tone_match/presentation/tone_match_view.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace quillo::app {

class EffectMatchView : public MatchPageView {
    Q_OBJECT
public:
    static constexpr const char* kPickerTitle = "Referência: WAV com os efeitos";

    EffectMatchView(EffectMatchController& controller, ToneMatchFilePicker picker, QWidget* parent = nullptr);
    ~EffectMatchView() override;

    // The card lines of a found block, as the page writes them.
    static QStringList delayLines(const EffectMatchAnalysis& analysis);
    static QStringList chorusLines(const EffectMatchParams& found);
    static QStringList reverbLines(const EffectMatchParams& found);
    // "4,5 kHz" from 1000 Hz up, "800 Hz" below.
    static QString frequencyText(double hz);
    // The comparison box's two lines; none when the difference before was not measured.
    static std::optional<QStringList> comparisonLines(const EffectMatchAnalysis& analysis);
    static QColor delayColor();
    static QColor chorusColor();
    static QColor reverbColor();

protected:
    void buildSetup(QVBoxLayout* column) override;
    void buildResult(QVBoxLayout* column) override;
    QString setupShape() override;
    QString resultShape() override;
    void readLevels() override;

private:
    void addEffectCard(QVBoxLayout* column, const QString& name, const QString& title, const QColor& color, bool found,
                       bool use, double score, const QStringList& lines, bool frozen, QWidget* parent);
    void addRestart(QVBoxLayout* column, QWidget* parent);
    void pickFile();

    EffectMatchController& m_controller;
    ToneMatchFilePicker m_picker;
};

}  // namespace quillo::app
