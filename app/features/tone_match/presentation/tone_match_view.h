#pragma once
// The content of the tone-clone page: the banner and the two columns (setup
// and result), redrawn from the controller after each of its changes. It keeps
// only the name typed for the clone, the cabinet's display name and the timer
// that reads the input levels while nothing is recorded.
#include "features/tone_match/application/tone_match_controller.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace quillo::app {

class ToneMatchColumns;

// Asks the player for the reference WAV; none when cancelled. Tests give their own.
using ToneMatchFilePicker = std::function<std::optional<QString>(QWidget* parent)>;
// The system's open dialog for one WAV file, titled `title`.
ToneMatchFilePicker toneMatchSystemFilePicker(const QString& title = QStringLiteral("Referência: WAV só da guitarra"));

class ToneMatchView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLevelMs = 120;

    ToneMatchView(ToneMatchController& controller, ToneMatchFilePicker picker, QWidget* parent = nullptr);
    ~ToneMatchView() override;

    QAbstractButton* backButton() const { return m_back; }
    const QString& cloneName() const { return m_name; }
    bool wide() const;
    // Redraws now (normally one redraw per event-loop turn after changes).
    void rebuild();
    // The control with this object name in the current drawing, or null.
    template <typename T>
    T* control(const QString& name) const { return findChild<T*>(name); }

signals:
    void backRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRebuild();
    void buildSetup(QVBoxLayout* column);
    void buildResult(QVBoxLayout* column);
    void pickFile();

    ToneMatchController& m_controller;
    ToneMatchFilePicker m_picker;
    QVBoxLayout* m_layout = nullptr;
    QAbstractButton* m_back = nullptr;
    ToneMatchColumns* m_body = nullptr;
    QString m_name = QStringLiteral("Meu timbre");
    QString m_cabinetName;
    QTimer m_levels;
    bool m_rebuildPending = false;
};

}  // namespace quillo::app
