#pragma once
// Texts that the library screens (and the tone-match pages) show for technical
// values. Decimal comma, no thousands separator, whatever the locale says.
#include "features/tone_library/domain/tone_records.h"

#include <QString>

namespace quillo::app {

class ToneUi {
public:
    // "48 kHz  ·  PCM 24 bits  ·  mono  ·  171 ms", "WaveNet  ·  48 kHz  ·  CPU 9%", or "Sem dados técnicos".
    static QString techLine(const ToneAnalysis& analysis);
    // The architecture name, "?" when unknown, "Pacote A2 (3 níveis)" for a quality-level container.
    static QString archLabel(const NamTechnicalInfo& nam);
    static QString channels(std::int64_t count);  // "mono", "estéreo", "4 canais"
    static QString khz(double rate);              // "48 kHz", "44,1 kHz"
    static QString size(std::int64_t bytes);      // "1023 B", "1 KB", "1,0 MB"
    static QString date(ToneTime t);              // local time, "07/03/2024 09:05"
};

}  // namespace quillo::app
