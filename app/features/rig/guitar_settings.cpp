/*
 * Reads, writes and applies the guitar settings, and measures the input to set its trim. The
 * settings travel as a list of texts: load parses each item by its place with std::from_chars, so
 * no locale touches the numbers, and texts() builds the same list back for save or
 * saveInBackground to hand to the preferences store. Calibration reads the stored trim, clears the
 * engine's peak hold, and after a single-shot timer reads the peak, turns it into a trim with
 * evaluate, stores it and sends it to the engine.
 */
#include "features/rig/guitar_settings.h"

#include "engine_bridge/engine_bridge.h"
#include "shared/event_guard.h"
#include "shared/preferences_store.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace quillo::app {
namespace {

// Locale-free: a pt_BR environment must not turn "10.0" into "10,0" or refuse it.
std::optional<int> parseInt(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    int value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole trimmed text must be the number: "12abc" stops `end` short of the last character
    // and gives nothing.
    if (error != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

std::optional<double> parseReal(const QString& text)
{
    std::string s = text.trimmed().toStdString();
    // from_chars does not take a leading '+' for a real, so it is dropped here and "+3.5" reads as
    // 3.5.
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars accepts "inf" and "nan"; isfinite turns both away so they fall back to the
    // default.
    if (error != std::errc() || end != s.data() + s.size() || s.empty() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The shortest text that reads back exactly, always with a decimal point ("10.0").
QString realText(double value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string s(buffer, end);
    // to_chars writes 10.0 as "10", which becomes "10.0"; "1e+20" holds an 'e' and stays as it is.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return QString::fromStdString(s);
}

}  // namespace

QuilloGuitarSettings QuilloGuitarSettings::load(const PreferencesStore& preferences)
{
    QuilloGuitarSettings s;
    const auto list = preferences.getStringList(QString::fromLatin1(kKey));
    if (!list || list->size() < 4) return s;
    const QStringList& items = *list;
    s.model = parseInt(items[0]).value_or(0);
    s.position = parseInt(items[1]).value_or(2);
    s.volume = parseReal(items[2]).value_or(10.0);
    s.tone = parseReal(items[3]).value_or(10.0);
    // A four-item list loads with piezoFx false and inputProfile 1; only the exact text "true"
    // turns piezoFx on.
    s.piezoFx = items.size() >= 5 && items[4] == QLatin1String("true");
    s.inputProfile = items.size() >= 6 ? parseInt(items[5]).value_or(1) : 1;
    return s;
}

QStringList QuilloGuitarSettings::texts() const
{
    return {QString::number(model),
            QString::number(position),
            realText(volume),
            realText(tone),
            piezoFx ? QStringLiteral("true") : QStringLiteral("false"),
            QString::number(inputProfile)};
}

bool QuilloGuitarSettings::save(PreferencesStore& preferences) const
{
    return preferences.setStringList(QString::fromLatin1(kKey), texts());
}

void QuilloGuitarSettings::saveInBackground(PreferencesStore& preferences) const
{
    preferences.setStringListInBackground(QString::fromLatin1(kKey), texts());
}

bool QuilloGuitarSettings::applyTo(QuilloEngineBridge& bridge) const
{
    // Whether this message was queued does not count toward the returned result.
    bridge.violaoParam(27, static_cast<double>(inputProfile));
    return bridge.setGuitar(model, piezoFx, position, tone, volume);
}

QuilloInputCalibration::QuilloInputCalibration(PreferencesStore& preferences) : m_preferences(preferences) {}

double QuilloInputCalibration::load() const { return m_preferences.getDouble(QString::fromLatin1(kKey)).value_or(0.0); }

void QuilloInputCalibration::applySaved(QuilloEngineBridge& bridge) const { bridge.setInputTrimDb(load()); }

std::optional<QuilloCalibrationResult> QuilloInputCalibration::evaluate(double peak, double savedTrimDb)
{
    // The negated test sends a NaN peak to nothing as well.
    if (!(peak >= kQuietPeak)) return std::nullopt;
    // Example: peak 0.5 with a saved trim of +6 gives about -6.02 - 6 = -12.02 dB, so the new trim
    // is -18 + 12.02 = -5.98 dB.
    const double peakDb = 20.0 * std::log10(peak) - savedTrimDb;
    const double trimDb = std::clamp(kTargetDb - peakDb, -24.0, 24.0);
    return QuilloCalibrationResult{peakDb, trimDb};
}

void QuilloInputCalibration::calibrate(std::shared_ptr<QuilloEngineBridge> bridge, QObject* context,
                                       std::function<void(std::optional<QuilloCalibrationResult>)> done,
                                       int measureMs)
{
    // Read before the wait, so the peak is corrected by the trim that was in force while it was
    // measured.
    const double savedTrim = load();
    bridge->takeInputPeakHold();  // the measurement starts from zero
    // The timer is tied to `context`; the shared_ptr keeps the bridge alive until the lambda runs,
    // and the preferences store must outlive it.
    QTimer::singleShot(measureMs, context, [preferences = &m_preferences, bridge, savedTrim, done = std::move(done)] {
        std::optional<QuilloCalibrationResult> result;
        runGuarded("QUILLO CALIBRACAO:", [&] {
            result = evaluate(bridge->takeInputPeakHold(), savedTrim);
            if (!result) return;
            preferences->setDouble(QString::fromLatin1(kKey), result->trimDb);
            bridge->setInputTrimDb(result->trimDb);
        });
        // Called outside the guard, so `done` runs even when the guarded work stopped early.
        done(result);
    });
}

}  // namespace quillo::app
