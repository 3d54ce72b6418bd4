/*
 * Receives MIDI input through the ALSA sequencer. open() creates a non-blocking input client with
 * one writable port, subscribes that port to the system announce port and starts a reader thread.
 * listInputs, connectInput and disconnectInput list and subscribe other clients' ports by
 * "client:port" text. The reader polls the sequencer descriptors together with an eventfd, turns
 * announcements into portsChanged calls and channel messages into message calls on the listener.
 * close() writes the eventfd, joins the thread and only then closes the sequencer, so the listener
 * is called only from the reader thread and only between open and close.
 */
#include "features/controls/alsa_midi_backend.h"

#include <alsa/asoundlib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace quillo::app {
namespace {

constexpr const char* kClientName = "QUILLO Tamiro";
constexpr const char* kDevice = "/dev/snd/seq";
// Both bits must be present for listInputs to offer a port; the mask is compared as a whole, so a
// port with only one of them is skipped.
constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;

// ALSA calls return negative codes, and callers pass them on unchanged because snd_strerror takes
// that form.
QString alsaError(int code) { return QString::fromLocal8Bit(snd_strerror(code)); }

class AlsaMidiBackend final : public MidiBackend {
public:
    ~AlsaMidiBackend() override { close(); }

    // Returns an empty string on success, or the reason on failure; every failure path closes
    // whatever it had opened, so the object stays closed.
    QString open(Listener listener) override
    {
        // A second open leaves the running reader and its listener in place, and the listener
        // passed here is dropped.
        if (m_seq != nullptr) return {};
        // Checked first, so a machine without the device gets our one line and not the library's too.
        if (::access(kDevice, R_OK) != 0)
            return QString::fromUtf8(kDevice) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        snd_seq_t* seq = nullptr;
        // Non-blocking, so the reader drains what is there and goes back to poll().
        int rc = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
        if (rc < 0) return alsaError(rc);
        snd_seq_set_client_name(seq, kClientName);
        // The port is writable and subscribable so that other clients' ports can be connected into
        // it; its number becomes the destination of every later subscription.
        const int port = snd_seq_create_simple_port(seq, kClientName,
                                                    SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) {
            snd_seq_close(seq);
            return alsaError(port);
        }
        // This descriptor is the reader's stop signal: close() writes to it and readLoop polls it
        // next to the sequencer descriptors.
        const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake < 0) {
            // errno is saved first because snd_seq_close may overwrite it.
            const int error = errno;
            snd_seq_close(seq);
            return QString::fromLocal8Bit(std::strerror(error));
        }
        // Without announcements the 2 s rescan still follows the ports, only later.
        snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);

        // Every member is set before the thread starts, since readLoop reads m_seq, m_wake and
        // m_listener without a lock.
        m_seq = seq;
        m_client = snd_seq_client_id(seq);
        m_port = port;
        m_wake = wake;
        m_listener = std::move(listener);
        m_reader = std::thread([this] { readLoop(); });
        return {};
    }

    // Walks each client and each of its ports with the query_next cursors, both started at -1, and
    // returns addresses in the "client:port" form that connectInput parses back. The list is empty
    // while the backend is closed.
    std::vector<MidiPortInfo> listInputs() override
    {
        std::vector<MidiPortInfo> ports;
        if (m_seq == nullptr) return ports;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(m_seq, client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            // The system client and this program's own client are left out.
            if (id == SND_SEQ_CLIENT_SYSTEM || id == m_client) continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(m_seq, port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                if ((caps & kReadable) != kReadable || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) continue;
                // For example, client 20 port 0 becomes "20:0". Names are trimmed of surrounding
                // whitespace.
                ports.push_back({QStringLiteral("%1:%2").arg(id).arg(snd_seq_port_info_get_port(port)),
                                 QString::fromUtf8(snd_seq_port_info_get_name(port)).trimmed()});
            }
        }
        return ports;
    }

    // Returns 0 or a positive errno value: ALSA's negative codes are negated, and ENODEV means the
    // backend is not open.
    int connectInput(const MidiPortInfo& port) override
    {
        if (m_seq == nullptr) return ENODEV;
        snd_seq_addr_t address{};
        const QByteArray text = port.address.toUtf8();
        const int rc = snd_seq_parse_address(m_seq, &address, text.constData());
        if (rc < 0) return -rc;
        // The parsed port is the source and this client's port is the destination.
        const int result = snd_seq_connect_from(m_seq, m_port, address.client, address.port);
        return result < 0 ? -result : 0;
    }

    void disconnectInput(const MidiPortInfo& port) override
    {
        if (m_seq == nullptr) return;
        snd_seq_addr_t address{};
        const QByteArray text = port.address.toUtf8();
        // An address that does not parse is ignored, and there is no result to report.
        if (snd_seq_parse_address(m_seq, &address, text.constData()) < 0) return;
        snd_seq_disconnect_from(m_seq, m_port, address.client, address.port);  // gone already: nothing to undo
    }

    // The reader is signalled and joined before the sequencer is closed, because the thread uses
    // m_seq until it returns.
    void close() override
    {
        if (m_seq == nullptr) return;
        const std::uint64_t one = 1;
        // Writing 1 makes the eventfd readable, which wakes poll() in readLoop; the result of the
        // write is not checked.
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        if (m_reader.joinable()) m_reader.join();
        snd_seq_close(m_seq);  // its subscriptions go with the client
        ::close(m_wake);
        m_seq = nullptr;
        m_wake = -1;
        // Clearing the listener releases whatever it captured; a later open installs a new one.
        m_listener = {};
    }

