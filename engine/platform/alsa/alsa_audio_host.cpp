#include "alsa_audio_host.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/alsa/alsa_mapping.h"
#include "platform/alsa/alsa_stream.h"
#include "platform/thread_priority.h"

namespace quillo::dsp::platform {

using alsa::AlsaStream;
using alsa::PcmRoute;

namespace {

// poll() entries for one wait: a PCM rarely has more than a couple.
constexpr size_t kMaxWaitDescriptors = 64;

// libasound prints its errors to standard error by default; the audio thread
// must never write to a terminal, and every failure reaches the driver's log
// through a status anyway.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

struct CtlClose {
    void operator()(snd_ctl_t* ctl) const noexcept { snd_ctl_close(ctl); }
};
using CtlHandle = std::unique_ptr<snd_ctl_t, CtlClose>;

struct CardInfo {
    CardInfo() { snd_ctl_card_info_malloc(&info); }
    ~CardInfo() { snd_ctl_card_info_free(info); }
    CardInfo(const CardInfo&) = delete;
    CardInfo& operator=(const CardInfo&) = delete;
    snd_ctl_card_info_t* info = nullptr;
};

struct PcmInfo {
    PcmInfo() { snd_pcm_info_malloc(&info); }
    ~PcmInfo() { snd_pcm_info_free(info); }
    PcmInfo(const PcmInfo&) = delete;
    PcmInfo& operator=(const PcmInfo&) = delete;
    snd_pcm_info_t* info = nullptr;
};

snd_pcm_stream_t alsaStream(Direction d) noexcept
{
    return d == Direction::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// The default PCM counts as present when it opens, or when it is merely busy
// (our own running stream may hold it).
bool defaultOpens(Direction direction)
{
    snd_pcm_t* pcm = nullptr;
    const int err = snd_pcm_open(&pcm, std::string(alsa::kDefaultEndpointId).c_str(), alsaStream(direction),
                                 SND_PCM_NONBLOCK);
    if (err >= 0) snd_pcm_close(pcm);
    return err >= 0 || err == -EBUSY || err == -EAGAIN;
}

// The description of the "default" PCM from ALSA's name hints, else "Default".
std::string defaultName()
{
    std::string name;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) == 0 && hints != nullptr) {
        for (void** h = hints; *h != nullptr && name.empty(); ++h) {
            char* hintName = snd_device_name_get_hint(*h, "NAME");
            char* desc = snd_device_name_get_hint(*h, "DESC");
            if (hintName != nullptr && desc != nullptr && std::string_view(hintName) == alsa::kDefaultEndpointId)
                name = alsa::sanitizeName(desc);
            std::free(hintName);
            std::free(desc);
        }
        snd_device_name_free_hint(hints);
    }
    return name.empty() ? std::string("Default") : name;
}

uint16_t usbVendorOfCard(int card)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/asound/card%d/usbid", card);
    std::ifstream file(path);
    std::string text;
    if (!std::getline(file, text)) return 0;
    return alsa::usbVendorFromUsbId(text);
}

}  // namespace

// Every open lists the devices several times over (its own listing, each
// activation, the probes), and each look at the default PCM opens a sound
// server's connection. One that opened within the last second is taken as
// still there: far fewer connections are made and dropped while a server
// hangs, when PipeWire's own plug-in races its closing thread against what
// the server sends on its return. A default that did not open is looked at
// every time, so a server that comes back is seen at once.
bool AlsaAudioHost::defaultPresent(Direction direction)
{
    constexpr uint64_t kStillThereMs = 1000;
    const auto nowMs = [] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    };
    const size_t side = direction == Direction::Capture ? 0 : 1;
    {
        std::lock_guard lock(m_defaultMutex);
        if (m_defaultSeenMs[side] != 0 && nowMs() - m_defaultSeenMs[side] < kStillThereMs) return true;
    }
    const bool present = defaultOpens(direction);
    std::lock_guard lock(m_defaultMutex);
    m_defaultSeenMs[side] = present ? nowMs() : 0;
    return present;
}

