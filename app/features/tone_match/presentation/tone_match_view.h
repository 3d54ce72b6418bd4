#pragma once
// The content of the tone-clone page: the banner and the two columns (setup
// and result), redrawn from the controller after each of its changes. It keeps
// only the name typed for the clone and the cabinet's display name.
#include "features/tone_match/application/tone_match_controller.h"
#include "features/tone_match/presentation/match_page_view.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace quillo::app {

// Asks the player for the reference WAV; none when cancelled. Tests give their own.
using ToneMatchFilePicker = std::function<std::optional<QString>(QWidget* parent)>;
// The system's open dialog for one WAV file, titled `title`.
ToneMatchFilePicker toneMatchSystemFilePicker(const QString& title = QStringLiteral("Referência: WAV só da guitarra"));

class ToneMatchView : public MatchPageView {
    Q_OBJECT
public:
    ToneMatchView(ToneMatchController& controller, ToneMatchFilePicker picker, QWidget* parent = nullptr);
    ~ToneMatchView() override;

    const QString& cloneName() const { return m_name; }

protected:
    void buildSetup(QVBoxLayout* column) override;
    void buildResult(QVBoxLayout* column) override;
    QString setupShape() override;
    QString resultShape() override;
    void readLevels() override;

private:
    void pickFile();
    // The "Gabinete do preset" value: the cabinet's name, "..." until it is known, or that it is off.
    QString cabinetText();

    ToneMatchController& m_controller;
    ToneMatchFilePicker m_picker;
    QString m_name = QStringLiteral("Meu timbre");
    QString m_cabinetName;
};

}  // namespace quillo::app
