#pragma once
// One library item in full, and where the guitarist acts on it: favourite,
// rename, re-analyse, read the report and the technical and author data,
// organise it, see where its files are, compare it, play it at once, remove
// it. The page shows it beside the list or in a sheet and hands it the
// current item; it also follows its item through the controller's changes.
// It keeps only what is being typed; every change is a controller operation.
#include "design_system/quillo_dialogs.h"
#include "features/tone_library/domain/tone_records.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillo::app {

class ToneLibraryController;

class ToneItemDetail : public QWidget {
public:
    static constexpr int kNameMax = 120;

    explicit ToneItemDetail(ToneLibraryController& controller, QWidget* parent = nullptr);
    ~ToneItemDetail() override;

    // Another id resets the editing state; the same id with new data keeps what is typed.
    void setItem(const ToneLibraryItem& item);
    const std::optional<ToneLibraryItem>& item() const { return m_item; }

    // Where each item's page was scrolled to, shared by the panels the page shows one after another.
    void setPositionStore(std::shared_ptr<QHash<QString, int>> positions);

    // The question before a removal; a modal dialog unless a test answers.
    void setRemovalQuestion(std::function<bool(const QuilloConfirmTexts&)> ask) { m_ask = std::move(ask); }

    // For tests: every text shown, the buttons by text or tooltip, the fields.
    QStringList texts() const;
    QPushButton* buttonNamed(const QString& textOrTooltip) const;
    QScrollArea* scrollArea() const { return m_scroll; }
    QLineEdit* nameField() const { return m_nameField; }
    QLineEdit* tagField() const { return m_tagField; }
    QLineEdit* collectionField() const { return m_collectionField; }
    QLineEdit* styleField() const { return m_styleField; }
    QPlainTextEdit* notesField() const { return m_notesField; }
    bool editingName() const { return m_editingName; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void rebuild();
    void build(QVBoxLayout* column);
    QWidget* topLine();
    QWidget* nameLine();
    QWidget* statusChips();
    QWidget* useBox();
    QWidget* report();
    QWidget* technical();
    QWidget* author();
    QWidget* organise();
    QWidget* labelEditor(bool tags);
    QWidget* whereItIs();
    QWidget* removeButton();
    void saveName();
    void addLabel(bool tags);
    void commitStyle(bool always);
    void commitNotes();
    QString positionKey() const;
    void restorePosition();

    QPointer<ToneLibraryController> m_controller;
    std::optional<ToneLibraryItem> m_item;
    std::function<bool(const QuilloConfirmTexts&)> m_ask;
    // Editing state.
    QString m_name, m_style, m_notes, m_newTag, m_newCollection;
    bool m_editingName = false;
    // Scroll positions by item ("detail-" + id).
    std::shared_ptr<QHash<QString, int>> m_positions = std::make_shared<QHash<QString, int>>();
    bool m_restoring = false;
    int m_restoreTarget = -1;
    static constexpr int kRestoreWaitMs = 1000;
    QString m_shownSignature;
    std::optional<ToneLibraryItem> m_shownItem;

    QScrollArea* m_scroll;
    QWidget* m_page = nullptr;
    QLineEdit* m_nameField = nullptr;
    QLineEdit* m_tagField = nullptr;
    QLineEdit* m_collectionField = nullptr;
    QLineEdit* m_styleField = nullptr;
    QPlainTextEdit* m_notesField = nullptr;
};

}  // namespace quillo::app
