/*
 * Reads game controllers from the Linux joystick device files and keeps one Device per id, opened
 * on first use. device() opens <folder>/js<id> without blocking and builds the axis map from the
 * driver's axis codes with placeAxes(). read() drains the pending js_event records into that
 * Device's state and carries an incomplete record over to the next call. When a read reports end
 * or an error, the Device is closed and dropped, so the next device() call tries the open again.
 */
#include "features/controls/linux_joystick_backend.h"

#include <QDebug>
#include <QFile>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillo::app {
namespace {

constexpr int kAxes = 6;
// Every record read from the device has this size, and read() parses only whole records.
constexpr std::size_t kEventSize = sizeof(js_event);

// Maps a driver axis code to one of the six published slots, or to -1 for codes with no fixed
// slot.
int slotOfCode(int code)
{
    switch (code) {
    case ABS_X: return 0;
    case ABS_Y: return 1;
    case ABS_Z:
    case ABS_THROTTLE: return 2;
    case ABS_RZ:
    case ABS_RUDDER: return 3;
    case ABS_RX: return 4;
    case ABS_RY: return 5;
    default: return -1;
    }
}

}  // namespace

struct LinuxJoystickBackend::Device {
    int fd = -1;
    // Indexed by the device's axis number, each entry holds the slot that axis lands in, or -1 for
    // none.
    std::array<int, 64> place{};
    GamePadState state;
    std::array<unsigned char, kEventSize> partial{};  // an event cut between two reads
    std::size_t partialBytes = 0;

    void apply(const js_event& event)
    {
        // Clearing JS_EVENT_INIT lets the initial-state events update the state in the same way as
        // live ones.
        const int type = event.type & ~JS_EVENT_INIT;
        if (type == JS_EVENT_AXIS) {
            // Axis numbers beyond the map's 64 entries are ignored.
            const int slot = event.number < place.size() ? place[event.number] : -1;
            // Example: a raw -32767 becomes 1.0, 0 becomes 32768.0 and 32767 becomes 65535.0.
            if (slot >= 0) state.axes[static_cast<std::size_t>(slot)] = event.value + 32768.0;
        } else if (type == JS_EVENT_BUTTON && event.number < 32) {
            const std::uint32_t bit = 1u << event.number;
            state.buttons = event.value != 0 ? (state.buttons | bit) : (state.buttons & ~bit);
        }
    }
};

LinuxJoystickBackend::LinuxJoystickBackend(QString folder) : m_folder(std::move(folder)) {}

LinuxJoystickBackend::~LinuxJoystickBackend()
{
    for (int id = 0; id < kMaxPads; ++id) closeDevice(id);
}

QString LinuxJoystickBackend::open()
{
    struct stat info {};
    const QByteArray path = QFile::encodeName(m_folder);
    // Only checks that the folder exists and is a directory; no device is opened here.
    if (::stat(path.constData(), &info) != 0) return m_folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return m_folder + QStringLiteral(": não é uma pasta");
    return {};
}

std::array<int, 64> LinuxJoystickBackend::placeAxes(const unsigned char* codes, int count)
{
    std::array<int, 64> place{};
    place.fill(-1);
    // The count is clamped so the loops never index past the 64-entry map.
    count = std::clamp(count, 0, 64);
    std::array<bool, kAxes> used{};
    // First pass: an axis whose code has a fixed slot takes it. A second axis that wants the same
    // slot, such as ABS_THROTTLE after ABS_Z, is left unplaced here.
    for (int i = 0; i < count; ++i) {
        const int slot = slotOfCode(codes[i]);
        if (slot >= 0 && !used[static_cast<std::size_t>(slot)]) {
            place[static_cast<std::size_t>(i)] = slot;
            used[static_cast<std::size_t>(slot)] = true;
        }
    }
    // Second pass, in device order: each unplaced axis takes the lowest free slot until all six
    // are used. Example: ABS_X, ABS_Y, ABS_HAT0X give places 0, 1 and 2.
    for (int i = 0; i < count; ++i) {
        if (place[static_cast<std::size_t>(i)] >= 0) continue;
        const auto free = std::find(used.begin(), used.end(), false);
        if (free == used.end()) break;
        *free = true;
        place[static_cast<std::size_t>(i)] = static_cast<int>(free - used.begin());
    }
    return place;
}

