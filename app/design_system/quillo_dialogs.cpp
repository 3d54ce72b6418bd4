/*
 * Builds the two dialogs from text bundles. Each gets the same frame, a title label, an optional
 * message and a Cancel/Confirm row whose buttons are passed back by reference into the dialog's
 * members. The ask functions build the dialog on the stack, run exec and turn the result into a
 * bool or an optional text, so the dialog is gone once they return.
 */
#include "design_system/quillo_dialogs.h"

#include "design_system/quillo_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

// Plain text keeps a name holding '<' or '&' from being read as markup; word wrap lets a long
// message take more lines instead of widening the dialog.
QLabel* plainLabel(const QString& text, TextRole role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // names from files and from the user
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

// Cancel at the left, confirm (default, so Enter confirms) at the right.
QHBoxLayout* buttonRow(QDialog* dialog, const QString& cancel, const QString& confirm, QPushButton*& cancelButton,
                       QPushButton*& confirmButton)
{
    auto* row = new QHBoxLayout;
    // The stretch pushes both buttons to the right edge.
    row->addStretch(1);
    cancelButton = new QPushButton(cancel, dialog);
    // With autoDefault on, the cancel button would become the default while it has focus, and
    // Enter could then cancel.
    cancelButton->setAutoDefault(false);
    confirmButton = new QPushButton(confirm, dialog);
    confirmButton->setDefault(true);
    row->addWidget(cancelButton);
    row->addWidget(confirmButton);
    QObject::connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirmButton, &QPushButton::clicked, dialog, &QDialog::accept);
    return row;
}

void frame(QDialog* dialog, const QString& title)
{
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(360);
    dialog->setStyleSheet(QStringLiteral("QDialog { background-color: %1; }")
                              .arg(QuilloTheme::dark().surface.name()));
}

}  // namespace

QuilloConfirmDialog::QuilloConfirmDialog(const QuilloConfirmTexts& texts, QWidget* parent) : QDialog(parent)
{
    frame(this, texts.title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(16);
    column->addWidget(plainLabel(texts.title, TextRole::labelLarge, this));
    if (!texts.message.isEmpty()) column->addWidget(plainLabel(texts.message, TextRole::bodyMedium, this));
    // buttonRow fills m_cancel and m_confirm, so the destructive styling below must come after
    // this call.
    column->addLayout(buttonRow(this, texts.cancel, texts.confirm, m_cancel, m_confirm));
    if (texts.destructive)
        m_confirm->setStyleSheet(QStringLiteral("color: %1;").arg(QuilloTheme::dark().error.name()));
}

QuilloTextDialog::QuilloTextDialog(const QuilloTextTexts& texts, QWidget* parent) : QDialog(parent)
{
    frame(this, texts.title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(16);
    column->addWidget(plainLabel(texts.title, TextRole::labelLarge, this));
    if (!texts.message.isEmpty()) {
        QLabel* message = plainLabel(texts.message, TextRole::bodyMedium, this);
        message->setWordWrap(true);
        column->addWidget(message);
    }
    m_field = new QLineEdit(texts.initial, this);
    m_field->setPlaceholderText(texts.hint);
    // The whole starting text is selected, so typing replaces it.
    m_field->selectAll();
    column->addWidget(m_field);
    column->addLayout(buttonRow(this, texts.cancel, texts.confirm, m_cancel, m_confirm));
    // Focus starts in the field so the user can type at once; Enter then goes to the default
    // confirm button.
    m_field->setFocus(Qt::OtherFocusReason);
}

// Trimming here gives askText and tests the same value.
QString QuilloTextDialog::text() const { return m_field->text().trimmed(); }

bool askConfirm(QWidget* parent, const QuilloConfirmTexts& texts)
{
    QuilloConfirmDialog dialog(texts, parent);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<QString> askText(QWidget* parent, const QuilloTextTexts& texts)
{
    QuilloTextDialog dialog(texts, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.text();
}

}  // namespace quillo::app
