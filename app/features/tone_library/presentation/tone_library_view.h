#pragma once
// The tone library page's body, drawn from its controller: the app bar, the
// notices, the empty state or the list (search, sort, filters, sidebar, rows)
// with the item's detail beside it or in a sheet, the drop target for files
// and folders from the desktop, and, over the list, the A/B bar and the
// import panel. It redraws on every change of the controller and shows each
// operation's message as a floating note. It keeps only the drag state and
// the search field's text.
#include "design_system/distinct_names.h"
#include "features/tone_library/domain/tone_records.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace quillo::app {

class ToneAbPanel;
class ToneImportPanel;
class ToneItemDetail;
class ToneLazyList;
class ToneLibraryController;

class ToneLibraryView : public QWidget {
    Q_OBJECT
public:
    // Breakpoints of the page's width.
    static constexpr int kSidebarFrom = 1180;
    static constexpr int kPaneFrom = 820;
    static constexpr int kWideBarFrom = 1000;
    static constexpr int kPillBesideFrom = 520;
    static constexpr int kSidebarWidth = 270;
    static constexpr int kWidePaneWidth = 420;
    static constexpr int kPaneWidth = 380;
    static constexpr int kToastWidth = 520;
    static constexpr int kToastMs = 3000;

    ToneLibraryView(ToneLibraryController& controller, std::function<void()> onOpenToneMatch, QWidget* parent = nullptr);
    ~ToneLibraryView() override;

    // The file and folder dialogs; tests answer in their place. Empty: cancelled.
    void setFileChooser(std::function<QStringList()> choose) { m_chooseFiles = std::move(choose); }
    void setFolderChooser(std::function<QString()> choose) { m_chooseFolder = std::move(choose); }

    // The drop target: on while the content is shown and no import is open.
    bool acceptsDropsNow() const;
    bool dragging() const { return m_dragging; }

    // What is on screen, for tests.
    QAbstractButton* backButton() const { return m_back; }
    QWidget* sidebar() const { return m_sidebar; }
    QWidget* chipRow() const { return m_chips; }
    QWidget* detailPane() const { return m_pane; }
    ToneItemDetail* paneDetail() const { return m_paneDetail; }
    QLineEdit* searchField() const { return m_search; }
    QLabel* countLabel() const { return m_count; }
    QLabel* nothingFoundLabel() const { return m_nothing; }
    ToneLazyList* list() const { return m_list; }
    QWidget* dropOverlay() const { return m_dropOverlay; }
    QWidget* importPanel() const;
    QWidget* abPanel() const;
    QWidget* errorPage() const { return m_errorPage; }
    QWidget* emptyState() const { return m_empty; }
    QString toastText() const;
    QString titleText() const;
    // Banners shown, by their text.
    QStringList bannerTexts() const;
    // A button anywhere on the page by its text or tooltip (the first found).
    QAbstractButton* buttonNamed(const QString& textOrTooltip) const;
    // A sidebar entry or a filter chip by its label.
    QAbstractButton* sidebarEntry(const QString& label) const;
    QAbstractButton* chip(const QString& label) const;
    // The row of the index-th visible item, when in sight.
    QWidget* row(int index) const;
    // Runs the import of files or of a folder, as its button does.
    void importFiles();
    void importFolder();
    // Taps the row of the index-th visible item (in a narrow window, opens the sheet).
    void tapRow(int index);

signals:
    void backRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class Body { loading, error, content };
    enum class Layout { wide, medium, narrow };

    void onChanged();
    void showToast(const QString& text);
    void redraw();
    void buildAppBar();
    void buildBody(Body body);
    void buildContent();
    void fillBanners();
    void fillSidebar();
    void fillChips();
    void fillList();
    void fillPane();
    void placeOverlays();
    Layout layoutFor(int width) const;
    QWidget* makeRow(int index, QWidget* parent);
    void openSheet(const QString& id);
    void setDragging(bool on);

    QPointer<ToneLibraryController> m_controller;
    std::function<void()> m_onOpenToneMatch;
    std::function<QStringList()> m_chooseFiles;
    std::function<QString()> m_chooseFolder;
    bool m_dragging = false;

    std::optional<Body> m_body;
    std::optional<Layout> m_layout;
    bool m_hadItems = false;
    std::vector<ToneLibraryItem> m_visible;
    // The visible names and, for each, the words that tell it from the rows around it (kept by a cut).
    QStringList m_visibleNames;
    QList<QList<TextSpan>> m_nameWords;

    QVBoxLayout* m_column;
    QWidget* m_appBar;
    QHBoxLayout* m_appBarRow;
    QAbstractButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_bodyWidget = nullptr;
    QWidget* m_errorPage = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_mainColumn = nullptr;
    QWidget* m_banners = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_listArea = nullptr;
    QWidget* m_sidebar = nullptr;
    QWidget* m_chips = nullptr;
    QWidget* m_pane = nullptr;
    ToneItemDetail* m_paneDetail = nullptr;
    // Each item's detail scroll position while the page lives (a new panel comes with each selection).
    std::shared_ptr<QHash<QString, int>> m_detailPositions = std::make_shared<QHash<QString, int>>();
    QLineEdit* m_search = nullptr;
    QToolButton* m_sort = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_nothing = nullptr;
    ToneLazyList* m_list = nullptr;
    QWidget* m_dropOverlay = nullptr;
    QPointer<ToneAbPanel> m_abPanel;
    QPointer<ToneImportPanel> m_importPanel;
    QLabel* m_toast;
    QTimer m_toastTimer;
};

}  // namespace quillo::app
