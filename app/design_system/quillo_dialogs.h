#pragma once
// The two dialogs every screen uses: a yes/no question and a one-line text
// entry. The confirm button is the default button, so Enter confirms; the
// entry's text comes back trimmed. Tests build the dialog objects and drive
// them; screens call the ask* functions, which run them modally.
#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillo::app {

struct QuilloConfirmTexts {
    QString title;
    QString message;
    QString confirm;
    QString cancel;
    bool destructive = false;  // the confirm button in the error colour
};

struct QuilloTextTexts {
    QString title;
    QString hint;     // shown in the empty field
    QString initial;  // the field's starting text, all selected
    QString confirm;
    QString cancel;
    QString message;  // a line above the field; none when empty
};

class QuilloConfirmDialog : public QDialog {
    Q_OBJECT
public:
    explicit QuilloConfirmDialog(const QuilloConfirmTexts& texts, QWidget* parent = nullptr);
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

class QuilloTextDialog : public QDialog {
    Q_OBJECT
public:
    explicit QuilloTextDialog(const QuilloTextTexts& texts, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The field's text without leading and trailing blanks.
    QString text() const;

private:
    QLineEdit* m_field;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

bool askConfirm(QWidget* parent, const QuilloConfirmTexts& texts);
// The trimmed text when confirmed, nothing when cancelled.
std::optional<QString> askText(QWidget* parent, const QuilloTextTexts& texts);

}  // namespace quillo::app
