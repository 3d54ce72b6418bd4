#pragma once
// The frame the tone-clone and effect-clone pages share: the title bar with
// its back arrow, the banner, and the setup and result columns, drawn again
// from the page's controller after its changes (once per event-loop turn,
// keeping the scroll positions) and when the window crosses the width at which
// the columns stand side by side; and the timer that reads the input levels.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QAbstractButton;
class QVBoxLayout;

namespace quillo::app {

class ToneMatchColumns;

class MatchPageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLevelMs = 120;

    ~MatchPageView() override;

    QAbstractButton* backButton() const { return m_back; }
    bool wide() const;
    // Redraws now (normally one redraw per event-loop turn after changes).
    void rebuild();
    // The control with this object name in the current drawing, or null.
    template <typename T>
    T* control(const QString& name) const { return findChild<T*>(name); }

signals:
    void backRequested();

protected:
    // `area` prefixes the failures reported from the page's handlers.
    MatchPageView(const QString& title, const QString& backName, const QString& banner, const char* area,
                  QWidget* parent);

    virtual void buildSetup(QVBoxLayout* column) = 0;
    virtual void buildResult(QVBoxLayout* column) = 0;
    // Every kLevelMs once startLevels() has run.
    virtual void readLevels() = 0;

    void startLevels();
    void stopLevels();
    void scheduleRebuild();
    // The widget a column's rows belong to.
    QWidget* columnParent(QVBoxLayout* column) const;
    const char* area() const { return m_area; }
    void resizeEvent(QResizeEvent* event) override;

private:
    const char* m_area;
    QVBoxLayout* m_layout = nullptr;
    QAbstractButton* m_back = nullptr;
    ToneMatchColumns* m_body = nullptr;
    QTimer m_levels;
    bool m_rebuildPending = false;
};

}  // namespace quillo::app
