/*
 * Turns the engine's newline- and tab-separated texts into device lists, stage and ASIO records
 * and driver names. Each reader splits with QString::split, skips or rejects what is too short,
 * and ignores fields past those it reads. Numeric fields go through two helpers that give 0 for
 * anything that does not convert.
 */
#include "engine_bridge/engine_text_parsers.h"

namespace quillo::app {
namespace {

int integerField(const QString& field)
{
    bool ok = false;
    const int value = field.toInt(&ok);
    // A field such as "12ms" or an empty field fails to convert and gives 0.
    return ok ? value : 0;
}

double realField(const QString& field)
{
    bool ok = false;
    const double value = field.toDouble(&ok);
    return ok ? value : 0.0;
}

}  // namespace

QList<QuilloAudioDevice> parseDeviceList(const QString& text)
{
    QList<QuilloAudioDevice> devices;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // A text ending in a newline leaves an empty last piece, which this skips.
        if (line.isEmpty()) continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 3) continue;
        // The default flag is true only for exactly "1"; "true" or "0" gives false.
        devices.append({fields[0], fields[1], fields[2] == QLatin1String("1")});
    }
    return devices;
}

std::optional<QuilloStageInfo> parseStageInfo(const QString& text)
{
    const QStringList f = text.split(QLatin1Char('\t'));
    // Needs indices 0 to 6, so seven fields. The eighth and ninth, when present, fill
    // driverForcedPeriodMs and roundTripFrames; otherwise those stay 0.
    if (f.size() <= 6) return std::nullopt;
    QuilloStageInfo info;
    info.outputName = f[0];
    info.outputChannels = integerField(f[1]);
    info.inputName = f[2];
    info.inputChannels = integerField(f[3]);
    info.mode = f[4];
    info.sampleRate = integerField(f[5]);
    info.periodFrames = integerField(f[6]);
    info.driverForcedPeriodMs = f.size() >= 8 ? realField(f[7]) : 0.0;
    info.roundTripFrames = f.size() >= 9 ? integerField(f[8]) : 0;
    return info;
}

std::optional<QuilloAsioInfo> parseAsioInfo(const QString& text)
{
    const QStringList f = text.split(QLatin1Char('\t'));
    // Needs indices 0 to 7, so eight fields.
    if (f.size() <= 7) return std::nullopt;
    return QuilloAsioInfo{f[0],
                          integerField(f[1]),
                          integerField(f[2]),
                          integerField(f[3]),
                          integerField(f[4]),
                          integerField(f[5]),
                          integerField(f[6]),
                          integerField(f[7])};
}

QStringList parseAsioDriverList(const QString& text)
{
    QStringList drivers;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) drivers.append(line);
    return drivers;
}

}  // namespace quillo::app
