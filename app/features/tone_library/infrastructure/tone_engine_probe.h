#pragma once
// Runs the console probe (quillo_tone_probe) on one model file in its own
// process, so a model that crashes or hangs the engine's code cannot take the
// app down, and reads the JSON report it prints.
#include "features/tone_library/domain/tone_json.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace quillo::app {

struct ToneProbeRun {
    bool timedOut = false;
    std::optional<int> exitCode;   // absent when the program could not start, crashed or was killed
    std::optional<ToneJson> json;  // the report object, absent when there was none
};

class ToneEngineProbe {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{60000};

    explicit ToneEngineProbe(QString program, std::chrono::milliseconds timeLimit = kDefaultTimeLimit);

    // The first existing file of: $QUILLO_TONE_PROBE, quillo_tone_probe beside
    // the running program, build/release/bin/quillo_tone_probe under the
    // working folder (a development build). Nothing when none exists.
    static std::optional<QString> locate();
    // A probe on the located program with the default limit, or nothing.
    static std::optional<ToneEngineProbe> defaultProbe();

    // Blocks until the probe ends or is killed at the time limit; call it
    // from a worker. A probe that crashes, hangs or prints nothing useful
    // still gives a run.
    ToneProbeRun run(const QString& modelPath) const;

    const QString& program() const { return m_program; }
    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }

private:
    QString m_program;
    std::chrono::milliseconds m_timeLimit;
};

// The report in the probe's standard output: the last line that, trimmed,
// parses as a JSON object. Bytes that are not UTF-8 never fail the read (the
// probe echoes file names, and Linux file names need not be UTF-8).
std::optional<ToneJson> lastJsonObjectLine(const QByteArray& output);

}  // namespace quillo::app
