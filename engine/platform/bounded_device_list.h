#pragma once
// Device lists for the control thread (the window's), which must never wait
// on a sound server without bound: listing the default device opens it, and
// a server that hangs holds that open for as long as it hangs.
//
// Each listing runs on a thread of its own. The caller waits for it at most
// kBoundMs, then takes the last list that came back (empty before any). A
// listing still out when the next request comes is waited for again, never
// doubled: at most one listing thread lives at a time, and it ends by itself
// when its call returns.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio_host.h"

namespace quillo::dsp::platform {

class BoundedDeviceList {
public:
    static constexpr uint64_t kBoundMs = 1500;

    explicit BoundedDeviceList(std::shared_ptr<IAudioHost> host);

    // The device list text of `direction` (format of buildDeviceList).
    std::string list(Direction direction);
    // A listing has been out longer than the bound: the platform (a sound
    // server) does not answer now, and an open, which lists too, would wait as well.
    bool stuck() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;  // also held by a listing thread still out
};

}  // namespace quillo::dsp::platform
