/*
 * Shows the checkup report from QuilloCheckupReportModel under a bar with back and refresh
 * buttons. redraw clears the body and lays it out again for one of three states. A failed run
 * shows a centred problem text, a pending report shows an indeterminate bar, and a ready report
 * shows a coloured overall banner, one row per item and the joined notes. Model changes and
 * language changes both trigger redraw, and refresh asks the model to run again. Fixable items
 * offer a link that calls m_navigate with the settings route.
 */
#include "features/profile/presentation/checkup_screen.h"

#include "core/app_router.h"
#include "design_system/clear_layout.h"
#include "design_system/plain_label.h"
#include "design_system/quillo_icons.h"
#include "features/profile/application/state/quillo_checkup_report_model.h"
#include "l10n/quillo_locale_notifier.h"
#include "shared/event_guard.h"
#include "shared/page_close.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillo::app {

namespace {

// The row's status mark: a cancel mark, an exclamation mark in a circle or a
// check mark in a circle, in the state's colour.
class StatusMark : public QWidget {
public:
    // The widget is a fixed 24×24, and every shape is drawn inside the 20×20 box inset by 2.
    StatusMark(QuilloCheckupStatus status, QWidget* parent) : QWidget(parent), m_status(status) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = quilloCheckupStatusColor(m_status);
        QPen pen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF box(2, 2, 20, 20);
        // An error is a filled disc with a cross in the page background colour. A warning is an
        // outlined circle with a bar and a dot. Ok is an outlined circle with a tick.
        switch (m_status) {
        case QuilloCheckupStatus::error:
            p.setBrush(color);
            p.setPen(Qt::NoPen);
            p.drawEllipse(box);
            p.setPen(QPen(QColor(0x0B, 0x0D, 0x12), 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 8), QPointF(16, 16));
            p.drawLine(QPointF(16, 8), QPointF(8, 16));
            break;
        case QuilloCheckupStatus::warning:
            p.drawEllipse(box);
            p.drawLine(QPointF(12, 7), QPointF(12, 13.5));
            p.setBrush(color);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(12, 17), 1.4, 1.4);
            break;
        case QuilloCheckupStatus::ok:
            p.drawEllipse(box);
            QPainterPath tick;
            tick.moveTo(7.5, 12.5);
            tick.lineTo(10.8, 15.6);
            tick.lineTo(16.5, 9);
            p.drawPath(tick);
            break;
        }
    }

private:
    QuilloCheckupStatus m_status;
};

QLabel* wrappedLabel(const QString& text, const QString& style, QWidget* parent)
{
    QLabel* label = plainLabel(text, style, parent);
    label->setWordWrap(true);
    return label;
}

// Maps the overall state to the banner text. Ok, and any value outside the switch, falls through
// to the system-ready text.
QString overallText(QuilloCheckupStatus status, const QuilloStrings& t)
{
    switch (status) {
    case QuilloCheckupStatus::error: return t.statusProblem;
    case QuilloCheckupStatus::warning: return t.statusAttention;
    case QuilloCheckupStatus::ok: break;
    }
    return t.statusSystemReady;
}

// Builds a style sheet colour with an integer alpha. For example, 36 gives the banner's light wash
// and 110 its stronger border.
QString rgba(const QColor& c, int alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

}  // namespace

