/*
 * Builds the choice lists of the audio section and advances the state of the input-channel panel.
 * audioDeviceEntries and channelLabel depend only on their arguments. InputChannelWatch is fed by
 * poll() with the engine's readings and a microsecond clock. The other members read back what the
 * last polls left: the tracked channel with signal and when it was seen, when the selected channel
 * last carried signal, and meters that decay.
 */
#include "features/settings/audio_settings_model.h"

#include <algorithm>

namespace quillo::app {

std::vector<ChoiceEntry> audioDeviceEntries(const QString& sentinel, const QList<QuilloAudioDevice>& devices,
                                            const QString& selected)
{
    // The automatic entry has an empty id, so a stored empty selection matches it and adds no
    // "saved device" entry.
    std::vector<ChoiceEntry> entries{{QString(), QStringLiteral("Automático (padrão)")}};
    // Checks the entries built so far, so a device that repeats the sentinel's id or an earlier
    // device's id is skipped.
    const auto listed = [&entries](const QString& id) {
        return std::any_of(entries.begin(), entries.end(), [&id](const ChoiceEntry& e) { return e.id == id; });
    };
    if (!sentinel.isEmpty()) entries.push_back({sentinel, QStringLiteral("Linux Default")});
    for (const QuilloAudioDevice& d : devices) {
        if (listed(d.id)) continue;
        entries.push_back({d.id, d.isDefault ? d.name + QStringLiteral(" (padrão do Linux)") : d.name});
    }
    // A stored id that the engine does not list still gets its own entry, so the list can show it
    // as selected.
    if (!listed(selected)) entries.push_back({selected, QStringLiteral("Dispositivo salvo (não conectado agora)")});
    return entries;
}

QString channelLabel(int channel, int count)
{
    if (channel < 0) return QStringLiteral("Automático (acha a entrada com sinal)");
    const QString label = QStringLiteral("Entrada %1").arg(channel + 1);
    // A count below 1 means the channel count is unknown, so no channel is flagged. For example,
    // channel 2 with count 2 gives "Entrada 3" with the not-in-this-interface suffix.
    return count < 1 || channel < count ? label : label + QStringLiteral(" (não existe nesta interface)");
}

void InputChannelWatch::poll(int count, const QList<double>& levels, int active, std::int64_t nowUs)
{
    for (int i = 0; i < levels.size(); ++i) {
        if (levels[i] <= kSignalLevel) continue;
        // A channel already tracked loses its place only to a strictly louder one. A tracked index
        // past `levels` counts as 0.0, so any channel above kSignalLevel takes over. Because
        // m_signal changes inside the loop, the loudest channel of this poll wins.
        if (m_signal >= 0 && m_signal != i) {
            const double current = m_signal < levels.size() ? levels[m_signal] : 0.0;
            if (!(levels[i] > current)) continue;  // only a strictly louder channel takes over
        }
        // Seeing the tracked channel again refreshes its time, which wrongInputHint uses to judge
        // how recent the signal is.
        m_signal = i;
        m_signalSeenAt = nowUs;
    }
    if (m_selected >= 0 && m_selected < levels.size() && levels[m_selected] > kSelectedSignalLevel)
        m_selectedSignalAt = nowUs;
    m_count = count;
    m_active = active;
    QList<double> meters;
    meters.reserve(levels.size());
    for (int i = 0; i < levels.size(); ++i)
        meters << std::max(levels[i], i < m_meters.size() ? kMeterFall * m_meters[i] : 0.0);
    m_meters = meters;
}

std::vector<ChoiceEntry> InputChannelWatch::channelEntries() const
{
    // Ids are channel numbers as text, with "-1" first for automatic.
    std::vector<ChoiceEntry> entries{{QStringLiteral("-1"), channelLabel(-1, m_count)}};
    for (int c = 0; c < m_count; ++c) entries.push_back({QString::number(c), channelLabel(c, m_count)});
    // A selected channel at or past the count stays in the list, labelled as missing from this
    // interface.
    if (m_selected >= m_count) entries.push_back({QString::number(m_selected), channelLabel(m_selected, m_count)});
    return entries;
}

QString InputChannelWatch::statusLine() const
{
    if (m_count == 0) return QStringLiteral("Abra o Live para ver as entradas da interface.");
    // A negative active channel means no single input is chosen: the only input on a one-input
    // interface, otherwise inputs 1 and 2.
    if (m_active < 0)
        return m_count == 1 ? QStringLiteral("Interface com 1 entrada.") : QStringLiteral("Usando as entradas 1 e 2.");
    return QStringLiteral("Usando a entrada %1 de %2.").arg(m_active + 1).arg(m_count);
}

std::optional<QString> InputChannelWatch::wrongInputHint(std::int64_t nowUs) const
{
    // The hint needs a selected channel that exists and another channel with signal seen under 4 s
    // ago. The selected channel must also have had nothing above kSelectedSignalLevel for over 2
    // s. For example, at 10 s with signal elsewhere at 7 s and the selected channel last heard at
    // 7.5 s, the hint shows.
    if (m_selected < 0 || m_selected >= m_count) return std::nullopt;
    if (m_signal < 0 || m_signal == m_selected) return std::nullopt;
    if (nowUs - m_signalSeenAt >= 4'000'000) return std::nullopt;
    if (nowUs - m_selectedSignalAt <= 2'000'000) return std::nullopt;
    return QStringLiteral("Sem sinal na entrada %1. A guitarra parece estar na entrada %2.")
        .arg(m_selected + 1)
        .arg(m_signal + 1);
}

bool InputChannelWatch::meterHighlighted(int index) const
{
    // Agrees with statusLine: with no active channel, inputs 1 and 2 are the ones in use.
    return index == m_active || (m_active < 0 && (index == 0 || index == 1));
}

}  // namespace quillo::app
