/*
 * Builds the list of output layouts offered for an audio interface with a given number of outputs.
 * Each layout assigns outputs, by zero-based first channel and channel count, to the PA or the
 * player's monitor, each with a mode and levels for guitar, click and return. The list grows with
 * the count: none for zero or fewer, one for one, three for two or three, five for four or five,
 * and six for six or more.
 */
#include "features/stage_pro/stage_layout.h"

namespace quillo::app {
namespace {

// Fills every field, so each output states all three levels explicitly.
StageOutput output(int channel, int channels, StageRole role, StageMode mode, double guitarDb, double clickDb,
                   double returnDb)
{
    StageOutput o;
    o.channel = channel;
    o.channels = channels;
    o.role = role;
    o.mode = mode;
    o.guitarDb = guitarDb;
    o.clickDb = clickDb;
    o.returnDb = returnDb;
    return o;
}

// PA feeds carry the guitar at 0 dB and keep click and return down at -60 dB.
StageOutput pa(int channel, int channels, StageMode mode)
{
    return output(channel, channels, StageRole::foh, mode, 0.0, -60.0, -60.0);
}

// The player's own monitor: click a little under the rig, the engineer's return at unity.
StageOutput monitor(int channel, int channels, StageMode mode) { return output(channel, channels, StageRole::monitor, mode, 0.0, -9.0, 0.0); }

}  // namespace

std::vector<StageLayout> StageLayout::forChannels(int outputChannels)
{
    using enum StageMode;
    std::vector<StageLayout> layouts;
    // Zero or a negative count gives an empty list.
    if (outputChannels <= 0) return layouts;
    if (outputChannels == 1) {
        layouts.push_back({QStringLiteral("PA mono (1)"),
                           QStringLiteral("Interface de 1 saída: só PA, sem monitor separado."), {pa(0, 1, sum)}});
        return layouts;
    }
    layouts.push_back({QStringLiteral("PA estéreo (1-2)"), QStringLiteral("L e R para a mesa, como sai de fábrica."),
                       {pa(0, 2, stereo)}});
    layouts.push_back({QStringLiteral("PA mono nas saídas 1 e 2"),
                       QStringLiteral("Soma L+R nas duas (dual mono), para mesa mono."), {pa(0, 2, sum)}});
    layouts.push_back({QStringLiteral("PA mono (1) + Monitor mono (2)"),
                       QStringLiteral("Saída 1 para a mesa; saída 2 para o seu retorno/in-ear, com click e retorno "
                                      "do técnico."),
                       {pa(0, 1, sum), monitor(1, 1, sum)}});
    // Two or three outputs stop here, since the next layouts need outputs 3-4.
    if (outputChannels < 4) return layouts;
    layouts.push_back({QStringLiteral("PA estéreo (1-2) + Monitor estéreo (3-4)"),
                       QStringLiteral("Mesa no 1-2, seu monitor no 3-4; click e retorno só no 3-4."),
                       {pa(0, 2, stereo), monitor(2, 2, stereo)}});
    layouts.push_back({QStringLiteral("PA mono (1-2) + Monitor estéreo (3-4)"),
                       QStringLiteral("Mesa mono nas duas primeiras, seu monitor estéreo no 3-4."),
                       {pa(0, 2, sum), monitor(2, 2, stereo)}});
    // Four or five outputs stop here; the band click pair needs outputs 5-6.
    if (outputChannels < 6) return layouts;
    // The band's click pair carries no guitar: click and return only.
    layouts.push_back({QStringLiteral("PA (1-2) + Monitor (3-4) + Click da banda (5-6)"),
                       QStringLiteral("Click/retorno sozinhos no 5-6 (baterista/IEM da banda), sem guitarra."),
                       {pa(0, 2, stereo), monitor(2, 2, stereo),
                        output(4, 2, StageRole::monitor, mute, -60.0, -6.0, 0.0)}});
    return layouts;
}

}  // namespace quillo::app