LinuxJoystickBackend::Device* LinuxJoystickBackend::device(int id)
{
    if (id < 0 || id >= kMaxPads) return nullptr;
    auto& slot = m_devices[static_cast<std::size_t>(id)];
    if (slot) return slot.get();

    const QString path = m_folder + QStringLiteral("/js%1").arg(id);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A permission failure is printed once per id; other open errors, such as a missing file,
        // stay silent and simply read as absent.
        auto& reported = m_deniedReported[static_cast<std::size_t>(id)];
        if ((error == EACCES || error == EPERM) && !reported) {
            reported = true;
            qDebug().noquote() << QStringLiteral("QUILLO PEDAL USB: sem permissão para ler %1: %2")
                                      .arg(path, QString::fromLocal8Bit(std::strerror(error)));
        }
        return nullptr;
    }
    auto dev = std::make_unique<Device>();
    dev->fd = fd;
    unsigned char axes = 0;
    std::array<unsigned char, ABS_CNT> codes{};
    // Asks the driver for the axis count and the axis-code map. If either query fails, the first
    // six axes map in order to slots 0..5.
    if (::ioctl(fd, JSIOCGAXES, &axes) == 0 && ::ioctl(fd, JSIOCGAXMAP, codes.data()) >= 0) {
        dev->place = placeAxes(codes.data(), axes);
    } else {
        dev->place.fill(-1);
        for (int i = 0; i < kAxes; ++i) dev->place[static_cast<std::size_t>(i)] = i;
    }
    slot = std::move(dev);
    return slot.get();
}

void LinuxJoystickBackend::closeDevice(int id)
{
    auto& slot = m_devices[static_cast<std::size_t>(id)];
    if (!slot) return;
    ::close(slot->fd);
    slot.reset();
}

bool LinuxJoystickBackend::read(int id, GamePadState& state)
{
    Device* dev = device(id);
    if (dev == nullptr) return false;
    // The buffer holds 64 records per read call; the loop repeats until the device has nothing
    // more to give (EAGAIN).
    std::array<unsigned char, 64 * kEventSize> buffer{};
    for (;;) {
        // The bytes carried over are put at the start of the buffer, so the new read completes the
        // cut record.
        std::memcpy(buffer.data(), dev->partial.data(), dev->partialBytes);
        const ssize_t n = ::read(dev->fd, buffer.data() + dev->partialBytes, buffer.size() - dev->partialBytes);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {  // unplugged (ENODEV), or the end of what stood in for the device
            closeDevice(id);
            return false;
        }
        const std::size_t total = dev->partialBytes + static_cast<std::size_t>(n);
        std::size_t offset = 0;
        for (; offset + kEventSize <= total; offset += kEventSize) {
            js_event event{};
            std::memcpy(&event, buffer.data() + offset, kEventSize);
            dev->apply(event);
        }
        // Bytes left after the last whole record are kept in partial for the next pass or call.
        dev->partialBytes = total - offset;
        std::memcpy(dev->partial.data(), buffer.data() + offset, dev->partialBytes);
    }
    // The state is copied out only after draining, so the caller gets the latest values; with no
    // pending events it is the previous state.
    state = dev->state;
    return true;
}

QString LinuxJoystickBackend::productName(int id)
{
    Device* dev = device(id);
    if (dev == nullptr) return {};
    std::array<char, 129> name{};
    // The buffer is zero-filled and one byte larger than the size passed to the ioctl, so the name
    // always ends in a zero.
    if (::ioctl(dev->fd, JSIOCGNAME(name.size() - 1), name.data()) < 0) return {};
    return QString::fromUtf8(name.data());
}

}  // namespace quillo::app
