#pragma once
// The frame the tone-clone and effect-clone pages share: the title bar with
// its back arrow, the banner, and the setup and result columns; and the timer
// that reads the input levels. After the controller's changes (once per
// event-loop turn) each column is drawn anew only when what it shows changes
// shape; otherwise its widgets follow in place (levels, timer, values), so a
// press, a drag or an open drop-down survives the controller's ticks. The
// columns are also drawn anew when the window crosses the width at which they
// stand side by side.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace quillo::app {

class ToneMatchColumns;

// Registers how a shown widget follows the controller in place.
using MatchFollow = std::function<void(std::function<void()> update)>;

class MatchPageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLevelMs = 120;

    ~MatchPageView() override;

    QAbstractButton* backButton() const { return m_back; }
    bool wide() const;
    // Draws both columns anew now (normally a column is drawn anew only when its shape changes).
    void rebuild();
    // How many times each column was drawn (tests: the ticks draw nothing anew).
    int setupBuilds() const { return m_setup.builds; }
    int resultBuilds() const { return m_result.builds; }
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
    // Everything that decides which widgets a column holds and how they are
    // enabled; values that merely change (levels, progress) are followed in place.
    virtual QString setupShape() = 0;
    virtual QString resultShape() = 0;
    // Every kLevelMs once startLevels() has run.
    virtual void readLevels() = 0;

    void startLevels();
    void stopLevels();
    // After a change of the controller: one refresh on the next event-loop turn.
    void scheduleRebuild();
    // Called while a column is built: keeps `update` for the column's in-place refreshes.
    void follow(std::function<void()> update);
    MatchFollow follower();
    // The bar pinned under the setup column, for the take's controls (drawn with the setup column).
    QVBoxLayout* takeColumn() const;
    // The widget a column's rows belong to.
    QWidget* columnParent(QVBoxLayout* column) const;
    const char* area() const { return m_area; }
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Part {
        QString shape;
        std::vector<std::function<void()>> updates;
        int builds = 0;
    };
    void refresh();
    void buildPart(Part& part, QVBoxLayout* column, bool setup);
    void clearColumn(QVBoxLayout* column);

    const char* m_area;
    QVBoxLayout* m_layout = nullptr;
    QAbstractButton* m_back = nullptr;
    ToneMatchColumns* m_body = nullptr;
    QTimer m_levels;
    bool m_rebuildPending = false;
    Part m_setup;
    Part m_result;
    Part* m_building = nullptr;
};

}  // namespace quillo::app
