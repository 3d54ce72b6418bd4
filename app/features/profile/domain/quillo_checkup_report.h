#pragma once
// The check-up's result: eight items in a fixed order, each ok, warning or
// error, the notes under them, and the worst status as the overall one.
// Readers find an item by its label in the current language.
#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace quillo::app {

// Ordered by severity.
enum class QuilloCheckupStatus { ok = 0, warning = 1, error = 2 };

QColor quilloCheckupStatusColor(QuilloCheckupStatus status);

struct QuilloCheckupItem {
    QString label;
    QuilloCheckupStatus status = QuilloCheckupStatus::ok;
    std::optional<QString> detail;
    bool fixable = false;
    bool operator==(const QuilloCheckupItem&) const = default;
};

struct QuilloCheckupReport {
    QList<QuilloCheckupItem> items;
    QStringList notes;

    // The worst status of the items (ok when there are none).
    QuilloCheckupStatus overall() const;
    // The item with this label, if any.
    std::optional<QuilloCheckupItem> item(const QString& label) const;
};

}  // namespace quillo::app
