#pragma once
// "SONG": the backing tracks of the song library, their import and search, the
// preview of the selected track and its guitar reduction. A view over
// SongScreenController, which holds the state and is what the tests drive.
#include "features/song_engine/song_screen_controller.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace quillo::app {

class ElidedLabel;

class SongPlaybackScreen : public QWidget {
    Q_OBJECT
public:
    explicit SongPlaybackScreen(SongScreenController::ChooseFile chooseFile = {}, QWidget* parent = nullptr);

    SongScreenController& controller() const { return *m_controller; }
    // The least "SHOWS" page laid over this screen, while it is open.
    QWidget* showSelector() const { return m_showSelector; }
    void openShowSelector();

signals:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildMusicasTab();
    QWidget* buildTransport();
    void refresh();
    void refreshList();
    void refreshTransport();

    SongScreenController* m_controller;
    QTabBar* m_tabs = nullptr;
    QPushButton* m_showChip = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_importButton = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QString m_listShown;  // what the list rows were built for
    // Normal transport.
    QWidget* m_normal = nullptr;
    ElidedLabel* m_trackTitle = nullptr;
    QToolButton* m_previewPlay = nullptr;
    QToolButton* m_previewStop = nullptr;
    QPushButton* m_reductionButton = nullptr;
    // Reduction transport.
    QWidget* m_reduction = nullptr;
    ElidedLabel* m_fileName = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_notice = nullptr;
    QWidget* m_stemTransport = nullptr;
    QLabel* m_intensity = nullptr;
    QSlider* m_slider = nullptr;
    QToolButton* m_loop = nullptr;
    QToolButton* m_stemPlay = nullptr;
    QToolButton* m_stemStop = nullptr;
    QPointer<QWidget> m_showSelector;
};

}  // namespace quillo::app
