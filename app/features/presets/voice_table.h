#pragma once
// A voice table of an effect (wah, phaser): named sets of defaults, the first
// one being the classic voice that stands in for any id not in the table.
#include <QLatin1String>
#include <QString>

#include <array>
#include <cstddef>

namespace quillo::app {

template <typename Voice, std::size_t N>
const Voice& quilloVoiceById(const std::array<Voice, N>& voices, const QString& id)
{
    static_assert(N > 0);
    for (const Voice& v : voices)
        if (id == QLatin1String(v.id)) return v;
    return voices[0];
}

}  // namespace quillo::app
