#include "audio_host.h"

#include <sched.h>

#include <cstdio>
#include <thread>

namespace quillo::dsp::platform {

std::string statusName(Status s)
{
    switch (s) {
    case Status::Ok: return "Ok";
    case Status::Fail: return "Fail";
    case Status::OutOfMemory: return "OutOfMemory";
    case Status::AccessDenied: return "AccessDenied";
    case Status::NotFound: return "NotFound";
    case Status::NotInitialized: return "NotInitialized";
    case Status::AlreadyInitialized: return "AlreadyInitialized";
    case Status::DeviceInvalidated: return "DeviceInvalidated";
    case Status::NotStopped: return "NotStopped";
    case Status::BufferTooLarge: return "BufferTooLarge";
    case Status::OutOfOrder: return "OutOfOrder";
    case Status::UnsupportedFormat: return "UnsupportedFormat";
    case Status::DeviceInUse: return "DeviceInUse";
    case Status::BufferNotAligned: return "BufferNotAligned";
    case Status::InvalidPeriod: return "InvalidPeriod";
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code(s)));
    return text;
}

std::vector<const Endpoint*> DeviceSnapshot::active(Direction direction) const
{
    std::vector<const Endpoint*> out;
    for (const Endpoint& e : endpoints)
        if (e.direction == direction && e.isActive()) out.push_back(&e);
    return out;
}

const Endpoint* DeviceSnapshot::defaultEndpoint(Direction direction) const
{
    for (const Endpoint& e : endpoints)
        if (e.direction == direction && e.isActive() && e.isDefault) return &e;
    return nullptr;
}

const Endpoint* DeviceSnapshot::find(Direction direction, std::string_view id) const
{
    for (const Endpoint& e : endpoints)
        if (e.direction == direction && e.id == id) return &e;
    return nullptr;
}

uint16_t StreamFormat::bitsPerSample() const noexcept
{
    switch (sampleFormat) {
    case SampleFormat::Int16: return 16;
    case SampleFormat::Int24Packed: return 24;
    case SampleFormat::Float32:
    case SampleFormat::Int24In32:
    case SampleFormat::Int32: return 32;
    }
    return 32;
}

uint16_t StreamFormat::validBitsPerSample() const noexcept
{
    return sampleFormat == SampleFormat::Int24In32 ? 24 : bitsPerSample();
}

namespace {

class SystemClock final : public PlatformClock {
public:
    uint64_t tickMs() noexcept override
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return static_cast<uint64_t>(ms.count()) + 1;  // never 0
    }
    uint64_t nowHns() noexcept override
    {
        // steady_clock is CLOCK_MONOTONIC, the base ALSA timestamps use too.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return static_cast<uint64_t>(ns.count() / 100);
    }
    void sleepMs(uint32_t ms) noexcept override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    void yield() noexcept override { sched_yield(); }
};

}  // namespace

PlatformClock& systemClock() noexcept
{
    static SystemClock* clock = new SystemClock;  // never destroyed: threads may outlive statics
    return *clock;
}

}  // namespace quillo::dsp::platform
