#pragma once
// The content of the effect-clone page: the banner and the two columns (setup
// and result), redrawn from the controller after each of its changes. It
// keeps only the timer that reads the input levels while nothing is recorded.
#include "features/tone_match/application/effect_match_controller.h"
#include "features/tone_match/presentation/tone_match_view.h"

#include <QColor>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QAbstractButton;
class QVBoxLayout;

namespace quillo::app {

class ToneMatchColumns;

class EffectMatchView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLevelMs = 120;
    static constexpr const char* kPickerTitle = "Referência: WAV com os efeitos";

    EffectMatchView(EffectMatchController& controller, ToneMatchFilePicker picker, QWidget* parent = nullptr);
    ~EffectMatchView() override;

    QAbstractButton* backButton() const { return m_back; }
    bool wide() const;
    // Redraws now (normally one redraw per event-loop turn after changes).
    void rebuild();
    // The control with this object name in the current drawing, or null.
    template <typename T>
    T* control(const QString& name) const { return findChild<T*>(name); }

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

signals:
    void backRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRebuild();
    void buildSetup(QVBoxLayout* column);
    void buildResult(QVBoxLayout* column);
    void addEffectCard(QVBoxLayout* column, const QString& name, const QString& title, const QColor& color, bool found,
                       bool use, double score, const QStringList& lines, bool frozen, QWidget* parent);
    void pickFile();

    EffectMatchController& m_controller;
    ToneMatchFilePicker m_picker;
    QVBoxLayout* m_layout = nullptr;
    QAbstractButton* m_back = nullptr;
    ToneMatchColumns* m_body = nullptr;
    QTimer m_levels;
    bool m_rebuildPending = false;
};

}  // namespace quillo::app
