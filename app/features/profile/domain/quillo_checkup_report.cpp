/*
 * Gives check-up statuses their display colours and reduces a report to its worst status or to one
 * item found by label.
 */
#include "features/profile/domain/quillo_checkup_report.h"

#include <algorithm>

namespace quillo::app {

QColor quilloCheckupStatusColor(QuilloCheckupStatus status)
{
    switch (status) {
    case QuilloCheckupStatus::ok: return QColor(0xFF3DDC84u);
    case QuilloCheckupStatus::warning: return QColor(0xFFFFC53Du);
    // error breaks out so that it, and any value outside the enum, reaches the final return.
    case QuilloCheckupStatus::error: break;
    }
    return QColor(0xFFFF4D4Du);
}

QuilloCheckupStatus QuilloCheckupReport::overall() const
{
    QuilloCheckupStatus worst = QuilloCheckupStatus::ok;
    // std::max works on the enum because its values rise with severity; an empty item list stays
    // ok.
    for (const QuilloCheckupItem& item : items) worst = std::max(worst, item.status);
    return worst;
}

std::optional<QuilloCheckupItem> QuilloCheckupReport::item(const QString& label) const
{
    for (const QuilloCheckupItem& item : items)
        if (item.label == label) return item;
    return std::nullopt;
}

}  // namespace quillo::app
