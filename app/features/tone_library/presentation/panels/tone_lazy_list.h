#pragma once
// A scrolling column of rows of their own heights, only those in sight alive
// as widgets: thousands of rows scroll as lightly as ten. Heights are measured
// as rows come into sight; the rest are estimated from those measured.
#include <QAbstractScrollArea>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace quillo::app {

class ToneLazyList : public QAbstractScrollArea {
public:
    static constexpr int kSpacing = 6;
    using Factory = std::function<QWidget*(int index, QWidget* parent)>;

    ToneLazyList(int count, Factory make, QWidget* parent = nullptr);
    QWidget* row(int index) const;  // null while out of sight
    int aliveRows() const { return static_cast<int>(m_alive.size()); }
    const std::map<int, QWidget*>& alive() const { return m_alive; }
    int count() const { return m_count; }
    // Measures the rows in sight again (one was opened or closed).
    void remeasure();
    // Other rows: every row in sight is made anew (the factory kept when none is given).
    void reset(int count, Factory make = {});

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void place();
    int heightOf(QWidget* row, int width) const;

    int m_count;
    Factory m_make;
    std::vector<int> m_heights;  // -1: not measured at the current width
    std::map<int, QWidget*> m_alive;
    long long m_measuredSum = 0;
    int m_measured = 0;
    int m_width = -1;
    bool m_placing = false;
};

}  // namespace quillo::app
