#pragma once
// The pieces of the library list: one item's row and one entry of the
// sidebar. They show what they are given and report taps.
#include "features/tone_library/domain/tone_records.h"
#include "features/tone_library/presentation/panels/tone_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QBoxLayout;
class QLabel;

namespace quillo::app {

class ToneLibraryRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShownTags = 4;

    // `pillBeside`: the pill at the right of the row, else under the technical line.
    ToneLibraryRow(const ToneLibraryItem& item, bool selected, bool pillBeside, QWidget* parent = nullptr);
    bool selected() const { return m_selected; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* warningIcon() const { return m_warning; }  // null when the stored copy is fine
    QAbstractButton* starButton() const { return m_star; }
    // The small labels under the name: the style, then the first tags.
    QStringList labelTexts() const;
    QWidget* pill() const { return m_pill; }
    bool pillBeside() const { return m_pillBeside; }

signals:
    void tapped();
    void starClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    bool m_pillBeside;
    QLabel* m_name;
    QLabel* m_warning = nullptr;
    QWidget* m_labels = nullptr;
    QWidget* m_pill;
    QAbstractButton* m_star;
};

// An entry of the sidebar: a coloured dot or an icon, the label on one line
// and a count at the right; an accent bar marks the chosen one.
class ToneSidebarEntry : public QAbstractButton {
public:
    ToneSidebarEntry(const QString& label, std::optional<int> count, bool selected, std::optional<QColor> dot,
                     std::optional<ToneIcon> icon, QWidget* parent = nullptr);
    bool selected() const { return m_selected; }
    QSize sizeHint() const override { return {240, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> m_count;
    bool m_selected;
    std::optional<QColor> m_dot;
    std::optional<ToneIcon> m_icon;
};

}  // namespace quillo::app