CheckupScreen::CheckupScreen(QuilloCheckupReportModel& model, QuilloLocaleNotifier& locale, Navigate navigate,
                             QWidget* parent)
    : QWidget(parent), m_model(model), m_locale(locale), m_navigate(std::move(navigate))
{
    // The default navigation goes through the current app router.
    if (!m_navigate)
        m_navigate = [](const QString& route) {
            AppRouter::current().go(route);
        };
    setObjectName(QStringLiteral("checkupScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#checkupScreen { background: #0B0D12; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("checkupBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#checkupBar { background: #10141B; }"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 10, 6);
    m_back = new QToolButton(bar);
    m_back->setIcon(quilloIcon(QuilloIcon::chevronLeft, Qt::white, 24));
    m_back->setIconSize(QSize(24, 24));
    m_back->setAutoRaise(true);
    m_back->setFocusPolicy(Qt::NoFocus);
    setPageCloseControl(this, m_back);
    connect(m_back, &QToolButton::clicked, this, &CheckupScreen::closeRequested);
    m_title = wrappedLabel(QString(), QStringLiteral("color: white; font-weight: 800; font-size: 15px; letter-spacing: 1px;"), bar);
    m_refresh = new QToolButton(bar);
    m_refresh->setText(QStringLiteral("↻"));
    m_refresh->setAutoRaise(true);
    m_refresh->setFocusPolicy(Qt::NoFocus);
    m_refresh->setStyleSheet(QStringLiteral("QToolButton { color: white; font-size: 22px; padding: 0 6px; }"));
    // Refresh only asks the model to run again. The screen updates when the model emits changed.
    connect(m_refresh, &QToolButton::clicked, this, guarded("QUILLO CHECKUP:", [this] { m_model.refresh(); }));
    row->addWidget(m_back);
    row->addWidget(m_title, 1);
    row->addWidget(m_refresh);
    column->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // m_body is created without a parent; setWidget then gives it to the scroll area.
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("checkupBody"));
    m_body->setStyleSheet(QStringLiteral("QWidget#checkupBody { background: #0B0D12; }"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(16, 16, 16, 16);
    m_bodyLayout->setSpacing(10);
    scroll->setWidget(m_body);
    column->addWidget(scroll, 1);

    // Both a new report state and a language change rebuild the whole body.
    connect(&m_model, &QuilloCheckupReportModel::changed, this, &CheckupScreen::redraw);
    connect(&m_locale, &QuilloLocaleNotifier::localeChanged, this, &CheckupScreen::redraw);
    redraw();
}

void CheckupScreen::redraw()
{
    const QuilloStrings& t = m_locale.strings();
    m_title->setText(t.checkupTitle);
    m_refresh->setToolTip(QString());
    // The old widgets are cleared first, so each of the three states below starts from an empty
    // body.
    clearLayout(m_bodyLayout);

    // A failed run shows only the centred problem text, whatever report the model may still hold.
    if (m_model.state() == QuilloCheckupReportModel::State::failed) {
        m_bodyLayout->addStretch(1);
        auto* problem = wrappedLabel(t.statusProblem, QStringLiteral("color: #FF4D4D; font-weight: 800; font-size: 18px;"), m_body);
        problem->setAlignment(Qt::AlignCenter);
        m_bodyLayout->addWidget(problem);
        m_bodyLayout->addStretch(1);
        return;
    }
    // If there is no report yet and the run did not fail, an indeterminate bar (range 0,0) is
    // shown centred between two stretches.
    if (!m_model.report()) {
        m_bodyLayout->addStretch(1);
        auto* spinner = new QProgressBar(m_body);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(160, 6);
        m_bodyLayout->addWidget(spinner, 0, Qt::AlignCenter);
        m_bodyLayout->addStretch(1);
        return;
    }

    const QuilloCheckupReport& report = *m_model.report();
    const QuilloCheckupStatus overall = report.overall();
    const QColor color = quilloCheckupStatusColor(overall);
    auto* banner = new QWidget(m_body);
    banner->setObjectName(QStringLiteral("checkupBanner"));
    banner->setAttribute(Qt::WA_StyledBackground);
    // The background and border use the overall status colour at two alphas, so the banner tints
    // itself to the worst state.
    banner->setStyleSheet(QStringLiteral("QWidget#checkupBanner { background: %1; border: 1px solid %2; border-radius: 12px; }")
                              .arg(rgba(color, 36), rgba(color, 110)));
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(16, 14, 16, 14);
    auto* dot = new QLabel(banner);
    dot->setFixedSize(12, 12);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(color.name()));
    bannerRow->addWidget(dot);
    bannerRow->addSpacing(8);
    bannerRow->addWidget(wrappedLabel(overallText(overall, t),
                                    QStringLiteral("color: %1; font-weight: 800; font-size: 16px; letter-spacing: 1px;")
                                        .arg(color.name()),
                                    banner),
                         1);
    m_bodyLayout->addWidget(banner);

    // There is one row per item: the status mark pinned to the top, then the label with an
    // optional detail below it, then the resolve link if the item is fixable.
    for (const QuilloCheckupItem& item : report.items) {
        auto* rowWidget = new QWidget(m_body);
        rowWidget->setObjectName(QStringLiteral("checkupRow"));
        rowWidget->setAttribute(Qt::WA_StyledBackground);
        rowWidget->setStyleSheet(QStringLiteral("QWidget#checkupRow { background: #161A22; border-radius: 10px; }"));
        auto* line = new QHBoxLayout(rowWidget);
        line->setContentsMargins(12, 10, 10, 10);
        line->setSpacing(12);
        line->addWidget(new StatusMark(item.status, rowWidget), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(wrappedLabel(item.label, QStringLiteral("color: white; font-size: 14px; font-weight: 600;"), rowWidget));
        if (item.detail)
            texts->addWidget(wrappedLabel(*item.detail, QStringLiteral("color: #8A93A6; font-size: 12px;"), rowWidget));
        line->addLayout(texts, 1);
        // Only fixable items get the link, and each link opens the same settings route.
        if (item.fixable) {
            auto* resolve = new QPushButton(t.checkupResolve, rowWidget);
            resolve->setFlat(true);
            resolve->setCursor(Qt::PointingHandCursor);
            resolve->setStyleSheet(QStringLiteral("QPushButton { color: #FF6A2B; font-weight: 700; border: none; padding: 4px 8px; }"));
            connect(resolve, &QPushButton::clicked, this,
                    guarded("QUILLO CHECKUP:", [this] { m_navigate(QStringLiteral("/settings")); }));
            line->addWidget(resolve, 0, Qt::AlignVCenter);
        }
        m_bodyLayout->addWidget(rowWidget);
    }
    if (!report.notes.isEmpty()) {
        m_bodyLayout->addSpacing(4);
        // All notes are joined with spaces into one italic paragraph under the rows.
        m_bodyLayout->addWidget(wrappedLabel(report.notes.join(QLatin1Char(' ')),
                                           QStringLiteral("color: #8A93A6; font-size: 12px; font-style: italic;"), m_body));
    }
    m_bodyLayout->addStretch(1);
}

// Collects the title, then every non-empty label text and every button text found in the body, in
// layout order. The colour dot label has no text, so it is skipped, and StatusMark widgets are not
// labels.
QStringList CheckupScreen::visibleTexts() const
{
    QStringList texts{m_title->text()};
    for (int i = 0; i < m_bodyLayout->count(); ++i) {
        QWidget* w = m_bodyLayout->itemAt(i)->widget();
        if (!w) continue;
        QList<QWidget*> widgets{w};
        widgets += w->findChildren<QWidget*>();
        for (QWidget* child : widgets) {
            if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) texts << label->text();
            if (auto* button = qobject_cast<QPushButton*>(child)) texts << button->text();
        }
    }
    return texts;
}

}  // namespace quillo::app