AlsaAudioHost::AlsaAudioHost(AlsaHostOptions options) : m_options(std::move(options))
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(&quietAlsaErrors); });
}

void AlsaAudioHost::scanCards(std::vector<Endpoint>& out) const
{
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char ctlName[32];
        std::snprintf(ctlName, sizeof ctlName, "hw:%d", card);
        snd_ctl_t* rawCtl = nullptr;
        if (snd_ctl_open(&rawCtl, ctlName, 0) < 0) continue;
        const CtlHandle ctl(rawCtl);
        CardInfo cardInfo;
        if (snd_ctl_card_info(ctl.get(), cardInfo.info) < 0) continue;
        const std::string cardId = snd_ctl_card_info_get_id(cardInfo.info);
        const std::string cardName = snd_ctl_card_info_get_name(cardInfo.info);
        if (!alsa::parseHwEndpointId(alsa::formatHwEndpointId({cardId, 0}))) continue;  // an id we could not name

        std::vector<int> devices;
        for (int dev = -1; snd_ctl_pcm_next_device(ctl.get(), &dev) == 0 && dev >= 0;) devices.push_back(dev);
        const bool several = devices.size() > 1;
        const uint16_t vendor = usbVendorOfCard(card);
        for (Direction direction : {Direction::Capture, Direction::Render}) {
            for (int dev : devices) {
                PcmInfo pcmInfo;
                snd_pcm_info_set_device(pcmInfo.info, static_cast<unsigned>(dev));
                snd_pcm_info_set_subdevice(pcmInfo.info, 0);
                snd_pcm_info_set_stream(pcmInfo.info, alsaStream(direction));
                if (snd_ctl_pcm_info(ctl.get(), pcmInfo.info) < 0) continue;  // not in this direction
                Endpoint e;
                e.id = alsa::formatHwEndpointId({cardId, dev});
                e.friendlyName = alsa::cardEndpointName(cardName, snd_pcm_info_get_name(pcmInfo.info), several);
                e.direction = direction;
                e.containerId = "card:" + cardId;
                e.usbVendorId = vendor;
                out.push_back(std::move(e));
            }
        }
    }
}

Status AlsaAudioHost::enumerateDevices(DeviceSnapshot& out)
{
    out.endpoints.clear();
    std::vector<Endpoint> cards;
    scanCards(cards);

    std::vector<Endpoint> list;
    std::string name;
    for (Direction direction : {Direction::Capture, Direction::Render}) {
        if (!defaultPresent(direction)) continue;
        if (name.empty()) name = defaultName();
        Endpoint e;
        e.id = std::string(alsa::kDefaultEndpointId);
        e.friendlyName = name;
        e.direction = direction;
        e.isDefault = true;
        list.push_back(std::move(e));
    }
    {
        // Gone cards stay known as NotPresent, so a saved choice reads as
        // unplugged rather than unknown.
        std::lock_guard lock(m_seenMutex);
        for (const Endpoint& e : cards) {
            const bool known = std::any_of(m_seen.begin(), m_seen.end(), [&](const Endpoint& s) {
                return s.direction == e.direction && s.id == e.id;
            });
            if (!known) m_seen.push_back(e);
        }
        for (Direction direction : {Direction::Capture, Direction::Render}) {
            for (const Endpoint& e : cards)
                if (e.direction == direction) list.push_back(e);
            for (const Endpoint& s : m_seen) {
                if (s.direction != direction) continue;
                const bool present = std::any_of(cards.begin(), cards.end(), [&](const Endpoint& e) {
                    return e.direction == s.direction && e.id == s.id;
                });
                if (present) continue;
                Endpoint gone = s;
                gone.state = EndpointState::NotPresent;
                list.push_back(std::move(gone));
            }
        }
    }
    for (const ConfiguredPcm& pcm : m_options.extraPcms) {
        Endpoint e;
        e.id = alsa::sanitizeName(pcm.id);
        e.friendlyName = alsa::sanitizeName(pcm.friendlyName);
        e.direction = pcm.direction;
        e.containerId = pcm.containerId;
        list.push_back(std::move(e));
    }
    out.endpoints = std::move(list);
    return Status::Ok;
}

