#pragma once
// The audio host on real Linux sound cards, through libasound.
//
// Endpoints, in this order, per direction:
//  - "default", the system default PCM (the sound server when one runs, else
//    the configured card), marked as the default; listed only when it opens;
//  - each card's PCM devices, by card index then device number, as
//    "hw:CARD=<card id>,DEV=<n>" (card ids survive reboots, indices do not),
//    named after the card (and the device, when the card has several), with
//    the card's id as container and its USB vendor when it is a USB card;
//  - the configured extra PCMs, if any.
// A card endpoint seen earlier in the process and gone now stays listed as
// NotPresent. A machine without sound cards gives an empty list, not an error.
//
// Shared streams open the default PCM, or a card through ALSA's mixer and
// converter; exclusive streams open the card's hw: device. Waits poll() the
// PCMs' descriptors. Status codes come from -errno (alsa_mapping.h).
//
// Threads: enumeration and activation from any thread; each stream one call
// at a time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_host.h"

namespace quillo::dsp::platform {

// A PCM from the ALSA configuration offered as an endpoint of its own (its
// shared and exclusive streams both open `pcmName`).
struct ConfiguredPcm {
    std::string id;
    std::string friendlyName;
    Direction direction = Direction::Capture;
    std::string pcmName;
    // Configured PCMs with the same container count as one device, so the
    // fast mode may put them in exclusive use together; empty = unknown.
    std::string containerId;
};

struct AlsaHostOptions {
    std::vector<ConfiguredPcm> extraPcms;
};

class AlsaAudioHost final : public IAudioHost {
public:
    explicit AlsaAudioHost(AlsaHostOptions options = {});
    AlsaAudioHost(const AlsaAudioHost&) = delete;
    AlsaAudioHost& operator=(const AlsaAudioHost&) = delete;

    PlatformClock& clock() noexcept override { return systemClock(); }
    Status initThread() override { return Status::Ok; }
    Status enumerateDevices(DeviceSnapshot& out) override;
    Status activate(Direction direction, std::string_view endpointId, std::unique_ptr<IStream>& out) override;
    // Polls the descriptors of every stream (each attached with attachEvent);
    // Failed with EINVAL for a stream that is not an attached ALSA stream.
    WaitResult waitForEvents(std::span<IStream* const> streams, uint32_t timeoutMs) override;
    bool enterProAudioPriority() noexcept override;
    void leaveProAudioPriority() noexcept override;
    // Waits are bounded by their timeout; nothing to interrupt.
    void interruptWaits() noexcept override {}

private:
    void scanCards(std::vector<Endpoint>& out) const;
    bool defaultPresent(Direction direction);

    const AlsaHostOptions m_options;
    std::mutex m_seenMutex;
    std::vector<Endpoint> m_seen;  // card endpoints seen so far in this process
    // When the default PCM of each direction last opened (steady ms, 0 = not lately).
    std::mutex m_defaultMutex;
    uint64_t m_defaultSeenMs[2] = {0, 0};
};

// The host the factory returns by default.
std::shared_ptr<IAudioHost> createAlsaAudioHost();

}  // namespace quillo::dsp::platform
