#pragma once
// LiveOsScreen: the live performance screen. Top to bottom: the show banner
// (only for a show's song board), the bank banner with FACTORY, and the eight
// preset cards in two rows of four. It draws its LiveScreenController and hands
// taps and drags to it; the controller starts the audio.
#include "features/live_screen/live_screen_controller.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

class QLabel;
class QGridLayout;
class QPushButton;
class QKeyEvent;

namespace quillo::app {

class LiveOsScreen;
class LiveHeader;
class LivePresetPanel;

// One card: icon, name, initials; the current card filled with its colour.
// A tap selects it; a 500 ms hold starts a drag onto another card.
class LiveCardWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 500;
    LiveCardWidget(LiveOsScreen& screen, int index, QWidget* parent = nullptr);
    int cardIndex() const { return m_index; }
    void setCardIndex(int index);
    // Redraws it after a change of its card.
    void refresh();
    bool isDragging() const { return m_dragging; }
    // The card drawn on its own, at `size` (the dragged image).
    QPixmap render(QSize size) const;

    // The morph badge's place on a card of this size, when the card has a morph.
    static QRectF badgeRect(const QRectF& body);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintCard(QPainter& painter, const QRectF& box) const;
    void startDrag();

    LiveOsScreen& m_screen;
    int m_index;
    QTimer m_hold;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointer<QLabel> m_floating;
};

class LiveMorphButton;

class LiveOsScreen : public QWidget {
    Q_OBJECT
public:
    LiveOsScreen(LiveScreenController::Options options, LiveScreenArguments arguments, QWidget* parent = nullptr);
    ~LiveOsScreen() override;

    LiveScreenController& controller() { return *m_controller; }
    const LiveScreenController& controller() const { return *m_controller; }
    LiveCardWidget* cardAt(const QPoint& globalPosition) const;
    const std::vector<LiveCardWidget*>& cardWidgets() const { return m_cardWidgets; }
    QLabel* bankName() const { return m_bankName; }
    QPushButton* factoryButton() const { return m_factory; }
    QWidget* showBanner() const { return m_showBanner; }
    // Shown while the audio is off: why, and TENTAR DE NOVO; and while it
    // keeps dropping out: how often, and what to try.
    QWidget* audioBanner() const { return m_audioBanner; }
    QLabel* audioBannerTitle() const { return m_audioTitle; }
    QLabel* audioBannerText() const { return m_audioText; }
    QPushButton* retryAudioButton() const { return m_retryAudio; }
    LiveMorphButton* morphButton() const { return m_morphButton; }
    void openBankPicker();
    void openMidiHelp();
    // True while the screen takes its keys: shown, with no dialog, sheet,
    // page or text field in front of it.
    bool takesKeys() const;

    LiveHeader* header() const { return m_header; }
    LivePresetPanel* panel() const { return m_panel; }
    QPushButton* editButton() const { return m_edit; }
    // What the bars open.
    void openLiveSetup();
    void openTuner();
    void openLatencyDialog();
    void openRack80Sheet();
    void openGuitarSheet();
    void openSongPlayback();
    void openSongPresets();

protected:
    // The screen's keys are taken for the whole window, before a focused
    // button or slider can use them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showAudioState();
    void pushPage(QWidget* page, std::function<void()> onClosed);
    void openMorphEditorPage();
    // Escape: the top page over the screen closes as its own control closes it.
    bool closeTopPage();

    LiveScreenController* m_controller;
    std::function<void(QWidget*, std::function<void()>)> m_pushPage;
    LiveEditorPages m_editorPages;
    LiveHeader* m_header = nullptr;
    LivePresetPanel* m_panel = nullptr;
    QPushButton* m_edit = nullptr;
    QWidget* m_showBanner = nullptr;
    QWidget* m_audioBanner = nullptr;
    QLabel* m_audioIcon = nullptr;
    QLabel* m_audioTitle = nullptr;
    QLabel* m_audioText = nullptr;
    QPushButton* m_retryAudio = nullptr;
    QLabel* m_bankIcon = nullptr;
    QLabel* m_bankName = nullptr;
    QPushButton* m_factory = nullptr;
    QGridLayout* m_grid = nullptr;
    std::vector<LiveCardWidget*> m_cardWidgets;
    LiveMorphButton* m_morphButton = nullptr;
    QPointer<QWidget> m_coveringPage;  // a page shown over the screen
    std::vector<QPointer<QWidget>> m_pages;  // every page shown over it, oldest first
};

// The bank picker: the built-in banks and the stored song boards; the chosen
// one is loaded through the callbacks after the sheet has closed. A song-board
// list that cannot be read throws before anything is shown.
void showQuilloBankPickerSheet(QWidget* host, const QString& currentBankId,
                               const std::vector<QuilloFactoryBankContent>& banks,
                               std::function<void(const QuilloFactoryBankContent&, bool)> onFactoryBank,
                               std::function<void(const QuilloSongBoard&)> onSongBoard);

}  // namespace quillo::app
