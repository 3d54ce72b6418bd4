/*
 * Turns a DeviceSnapshot into the texts the driver needs: the tab-separated device list, the
 * endpoint a requested id resolves to, an output away from the pedal, and an inventory written to
 * the driver log. resolveEndpoint and chooseOtherOutput fall back to the snapshot's default
 * endpoint, and every name placed in the log goes through friendlyNameUtf8.
 */
#include "device_inventory.h"

#include <memory>

#include "platform/driver_log.h"
#include "platform/watched_host.h"

namespace quillo::dsp::platform {

namespace {

constexpr size_t kNameBytes = 255;

// Cuts on a character boundary. If the byte at maxBytes continues a character that began before
// it, the cut moves back to that character's first byte. Example: maxBytes 255 with a two-byte
// character at 254 and 255 gives 254 bytes.
std::string cutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes) return std::string(text);
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) --end;
    return std::string(text.substr(0, end));
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

ResolvedEndpoint describe(const Endpoint* e, std::string_view suffix)
{
    return {e, e->friendlyName + std::string(suffix), e->id};
}

}  // namespace

// One line per active endpoint, "id<TAB>name<TAB>1|0". The 1 marks the endpoint whose id equals
// the default's. With no active endpoints the text is empty.
std::string buildDeviceList(const DeviceSnapshot& snapshot, Direction direction)
{
    const Endpoint* def = snapshot.defaultEndpoint(direction);
    std::string text;
    for (const Endpoint* e : snapshot.active(direction)) {
        text += e->id;
        text += '\t';
        text += e->friendlyName;
        text += '\t';
        text += def != nullptr && def->id == e->id ? '1' : '0';
        text += '\n';
    }
    return text;
}

ResolvedEndpoint resolveEndpoint(const DeviceSnapshot& snapshot, Direction direction, std::string_view requestedId)
{
    const bool sentinel = requestedId == kDefaultDeviceSentinel;
    // Only a real id is looked up; the sentinel and an empty id go straight to the default, under
    // different labels.
    if (!requestedId.empty() && !sentinel) {
        const Endpoint* e = snapshot.find(direction, requestedId);
        if (e != nullptr && e->isActive()) return {e, e->friendlyName + " (selecionado explicitamente)", e->id};
        // The log gets the NotFound code when the id is unknown, and the endpoint's state when it
        // is known but inactive.
        const uint32_t why = e == nullptr ? code(Status::NotFound) : static_cast<uint32_t>(e->state);
        driverLog("dispositivo explicito nao encontrado ou desconectado, caindo pro Linux Default (hr/estado=0x%08lX)",
                  static_cast<unsigned long>(why));
    }
    if (const Endpoint* def = snapshot.defaultEndpoint(direction))
        return {def, sentinel ? "(Linux Default, selecionado explicitamente)" : "(Linux Default)", def->id};
    return {nullptr, "(nenhum dispositivo padrao do Linux disponivel)", {}};
}

bool isCuvaveDevice(const Endpoint* endpoint) noexcept
{
    return endpoint != nullptr && endpoint->usbVendorId == kCuvaveUsbVendor;
}

ResolvedEndpoint chooseOtherOutput(const DeviceSnapshot& snapshot)
{
    const Endpoint* def = snapshot.defaultEndpoint(Direction::Render);
    if (def != nullptr && !isCuvaveDevice(def)) return describe(def, " (Linux Default, longe da pedaleira)");
    // Rank 0 beats display outputs at rank 1, and the strict comparison keeps the first endpoint
    // of equal rank. Virtual and pedal outputs are never picked.
    const Endpoint* candidate = nullptr;
    int bestRank = 99;
    for (const Endpoint* e : snapshot.active(Direction::Render)) {
        const std::string& name = e->friendlyName;
        const bool isVirtual = contains(name, "VB-Audio") || contains(name, "Virtual");
        const int rank = contains(name, "Display") || contains(name, "HDMI") || contains(name, "TV") ? 1 : 0;
        if (isVirtual || isCuvaveDevice(e) || rank >= bestRank) continue;
        candidate = e;
        bestRank = rank;
    }
    if (candidate == nullptr) return {};
    return describe(candidate, " (saida do PC longe da pedaleira)");
}

void logDeviceInventory(IAudioHost& host, const DeviceSnapshot& snapshot, Direction direction)
{
    const auto endpoints = snapshot.active(direction);
    driverLog("INVENTARIO %s: %u dispositivo(s) ativo(s)", direction == Direction::Capture ? "ENTRADAS" : "SAIDAS",
              static_cast<unsigned>(endpoints.size()));
    for (const Endpoint* e : endpoints) {
        const std::string name = friendlyNameUtf8(e);
        std::unique_ptr<IStream> probe;
        StreamFormat format;
        // A probe stream is opened only to read its mix format. It is closed on both paths,
        // including after a failed activate.
        if (succeeded(host.activate(direction, e->id, probe)) && succeeded(probe->mixFormat(format))) {
            driverLog("  - %s | canais=%u taxa=%lu bits=%u", name.c_str(), static_cast<unsigned>(format.channels),
                      static_cast<unsigned long>(format.sampleRate), static_cast<unsigned>(format.bitsPerSample()));
        } else {
            driverLog("  - %s | (formato indisponivel)", name.c_str());
        }
        closeStream(probe);
    }
}

std::string friendlyNameUtf8(const Endpoint* endpoint)
{
    return endpoint != nullptr ? cutUtf8(endpoint->friendlyName, kNameBytes) : std::string();
}

}  // namespace quillo::dsp::platform
