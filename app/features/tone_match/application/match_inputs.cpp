/*
 * Derives, from the engine's input count, guitar channel and per-input peaks, the channels a
 * reference may use, the two meter levels and the live-mode refusal, plus a file's length in
 * seconds; each call asks the engine afresh.
 */
#include "features/tone_match/application/match_inputs.h"

namespace quillo::app {

QList<int> matchRefChoices(ToneMatchEngine& engine)
{
    QList<int> choices;
    const int count = engine.inputChannelCount();
    const int guitar = engine.guitarChannel();
    // With 4 inputs and the guitar on 1 this gives 0, 2, 3; a guitar channel of -1 keeps every
    // input.
    for (int channel = 0; channel < count; ++channel)
        if (channel != guitar) choices.append(channel);
    return choices;
}

MatchLevels matchLevels(ToneMatchEngine& engine, int refChannel)
{
    const QList<double> levels = engine.inputLevels();
    const int guitar = engine.guitarChannel();
    MatchLevels out;
    if (guitar >= 0 && guitar < levels.size()) out.guitar = levels[guitar];
    if (refChannel >= 0 && refChannel < levels.size()) out.reference = levels[refChannel];
    return out;
}

std::optional<QString> matchLiveReason(ToneMatchEngine& engine, int refChannel)
{
    if (engine.inputChannelCount() < 2)
        return QStringLiteral("A interface tem só 1 entrada. O modo AO VIVO precisa de 2: guitarra numa e a "
                              "referência na outra. Use o modo ARQUIVO.");
    if (refChannel < 0 || refChannel == engine.guitarChannel())
        return QStringLiteral("Escolha a entrada da referência (diferente da guitarra).");
    return std::nullopt;
}

double matchDuration(const ToneMatchAudio& audio)
{
    return audio.sampleRate > 0 ? double(audio.samples.size()) / audio.sampleRate : 0.0;
}

}  // namespace quillo::app