private:
    // Runs on the reader thread until the wake descriptor fires or poll fails with something other
    // than EINTR. The descriptor array is sized once, with one extra slot at the end for the
    // eventfd.
    void readLoop()
    {
        const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
        snd_seq_poll_descriptors(m_seq, fds.data(), static_cast<unsigned>(count), POLLIN);
        fds.back() = {m_wake, POLLIN, 0};
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // The stop signal wins: any activity on the eventfd returns at once, even with
            // sequencer events still queued.
            if (fds.back().revents != 0) return;
            // One wake-up can bring several events, so this loop drains them until the
            // non-blocking handle reports -EAGAIN.
            for (;;) {
                snd_seq_event_t* event = nullptr;
                const int rc = snd_seq_event_input(m_seq, &event);
                if (rc == -EAGAIN) break;
                if (rc == -ENOSPC) continue;  // the input overran: what was lost is gone, go on
                if (rc < 0 || event == nullptr) break;
                handle(*event);
            }
        }
    }

    // A port exit carries the departed "client:port", so the listener can match it to a
    // connection; the other announcements carry an empty address.
    void handle(const snd_seq_event_t& event)
    {
        switch (event.type) {
        case SND_SEQ_EVENT_PORT_EXIT:
            m_listener.portsChanged(QStringLiteral("%1:%2").arg(event.data.addr.client).arg(event.data.addr.port));
            return;
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_CHANGE:
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
            m_listener.portsChanged(QString());
            return;
        default:
            break;
        }
        // Events that are neither announcements nor channel messages give nothing and are dropped.
        if (const auto bytes = midiBytesFromSeqEvent(event)) m_listener.message((*bytes)[0], (*bytes)[1], (*bytes)[2]);
    }

    snd_seq_t* m_seq = nullptr;
    int m_client = -1;
    int m_port = -1;
    int m_wake = -1;
    Listener m_listener;
    std::thread m_reader;
};

}  // namespace

std::unique_ptr<MidiBackend> makeAlsaMidiBackend() { return std::make_unique<AlsaMidiBackend>(); }

// Rebuilds the wire bytes: the type's status nibble combined with the channel's low four bits, and
// data bytes masked to 7 bits. Program change and channel pressure put their value in data1 and 0
// in data2. For example, a note-on on channel 2 for note 60 at velocity 100 gives {0x92, 60, 100}.
std::optional<std::array<int, 3>> midiBytesFromSeqEvent(const snd_seq_event& event)
{
    const auto& note = event.data.note;
    const auto& control = event.data.control;
    switch (event.type) {
    case SND_SEQ_EVENT_NOTEOFF: return std::array{0x80 | (note.channel & 0x0F), note.note & 0x7F, note.velocity & 0x7F};
    case SND_SEQ_EVENT_NOTEON: return std::array{0x90 | (note.channel & 0x0F), note.note & 0x7F, note.velocity & 0x7F};
    case SND_SEQ_EVENT_KEYPRESS: return std::array{0xA0 | (note.channel & 0x0F), note.note & 0x7F, note.velocity & 0x7F};
    case SND_SEQ_EVENT_CONTROLLER:
        return std::array{0xB0 | (control.channel & 0x0F), static_cast<int>(control.param & 0x7F), control.value & 0x7F};
    case SND_SEQ_EVENT_PGMCHANGE: return std::array{0xC0 | (control.channel & 0x0F), control.value & 0x7F, 0};
    case SND_SEQ_EVENT_CHANPRESS: return std::array{0xD0 | (control.channel & 0x0F), control.value & 0x7F, 0};
    case SND_SEQ_EVENT_PITCHBEND: {
        // For example, a value of -8192 gives 0, so data1 is 0 and data2 is 0; a value of 0 gives
        // 8192, so data1 is 0 and data2 is 64.
        const int bend = control.value + 8192;  // -8192..8191 as the 14-bit wire value
        return std::array{0xE0 | (control.channel & 0x0F), bend & 0x7F, (bend >> 7) & 0x7F};
    }
    default: return std::nullopt;
    }
}

}  // namespace quillo::app
