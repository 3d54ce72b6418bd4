#pragma once
// The panel through which the guitarist follows and steers one import: laid
// over the whole library page while the controller holds an import, it dims
// what is behind and shows a card with one of four views by the import's
// phase (analysing, preview, committing, result). It keeps only which rows
// are expanded; everything else comes from the controller's import, and every
// action is a controller operation.
#include "design_system/elided_label.h"
#include "features/tone_library/presentation/panels/tone_icons.h"
#include "features/tone_library/presentation/panels/tone_import_view.h"
#include "features/tone_library/presentation/panels/tone_lazy_list.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <map>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillo::app {

class ToneLibraryController;
class ToneImportRow;

class ToneImportList;

class ToneImportPanel : public QWidget {
    Q_OBJECT
public:
    // The footer's buttons share one line with the checkboxes from this width.
    static constexpr int kFooterOneLine = 560;
    // The pill sits right of a row's text from this window width.
    static constexpr int kPillBeside = 520;

    explicit ToneImportPanel(ToneLibraryController& controller, QWidget* parent = nullptr);

    const QSet<int>& expandedRows() const { return m_expanded; }
    void toggleExpanded(int index);

    // What the current view shows, for tests.
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QProgressBar* progressBar() const { return m_progress; }
    QCheckBox* allBox() const { return m_all; }
    QCheckBox* incompatibleBox() const { return m_incompatible; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* mainButton() const { return m_main; }  // "Adicionar N" or "Concluir"
    ToneImportList* list() const { return m_list; }
    QStringList chipTexts() const;
    QStringList resultLines() const;
    ToneImportRow* row(int index) const;  // null while not built yet
    int builtRows() const;  // rows alive as widgets
    QRect cardGeometry() const;
    bool footerOnOneLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
    void buildView();
    void refreshPreview();
    ToneImportRow* makeRow(int index, QWidget* parent);
    void header(ToneIcon icon, const QString& title, const QString& subtitle);
    void chips(const std::vector<ToneCountChip>& chips);
    void progressView(const QString& note);
    void previewView();
    void resultView();
    void placeFooter();
    const ToneImportSession* session() const;

    QPointer<ToneLibraryController> m_controller;
    QSet<int> m_expanded;
    std::optional<ToneImportPhase> m_shownPhase;
    QWidget* m_card;
    QVBoxLayout* m_cardColumn;
    QWidget* m_content = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_chipRow = nullptr;
    QCheckBox* m_all = nullptr;
    QCheckBox* m_incompatible = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_main = nullptr;
    QBoxLayout* m_footer = nullptr;
    ToneImportList* m_list = nullptr;
    QList<QLabel*> m_resultLines;
    // The candidates' file names and the words that tell each from the others.
    QStringList m_fileNames;
    QList<QList<TextSpan>> m_fileWords;
};

// One candidate of the preview: tick box, kind icon, name, second line, mark
// line, pill and chevron; its detail below when expanded.
class ToneImportRow : public QWidget {
    Q_OBJECT
public:
    // `nameWords`: the words of the file name that tell it from the other candidates'; `libraryNames`:
    // every item's name, from which a mark line's name is told apart.
    ToneImportRow(const ToneImportCandidate& candidate, const ToneItemNameLookup& nameOf, const QList<TextSpan>& nameWords,
                  const QStringList& libraryNames, QWidget* parent = nullptr);
    void setState(bool ticked, bool selectable, bool expanded);
    void setPillBeside(bool beside);
    bool pillBeside() const { return m_pillBeside; }
    QCheckBox* tickBox() const { return m_tick; }
    ElidedLabel* nameLabel() const { return m_name; }
    ElidedLabel* secondLabel() const { return m_second; }
    ElidedLabel* markLabel() const { return m_mark; }  // null without a mark line
    QWidget* detail() const { return m_detail; }  // null while closed

signals:
    void tickClicked();
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const ToneImportCandidate& m_candidate;
    QCheckBox* m_tick;
    ElidedLabel* m_name;
    ElidedLabel* m_second;
    ElidedLabel* m_mark = nullptr;
    QWidget* m_pill;
    QBoxLayout* m_textColumn;
    QBoxLayout* m_line;
    QLabel* m_chevron;
    QVBoxLayout* m_outer;
    QWidget* m_detail = nullptr;
    bool m_ticked = false;
    bool m_expanded = false;
    bool m_pillBeside = true;
};

// The candidate rows, only those in sight alive as widgets.
class ToneImportList : public ToneLazyList {
public:
    using ToneLazyList::ToneLazyList;
    ToneImportRow* row(int index) const { return static_cast<ToneImportRow*>(ToneLazyList::row(index)); }
};

}  // namespace quillo::app
