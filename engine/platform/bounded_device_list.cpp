#include "bounded_device_list.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/device_inventory.h"
#include "platform/driver_log.h"
#include "platform/watched_host.h"

namespace quillo::dsp::platform {

struct BoundedDeviceList::Shared {
    std::shared_ptr<IAudioHost> host;
    std::mutex mutex;
    std::condition_variable done;
    bool out = false;            // a listing thread has not come back yet
    uint64_t outSinceMs = 0;
    uint64_t generation = 0;     // listings that came back
    std::optional<DeviceSnapshot> last;  // the last one that succeeded
};

BoundedDeviceList::BoundedDeviceList(std::shared_ptr<IAudioHost> host) : m_shared(std::make_shared<Shared>())
{
    m_shared->host = std::move(host);
}

std::string BoundedDeviceList::list(Direction direction)
{
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    const uint64_t asked = s.generation;
    if (!s.out) {
        try {
            std::thread([shared = m_shared] {
                DeviceSnapshot snapshot;
                const Status status = shared->host->enumerateDevices(snapshot);
                std::lock_guard done(shared->mutex);
                if (succeeded(status)) shared->last = std::move(snapshot);
                else shared->last.reset();  // a failed listing lists nothing, as it always has
                shared->out = false;
                ++shared->generation;
                shared->done.notify_all();
            }).detach();
            s.out = true;
            s.outSinceMs = watcherNowMs();
        } catch (const std::system_error& e) {
            driverLog("lista de dispositivos: falha ao criar a thread (%s)", e.what());
            return s.last ? buildDeviceList(*s.last, direction) : std::string();
        }
    }
    // What is left of the bound since this listing went out: a second request
    // meanwhile (the other direction) does not wait the whole bound again.
    const uint64_t waited = watcherNowMs() - s.outSinceMs;
    const auto left = std::chrono::milliseconds(waited < kBoundMs ? kBoundMs - waited : 0);
    if (!s.done.wait_for(lock, left, [&] { return s.generation != asked; })) {
        driverLog("AUDIO_WATCHDOG lista de dispositivos sem resposta ha %llu ms (servidor de som travado?) — usando a "
                  "ultima lista",
                  static_cast<unsigned long long>(watcherNowMs() - s.outSinceMs));
    }
    return s.last ? buildDeviceList(*s.last, direction) : std::string();
}

bool BoundedDeviceList::stuck() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->out && watcherNowMs() - m_shared->outSinceMs >= kBoundMs;
}

}  // namespace quillo::dsp::platform