Status AlsaAudioHost::activate(Direction direction, std::string_view endpointId, std::unique_ptr<IStream>& out)
{
    out.reset();
    DeviceSnapshot snapshot;
    if (Status s = enumerateDevices(snapshot); !succeeded(s)) return s;
    const Endpoint* endpoint = snapshot.find(direction, endpointId);
    if (endpoint == nullptr) return Status::NotFound;
    if (!endpoint->isActive()) return Status::DeviceInvalidated;

    PcmRoute route;
    const auto extra = std::find_if(m_options.extraPcms.begin(), m_options.extraPcms.end(),
                                    [&](const ConfiguredPcm& p) { return p.direction == direction && p.id == endpointId; });
    if (endpointId != alsa::kDefaultEndpointId && extra != m_options.extraPcms.end()) {
        route.sharedNames = {extra->pcmName};
        route.exclusiveName = extra->pcmName;
    } else {
        route.sharedNames = alsa::sharedPcmNamesFor(endpointId, direction);
        route.exclusiveName = alsa::exclusivePcmNameFor(endpointId);
        route.isCard = !route.exclusiveName.empty();
    }
    out = std::make_unique<AlsaStream>(direction, std::move(route), clock());
    return Status::Ok;
}

WaitResult AlsaAudioHost::waitForEvents(std::span<IStream* const> streams, uint32_t timeoutMs)
{
    std::array<pollfd, kMaxWaitDescriptors> fds{};
    std::array<size_t, kMaxWaitDescriptors + 1> first{};  // stream i owns fds [first[i], first[i + 1])
    if (streams.empty() || streams.size() > kMaxWaitDescriptors) return {WaitResult::Kind::Failed, 0, EINVAL};
    size_t count = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        const auto* stream = dynamic_cast<const AlsaStream*>(streams[i]);
        if (stream == nullptr || stream->pollDescriptors().empty()) return {WaitResult::Kind::Failed, 0, EINVAL};
        const auto own = stream->pollDescriptors();
        if (count + own.size() > fds.size()) return {WaitResult::Kind::Failed, 0, EINVAL};
        first[i] = count;
        std::copy(own.begin(), own.end(), fds.begin() + static_cast<std::ptrdiff_t>(count));
        count += own.size();
    }
    first[streams.size()] = count;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int rc = poll(fds.data(), static_cast<nfds_t>(count), static_cast<int>(std::max<int64_t>(0, left)));
        if (rc < 0) {
            if (errno == EINTR) continue;
            return {WaitResult::Kind::Failed, 0, static_cast<uint32_t>(errno)};
        }
        if (rc > 0) {
            for (size_t i = 0; i < streams.size(); ++i) {
                const auto* stream = static_cast<const AlsaStream*>(streams[i]);
                if (stream->readyAfterPoll(fds.data() + first[i], static_cast<unsigned>(first[i + 1] - first[i])))
                    return {WaitResult::Kind::Signalled, static_cast<uint32_t>(i), 0};
            }
        }
        // A descriptor can wake before a whole period is there: wait again
        // for what is left of the timeout.
        if (Clock::now() >= deadline) return {WaitResult::Kind::Timeout, 0, 0};
        for (size_t k = 0; k < count; ++k) fds[k].revents = 0;
    }
}

bool AlsaAudioHost::enterProAudioPriority() noexcept { return enterRealTimePriority(); }

void AlsaAudioHost::leaveProAudioPriority() noexcept { leaveRealTimePriority(); }

std::shared_ptr<IAudioHost> createAlsaAudioHost()
{
    return std::make_shared<AlsaAudioHost>();
}

}  // namespace quillo::dsp::platform
