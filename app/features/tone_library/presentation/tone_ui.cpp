/*
 * Turns an analysis's technical values, sizes and dates into the short texts the library pages
 * show. A tech line is built from parts joined by a wide middle dot, and numbers go through
 * toneDec and toneKhz so they read the same way on every screen.
 */
#include "features/tone_library/presentation/tone_ui.h"

#include "features/tone_library/domain/tone_number_text.h"

#include <QDateTime>

#include <cmath>

namespace quillo::app {
namespace {

const QString kSeparator = QStringLiteral("  ·  ");

QString twoDigits(int n)
{
    // Pads to at least two digits: 7 becomes "07", while 12 stays "12".
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

QString ToneUi::techLine(const ToneAnalysis& a)
{
    if (a.ir) {
        const IrTechnicalInfo& ir = *a.ir;
        QString format = ir.formatLabel;
        // The format label loses its " (WAV estendido)" suffix so the line stays short.
        format.remove(QStringLiteral(" (WAV estendido)"));
        // Length in whole milliseconds, e.g. 8208 frames at 48000 Hz gives 8208 × 1000 / 48000 =
        // 171 ms; a rate below 1 gives 0 ms instead of a division by zero.
        const double ms = ir.sampleRate < 1 ? 0.0 : std::round(static_cast<double>(ir.frames) * 1000.0 / ir.sampleRate);
        return QStringList{khz(static_cast<double>(ir.sampleRate)), format, channels(ir.channels),
                           toneDec(0, ms) + QStringLiteral(" ms")}
            .join(kSeparator);
    }
    // The model line always has the architecture, and adds the rate and the CPU share only when
    // each is known.
    if (a.nam) {
        QStringList parts{archLabel(*a.nam)};
        if (a.nam->sampleRate) parts << khz(*a.nam->sampleRate);
        if (a.probe) parts << QStringLiteral("CPU ") + toneDec(0, a.probe->realtimePercent) + QLatin1Char('%');
        return parts.join(kSeparator);
    }
    return QStringLiteral("Sem dados técnicos");
}

QString ToneUi::archLabel(const NamTechnicalInfo& nam)
{
    if (!nam.architecture) return QStringLiteral("?");
    if (*nam.architecture == QLatin1String("SlimmableContainer"))
        return QStringLiteral("Pacote A2 (") + QString::number(nam.submodelCount) + QStringLiteral(" níveis)");
    return *nam.architecture;
}

QString ToneUi::channels(std::int64_t count)
{
    if (count == 1) return QStringLiteral("mono");
    if (count == 2) return QStringLiteral("estéreo");
    // Any count other than 1 or 2, zero and negatives included, reads as "N canais".
    return QString::number(count) + QStringLiteral(" canais");
}

QString ToneUi::khz(double rate)
{
    return toneKhz(rate) + QStringLiteral(" kHz");
}

QString ToneUi::size(std::int64_t bytes)
{
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    // Values from 1024 up to just under 1048576 bytes are shown in whole KB, e.g. 2048 bytes gives
    // "2 KB".
    if (bytes < 1048576) return toneDec(0, static_cast<double>(bytes) / 1024.0) + QStringLiteral(" KB");
    return toneDec(1, static_cast<double>(bytes) / 1048576.0) + QStringLiteral(" MB");
}

QString ToneUi::date(ToneTime t)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    // The time point's milliseconds are read as UTC, then shown on the local clock.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
    const QDate d = local.date();
    const QTime time = local.time();
    return twoDigits(d.day()) + QLatin1Char('/') + twoDigits(d.month()) + QLatin1Char('/') + QString::number(d.year()) +
           QLatin1Char(' ') + twoDigits(time.hour()) + QLatin1Char(':') + twoDigits(time.minute());
}

}  // namespace quillo::app
