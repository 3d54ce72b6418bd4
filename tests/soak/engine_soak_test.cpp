// The whole engine live for a minute: the real driver's shared-mode loop on a
// virtual 2-in/2-out interface that runs on the system clock, every node on,
// while the control thread changes parameters and applies presets all the
// while and other processes keep every core busy.
//
// A deadline miss is a device period in which the virtual output found fewer
// frames queued than it plays (the output ran dry and played silence), at the
// shared-mode buffer the driver actually opens on this device: its minimum
// period, 10 ms or 480 frames at 48 kHz, the sound server's usual period. A
// capture overrun (input lost because the loop fell behind) is counted too.
// The audio thread asks for SCHED_FIFO as the driver does on real hardware.
// Drops during a stall of the machine itself (see MachineStallWatch) are
// printed but not counted.
//
// Speed figures are printed, never asserted against a time: the bar is zero
// misses and zero bad output samples (non-finite or above the -1 dBFS ceiling).
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "allocation_guard.h"
#include "capi_support.h"
#include "engine_driver_factory.h"
#include "platform/audio_host_factory.h"
#include "platform/thread_priority.h"
#include "platform/virtual/virtual_audio_host.h"
#include "quillo_engine.h"
#include "test_data.h"

namespace quillo::test {
namespace {

using namespace std::chrono_literals;
using dsp::platform::Direction;
using dsp::platform::ScopedAudioHostFactory;
using dsp::platform::Scenario;
using dsp::platform::VirtualAudioHost;
using dsp::platform::VirtualClock;
using dsp::platform::VirtualDevice;
using dsp::platform::VirtualSignal;
using Clock = std::chrono::steady_clock;

constexpr auto kSoakTime = 60s;
constexpr int kRate = 48000;
constexpr int32_t kBlock = 128;
constexpr dsp::platform::Hns kDevicePeriod = 100000;  // 10 ms
constexpr std::chrono::nanoseconds kDevicePeriodTime{kDevicePeriod * 100};
// The driver writes a period as soon as the device has room for it, so how much
// of the 10 ms is left as margin depends on the phase between the capture and
// render clocks; a hiccup of the machine of a few milliseconds can use it up.
constexpr auto kMachineStall = 2ms;
constexpr float kCeiling = 0.89125097f;  // -1 dBFS
const std::string kDeviceId = "hw:CARD=Soak,DEV=0";

std::filesystem::path sourceDir() { return QUILLO_SOURCE_DIR; }

// Background load the way a laptop's other programs make it: one busy process
// per core at nice 19, so every core the audio thread could use is taken by
// low-priority work. Killed (by id) and reaped when the test ends; each child
// also dies with the test process if the test crashes.
class BackgroundLoad {
public:
    explicit BackgroundLoad(unsigned processes)
    {
        const pid_t parent = getpid();
        for (unsigned i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) spin(parent);  // never returns
            if (pid > 0) m_children.push_back(pid);
        }
    }
    ~BackgroundLoad() { stop(); }
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;

    size_t processes() const { return m_children.size(); }

    // Stops the children; returns the CPU seconds they used.
    double stop()
    {
        for (const pid_t pid : m_children) kill(pid, SIGKILL);
        for (const pid_t pid : m_children) waitpid(pid, nullptr, 0);
        m_children.clear();
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

private:
    // The child of a multi-threaded process may only do async-signal-safe work
    // before exec: no allocation, no locks, no stdio. It becomes a shell busy
    // loop, a program of its own that shares no memory with the engine (a
    // forked copy would make the audio thread pay copy-on-write faults).
    [[noreturn]] static void spin(pid_t parent)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        setpriority(PRIO_PROCESS, 0, 19);
        static char shell[] = "/bin/sh", name[] = "sh", flag[] = "-c", loop[] = "while :; do :; done";
        char* const argv[] = {name, flag, loop, nullptr};
        execv(shell, argv);
        _exit(127);
    }

    std::vector<pid_t> m_children;
};

// A strummed chord, restruck every half second, with an accent near full scale
// every four seconds: it drives the amplifier, the limiters and every tail.
std::vector<float> strummedGuitar()
{
    const double notes[] = {82.41, 123.47, 164.81, 207.65, 246.94, 329.63};
    std::vector<float> out(static_cast<size_t>(kRate) * 4);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i % (kRate / 2)) / kRate;
        const double strum = (i / (kRate / 2)) % 8 == 0 ? 0.9 : 0.35;
        double x = 0.0;
        for (int k = 0; k < 6; ++k) {
            const double onset = t - 0.012 * k;
            if (onset < 0.0) continue;
            for (int h = 1; h <= 4; ++h)
                x += std::sin(2.0 * M_PI * notes[k] * h * onset) * std::exp(-onset * (3.0 + 2.0 * h)) / (h * 6.0);
        }
        out[i] = static_cast<float>(strum * x);
    }
    return out;
}

Scenario soakScenario()
{
    VirtualDevice device = dsp::platform::usbInterface("Soak", "Soak Interface");
    device.asDefault();
    device.input(0, VirtualSignal::samples(strummedGuitar(), /*loop=*/true));
    // The sound server's usual 10 ms period is the shortest the device offers,
    // so the driver opens 480-frame buffers in shared mode.
    device.capture->minimumPeriod = device.render->minimumPeriod = kDevicePeriod;
    Scenario s;
    s.add(device);
    s.recordFramesLimit = static_cast<uint64_t>(kRate) * 70;  // the whole minute, with room
    return s;
}

// One parameter row the control surface can send, with the range it sends.
struct ParamRow {
    int32_t node, param;
    float lo, hi;
};

const ParamRow kRows[] = {
    {0, 0, -12, 12},                                                                         // input gain
    {1, 0, -80, -30}, {1, 1, 0.5f, 20}, {1, 2, 20, 500},                                     // gate
    {2, 0, -40, 0}, {2, 1, 1, 10}, {2, 2, 1, 50}, {2, 3, 20, 500}, {2, 4, 0, 12}, {2, 5, 0, 1},  // compressor
    {3, 0, 1, 10}, {3, 1, 0.2f, 1.5f}, {3, 2, 0, 1}, {3, 3, 0, 1}, {3, 4, 0, 1}, {3, 5, 0, 1},
    {3, 6, 0, 1}, {3, 7, -12, 12}, {3, 8, -12, 12}, {3, 9, -12, 12},                         // drive
    {4, 1, 0.5f, 1.5f}, {4, 2, -12, 12}, {4, 3, -12, 12}, {4, 4, -12, 12}, {4, 6, -12, 12},  // amplifier
    {6, 0, -12, 12}, {6, 1, -12, 12}, {6, 2, -12, 12},                                       // eq
    {7, 0, 50, 1200}, {7, 1, 0, 90}, {7, 2, 0, 100}, {7, 3, -12, 6}, {7, 4, 1000, 12000}, {7, 5, 20, 500},
    {8, 0, 0.1f, 5}, {8, 1, 0, 100}, {8, 2, 0, 100}, {8, 3, -12, 6}, {8, 4, 0, 100},        // chorus
    {9, 0, 200, 8000}, {9, 1, 0, 200}, {9, 2, 0, 100}, {9, 3, -12, 6}, {9, 4, 0, 100},
    {9, 5, 2000, 16000}, {9, 6, 20, 400},                                                    // reverb
    {10, 0, -12, 6}, {10, 1, 0, 1}, {10, 2, -12, 12}, {10, 3, 0, 7}, {10, 4, 1, 3}, {10, 5, 0, 10},
    {10, 6, 0, 10}, {10, 7, 0.3f, 1},                                                        // global controls
    {12, 0, 0, 14}, {12, 1, 0, 2}, {12, 2, 40, 400}, {12, 3, 0, 1}, {12, 4, 0, 1},          // rack
    {13, 0, 0, 1}, {13, 1, 0, 1}, {13, 2, 150, 1000}, {13, 3, 800, 4000}, {13, 4, 0.7f, 16},
    {13, 5, 0, 1}, {13, 6, 0, 4}, {13, 7, 0, 1}, {13, 8, 0, 1}, {13, 9, 0, 1}, {13, 10, -24, 12},
    {13, 11, 0.5f, 200}, {13, 12, 1, 200}, {13, 13, 10, 2000},                               // wah
    {14, 0, 0.05f, 10}, {14, 1, 0, 1}, {14, 2, 50, 2000}, {14, 3, 200, 8000}, {14, 4, -0.9f, 0.9f},
    {14, 5, 0, 1}, {14, 6, 2, 12}, {14, 7, 0, 1}, {14, 8, 0, 1}, {14, 9, -24, 12}, {14, 10, 0, 1},  // phaser
    {15, 8, 0, 1}, {15, 9, 0, 7}, {15, 10, 0, 1}, {15, 11, 20, 200}, {15, 12, -12, 12}, {15, 13, 200, 1000},
    {15, 14, -12, 12}, {15, 15, 1000, 5000}, {15, 16, -12, 12}, {15, 17, -12, 12}, {15, 18, -12, 12},
    {15, 19, 0, 1}, {15, 20, 0, 12}, {15, 21, 0, 10}, {15, 22, 0, 10}, {15, 23, 0, 1}, {15, 24, 0, 1},
    {15, 25, 0, 1}, {15, 26, 0, 3}, {15, 27, 0, 3},                                          // acoustic preamp
    {16, 0, 0, 1},                                                                           // body response mix
};

// What the control thread did, for the printed figures.
struct ControlCounts {
    int64_t parameters = 0;
    int64_t ringFull = 0;
    int presets = 0;
    int modelSwaps = 0;
    int modelLoadsFailed = 0;
    int cabinetSwaps = 0;
    int bodySwaps = 0;
    int driveChanges = 0;
    int morphMoves = 0;
};

// The control side of a live session: a preset every 1.5 s, a knob every 5 ms,
// the morph pedal every 20 ms.
class ControlSurface {
public:
    ControlSurface(QuilloEngine* engine, std::vector<std::string> cabinets, std::vector<std::string> models)
        : m_engine(engine), m_cabinets(std::move(cabinets)), m_models(std::move(models))
    {
    }

    void knob()
    {
        const ParamRow& row = kRows[pick(std::size(kRows))];
        send(row.node, row.param, uniform(row.lo, row.hi));
    }

    void morphPedal()
    {
        if (pick(10) == 0) send(11, 9, static_cast<float>(pick(2)));  // listen A or B
        else send(11, 10, uniform(0.0f, 1.0f));                        // pedal position
        ++counts.morphMoves;
    }

    void preset()
    {
        ++counts.presets;
        for (const ParamRow& row : kRows) send(row.node, row.param, uniform(row.lo, row.hi));
        for (int32_t slot : {0, 1, 2, 6, 7, 8, 9, 10, 11, 12}) quillo_engine_set_node_state(m_engine, slot, pick(4) == 0 ? 2 : 0);
        quillo_engine_set_preset_level_matching_db(m_engine, uniform(-6.0f, 0.0f));
        configureMorph();
        switch (counts.presets % 4) {
        case 0: swapModel(); break;
        case 1: swapCabinet(); break;
        case 2: swapBody(); break;
        default:
            quillo_engine_select_drive_model(m_engine, pick(7));
            ++counts.driveChanges;
            break;
        }
    }

    ControlCounts counts;

private:
    void send(int32_t node, int32_t param, float value)
    {
        ++counts.parameters;
        if (quillo_engine_enqueue_parameter(m_engine, node, param, value) != 0) ++counts.ringFull;
    }

    // A morph table of eight knobs and two node-state switches, committed.
    void configureMorph()
    {
        send(11, 1, 0.0f);
        for (int i = 0; i < 8; ++i) {
            const ParamRow& row = kRows[pick(std::size(kRows))];
            if (row.node == 10 || row.param > 9) continue;  // the morph key holds one digit of parameter
            send(11, 2, static_cast<float>(row.node * 100 + row.param * 10 + pick(3)));
            send(11, 3, uniform(row.lo, row.hi));
            send(11, 4, uniform(row.lo, row.hi));
        }
        send(11, 5, static_cast<float>(700 + 0 * 10 + 2));  // delay on at A, bypassed at B
        send(11, 5, static_cast<float>(1200 + 2 * 10 + 0));  // phaser the other way round
        send(11, 7, uniform(50.0f, 800.0f));
        send(11, 8, uniform(50.0f, 800.0f));
        send(11, 6, 0.0f);
    }

    // Between the built-in drive model and the other models at hand, reloaded on
    // this thread while the audio runs.
    void swapModel()
    {
        const std::string& next = m_models[static_cast<size_t>(counts.modelSwaps++) % m_models.size()];
        if (next.empty()) quillo_engine_select_nam_model(m_engine, 18);
        else quillo_engine_select_nam_file(m_engine, next.c_str(), false);
        quillo_engine_reload_nam_model_if_pending(m_engine);
        if (quillo_engine_nam_user_model_failed(m_engine)) ++counts.modelLoadsFailed;
    }

    void swapCabinet()
    {
        const std::string& ir = m_cabinets[static_cast<size_t>(counts.cabinetSwaps++) % m_cabinets.size()];
        EXPECT_TRUE(quillo_engine_load_cabinet_ir_utf8(m_engine, ir.c_str())) << ir;
    }

    void swapBody()
    {
        const std::string& ir = m_cabinets[static_cast<size_t>(counts.bodySwaps++ * 7 + 3) % m_cabinets.size()];
        EXPECT_TRUE(quillo_engine_load_acoustic_ir_utf8(m_engine, ir.c_str())) << ir;
    }

    int32_t pick(size_t n) { return static_cast<int32_t>(m_rng() % n); }
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_rng); }

    QuilloEngine* m_engine;
    std::vector<std::string> m_cabinets;
    std::vector<std::string> m_models;  // "" = built-in 18
    std::mt19937 m_rng{2026};
};

std::vector<std::string> builtinCabinets()
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(sourceDir() / "assets" / "cabinet_irs"))
        if (entry.path().extension() == ".wav") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The built-in drive model, then every other model at hand: the other built-in
// files when they exist, and the standard WaveNet of the compatibility data
// (the heaviest model a user is likely to load) when it is beside the project.
std::vector<std::string> modelsToSwap()
{
    std::vector<std::string> models{""};
    for (const auto& entry : std::filesystem::directory_iterator(sourceDir() / "assets" / "nam"))
        if (entry.path().extension() == ".nam" && entry.path().filename() != "QUILLO 57 DRIVE.nam")
            models.push_back(entry.path().string());
    if (const auto data = sharedTestData("nam/models")) {
        const auto standard = *data / "wavenet_a1_standard.nam";
        std::error_code ec;
        if (std::filesystem::exists(standard, ec)) models.push_back(standard.string());
    }
    if (models.size() == 1) models.push_back("");  // 18 again: a reload of the same file
    return models;
}

// The virtual interface with the ALSA host's thread priority: the audio thread
// asks for SCHED_FIFO, as the driver does on real hardware, and carries on at
// its ordinary priority when the system refuses. Everything else is the
// virtual host's.
class ProAudioVirtualHost final : public dsp::platform::IAudioHost {
public:
    explicit ProAudioVirtualHost(std::shared_ptr<VirtualAudioHost> host)
        : m_host(std::move(host)), m_clock(*m_host)
    {
    }

    dsp::platform::PlatformClock& clock() noexcept override { return m_clock; }
    dsp::platform::Status initThread() override { return m_host->initThread(); }
    dsp::platform::Status enumerateDevices(dsp::platform::DeviceSnapshot& out) override
    {
        return m_host->enumerateDevices(out);
    }
    dsp::platform::Status activate(Direction direction, std::string_view endpointId,
                                   std::unique_ptr<dsp::platform::IStream>& out) override
    {
        return m_host->activate(direction, endpointId, out);
    }
    dsp::platform::WaitResult waitForEvents(std::span<dsp::platform::IStream* const> streams,
                                            uint32_t timeoutMs) override
    {
        return m_host->waitForEvents(streams, timeoutMs);
    }
    bool enterProAudioPriority() noexcept override
    {
        const bool granted = dsp::platform::enterRealTimePriority();
        m_granted.store(granted);
        return granted;
    }
    void leaveProAudioPriority() noexcept override { dsp::platform::leaveRealTimePriority(); }
    void interruptWaits() noexcept override { m_host->interruptWaits(); }

    bool realTimePriorityGranted() const noexcept { return m_granted.load(); }

    // The driver's own sleeps (its 1 ms polls) that ended more than `limit`
    // late: moments the system kept the audio thread off its processor. Read
    // after the audio thread has stopped.
    struct Oversleep {
        std::chrono::nanoseconds from{0}, to{0};  // device time
    };
    std::vector<Oversleep> oversleeps(std::chrono::nanoseconds limit) const
    {
        std::vector<Oversleep> out;
        const size_t n = std::min<size_t>(m_clock.count.load(), m_clock.sleeps.size());
        for (size_t i = 0; i < n; ++i)
            if (m_clock.sleeps[i].to - m_clock.sleeps[i].from - m_clock.asked[i] > limit) out.push_back(m_clock.sleeps[i]);
        return out;
    }
    std::chrono::nanoseconds worstOversleep() const { return m_clock.worst; }

private:
    // The virtual clock, with each sleep's start and end kept in a fixed table
    // (the audio thread must not allocate) when it overran by 1 ms or more.
    struct WatchedClock final : dsp::platform::PlatformClock {
        explicit WatchedClock(VirtualAudioHost& h) : host(h) {}
        uint64_t tickMs() noexcept override { return host.clock().tickMs(); }
        uint64_t nowHns() noexcept override { return host.clock().nowHns(); }
        void yield() noexcept override { host.clock().yield(); }
        void sleepMs(uint32_t ms) noexcept override
        {
            const auto from = host.elapsed();
            host.clock().sleepMs(ms);
            const auto to = host.elapsed();
            const auto over = to - from - std::chrono::milliseconds(ms);
            worst = std::max(worst, over);
            if (over < 1ms) return;
            const size_t i = count.fetch_add(1);
            if (i < sleeps.size()) {
                sleeps[i] = {from, to};
                asked[i] = std::chrono::milliseconds(ms);
            }
        }
        VirtualAudioHost& host;
        std::array<Oversleep, 4096> sleeps{};
        std::array<std::chrono::nanoseconds, 4096> asked{};
        std::atomic<size_t> count{0};
        std::chrono::nanoseconds worst{0};
    };

    std::shared_ptr<VirtualAudioHost> m_host;
    WatchedClock m_clock;
    std::atomic<bool> m_granted{false};
};

// Tells the machine's own stalls from the engine's: one thread pinned to each
// CPU, just above the audio thread's priority, that only sleeps 1 ms at a time
// and notes each wake-up later than `limit`. A shared or virtual machine can
// take a CPU away for tens of milliseconds (another guest, a hypervisor's
// quota), sometimes one CPU only, while the thread on it looks busy; the watch
// pinned to that CPU wakes late then. No audio thread survives that, so a drop
// inside such a stall is reported, not counted. The audio thread's own polls
// are watched the same way (ProAudioVirtualHost). Stalls of this process's own
// making (a lock, a page fault, a long block) never delay the watches, which
// outrank the audio thread, so they still count.
class MachineStallWatch {
public:
    struct Stall {
        std::chrono::nanoseconds from, to;  // device time
    };

    MachineStallWatch(const VirtualAudioHost& host, std::chrono::nanoseconds limit)
        : m_host(host), m_limit(limit), m_cpus(std::max(1u, std::thread::hardware_concurrency()))
    {
        for (unsigned cpu = 0; cpu < m_cpus.size(); ++cpu)
            m_threads.emplace_back([this, cpu](std::stop_token stop) { watch(stop, cpu); });
    }

    // Stops the watches; the stalls they saw, in no particular order.
    std::vector<Stall> stop()
    {
        for (auto& t : m_threads) t.request_stop();
        for (auto& t : m_threads)
            if (t.joinable()) t.join();
        std::vector<Stall> all;
        for (const PerCpu& c : m_cpus) all.insert(all.end(), c.stalls.begin(), c.stalls.end());
        return all;
    }
    // Every watch got its priority: only then is a late wake-up surely the machine's.
    bool realTimePriority() const
    {
        return std::all_of(m_cpus.begin(), m_cpus.end(), [](const PerCpu& c) { return c.realTime; });
    }
    std::chrono::nanoseconds worst() const
    {
        std::chrono::nanoseconds w{0};
        for (const PerCpu& c : m_cpus) w = std::max(w, c.worst);
        return w;
    }

    // Whether device time `t` falls in a stall, or within `settle` after it.
    static bool within(const std::vector<Stall>& stalls, std::chrono::nanoseconds t, std::chrono::nanoseconds settle)
    {
        return std::any_of(stalls.begin(), stalls.end(),
                           [&](const Stall& s) { return t >= s.from - settle && t <= s.to + settle; });
    }

private:
    struct PerCpu {
        std::vector<Stall> stalls;
        std::chrono::nanoseconds worst{0};
        bool realTime = false;
    };

    void watch(std::stop_token stop, unsigned cpu)
    {
        PerCpu& me = m_cpus[cpu];
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        const bool pinned = pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
        me.realTime = pinned && dsp::platform::enterRealTimePriority(dsp::platform::kAudioThreadPriority + 1);
        while (!stop.stop_requested()) {
            const auto before = m_host.elapsed();
            std::this_thread::sleep_for(1ms);
            const auto after = m_host.elapsed();
            const auto late = after - before - 1ms;
            me.worst = std::max(me.worst, late);
            if (late > m_limit) me.stalls.push_back({before, after});
        }
    }

    const VirtualAudioHost& m_host;
    const std::chrono::nanoseconds m_limit;
    std::vector<PerCpu> m_cpus;
    std::vector<std::jthread> m_threads;  // last: start once everything above exists
};

// Arms the allocation guard on the audio thread for every packet loop the
// driver runs, and sums what it counted.
class PacketLoopAllocations {
public:
    explicit PacketLoopAllocations(dsp::platform::AudioDriver& driver)
    {
        driver.setPacketLoopObserver({this, &PacketLoopAllocations::entered, &PacketLoopAllocations::left});
    }
    int64_t count() const { return m_count.load(); }
    int loops() const { return m_loops.load(); }

private:
    static std::optional<AudioThreadScope>& scope()
    {
        thread_local std::optional<AudioThreadScope> s;
        return s;
    }
    static void entered(void* self) noexcept
    {
        static_cast<PacketLoopAllocations*>(self)->m_loops.fetch_add(1);
        scope().emplace();
    }
    static void left(void* self) noexcept
    {
        if (!scope()) return;
        static_cast<PacketLoopAllocations*>(self)->m_count.fetch_add(scope()->allocations() + scope()->frees());
        scope().reset();
    }
    std::atomic<int64_t> m_count{0};
    std::atomic<int> m_loops{0};
};

struct BadSamples {
    uint64_t nonFinite = 0;
    uint64_t overCeiling = 0;
    float peak = 0.0f;
};

BadSamples inspect(const std::vector<float>& samples)
{
    BadSamples bad;
    for (const float x : samples) {
        if (!std::isfinite(x)) {
            ++bad.nonFinite;
            continue;
        }
        const float a = std::fabs(x);
        bad.peak = std::max(bad.peak, a);
        if (a > kCeiling) ++bad.overCeiling;
    }
    return bad;
}

TEST(EngineSoak, AMinuteOfLiveChangesUnderFullLoadWithoutADropOrABadSample)
{
    // Started before the engine exists: a fork marks every page of the parent
    // copy-on-write, and the audio thread would then fault on each page it
    // writes first.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    BackgroundLoad load(cores);
    ASSERT_EQ(load.processes(), cores);
    auto host = std::make_shared<VirtualAudioHost>(soakScenario(), VirtualClock::Mode::RealTime);
    auto proAudio = std::make_shared<ProAudioVirtualHost>(host);
    ScopedAudioHostFactory hook([proAudio] { return proAudio; });

    QuilloEngine* engine = quillo_engine_create();
    ASSERT_NE(engine, nullptr);
    const std::string modelDir = (sourceDir() / "assets" / "nam").string();
    quillo_engine_set_nam_model_dir(engine, modelDir.c_str());
    quillo_engine_select_nam_model(engine, 18);
    quillo_engine_prepare(engine, kRate, kBlock, 2);
    quillo_engine_reload_nam_model_if_pending(engine);
    const std::vector<std::string> cabinets = builtinCabinets();
    ASSERT_FALSE(cabinets.empty());
    ASSERT_TRUE(quillo_engine_load_cabinet_ir_utf8(engine, cabinets.front().c_str()));
    ASSERT_TRUE(quillo_engine_load_acoustic_ir_utf8(engine, cabinets.back().c_str()));
    for (int32_t slot = 0; slot < 15; ++slot) quillo_engine_set_node_state(engine, slot, 0);

    dsp::platform::AudioDriver* driver = capi::audioDriverOf(capi::handleOf(engine));
    ASSERT_NE(driver, nullptr);
    PacketLoopAllocations allocations(*driver);
    MachineStallWatch machine(*host, kMachineStall);
    ControlSurface surface(engine, cabinets, modelsToSwap());
    ASSERT_TRUE(quillo_engine_start_audio(engine));
    const auto start = Clock::now();
    auto nextPreset = start;
    auto nextMorph = start;
    auto nextKnob = start;
    while (Clock::now() - start < kSoakTime) {
        const auto now = Clock::now();
        if (now >= nextPreset) {
            surface.preset();
            nextPreset = now + 1500ms;
        }
        if (now >= nextMorph) {
            surface.morphPedal();
            nextMorph = now + 20ms;
        }
        if (now >= nextKnob) {
            surface.knob();
            nextKnob = now + 5ms;
        }
        std::this_thread::sleep_for(1ms);
    }
    const LatencySnapshot timing = quillo_engine_latency_snapshot(engine);
    const int32_t deviceBuffer = driver->activeConfig().maxBlockSize;
    const auto stoppedAt = host->elapsed();  // the stop itself may leave the device a partial period
    quillo_engine_stop_audio(engine);
    // With SCHED_FIFO nothing of the background load can delay the watches or
    // the audio thread's polls, so a late wake-up is the machine's. Without it
    // they are ordinary threads, and a nice-19 load still can't keep an
    // ordinary thread from waking for milliseconds: the same rule holds.
    std::vector<MachineStallWatch::Stall> stalls = machine.stop();
    for (const auto& o : proAudio->oversleeps(kMachineStall)) stalls.push_back({o.from, o.to});
    const size_t loadProcesses = load.processes();
    const double loadSeconds = load.stop();
    const double soakSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    // An underrun is stamped with the device period that ran dry, an overrun
    // with the one that overflowed: both within two periods of the stall's end.
    const auto settle = 2 * kDevicePeriodTime;
    size_t misses = 0, overruns = 0, machineMisses = 0;
    uint64_t dryFrames = 0, lostFrames = 0;
    for (const auto& e : host->underruns(kDeviceId)) {
        if (e.time >= stoppedAt) continue;
        if (MachineStallWatch::within(stalls, e.time, settle)) ++machineMisses;
        else ++misses, dryFrames += e.frames;
    }
    for (const auto& e : host->overruns(kDeviceId)) {
        if (e.time >= stoppedAt) continue;
        if (MachineStallWatch::within(stalls, e.time, settle)) ++machineMisses;
        else ++overruns, lostFrames += e.frames;
    }
    const std::vector<float> left = host->recorded(kDeviceId, 0);
    const std::vector<float> right = host->recorded(kDeviceId, 1);
    BadSamples bad = inspect(left);
    const BadSamples badRight = inspect(right);
    bad.nonFinite += badRight.nonFinite;
    bad.overCeiling += badRight.overCeiling;
    bad.peak = std::max(bad.peak, badRight.peak);
    const ControlCounts& c = surface.counts;

    std::printf("[SOAK] %.1f s at 48 kHz, engine block %d, device buffer %d frames (%.2f ms, shared mode), "
                "audio thread %s\n",
                soakSeconds, kBlock, deviceBuffer, deviceBuffer * 1000.0 / kRate,
                proAudio->realTimePriorityGranted() ? "SCHED_FIFO" : "at normal priority (SCHED_FIFO refused)");
    std::printf("[SOAK] background load: %zu processes at nice 19, %.1f CPU-s (%.2f cores)\n", loadProcesses,
                loadSeconds, loadSeconds / soakSeconds);
    std::printf("[SOAK] machine stalls (an idle watch thread on some CPU, %s, or the audio thread's own 1 ms poll, "
                "woke more than %.0f ms late): %zu, worst %.1f ms idle / %.1f ms audio; drops inside them, not counted: "
                "%zu\n",
                machine.realTimePriority() ? "SCHED_FIFO" : "at normal priority",
                std::chrono::duration<double, std::milli>(kMachineStall).count(), stalls.size(),
                std::chrono::duration<double, std::milli>(machine.worst()).count(),
                std::chrono::duration<double, std::milli>(proAudio->worstOversleep()).count(), machineMisses);
    std::printf("[SOAK] blocks=%lld frames_out=%zu misses=%zu (dry frames %llu) capture_overruns=%zu (lost frames %llu)\n",
                static_cast<long long>(timing.blocks), left.size(), misses, static_cast<unsigned long long>(dryFrames),
                overruns, static_cast<unsigned long long>(lostFrames));
    std::printf("[SOAK] block time: worst %.3f ms, mean %.3f ms, load %.1f %% (a 128-frame block lasts 2.667 ms)\n",
                timing.maxMs, timing.averageMs, timing.loadPercent);
    std::printf("[SOAK] audio thread: %lld allocations or frees in %d packet loop(s)\n",
                static_cast<long long>(allocations.count()), allocations.loops());
    std::printf("[SOAK] bad samples: non-finite=%llu over_ceiling=%llu peak=%.4f (%.2f dBFS)\n",
                static_cast<unsigned long long>(bad.nonFinite), static_cast<unsigned long long>(bad.overCeiling),
                static_cast<double>(bad.peak), 20.0 * std::log10(std::max(1e-9, static_cast<double>(bad.peak))));
    std::printf("[SOAK] control: %lld parameters (%lld dropped by a full ring), %d presets, %d model swaps "
                "(%d failed), %d cabinet and %d body swaps, %d drive model changes, %d morph moves\n",
                static_cast<long long>(c.parameters), static_cast<long long>(c.ringFull), c.presets, c.modelSwaps,
                c.modelLoadsFailed, c.cabinetSwaps, c.bodySwaps, c.driveChanges, c.morphMoves);
    quillo_engine_destroy(engine);

    EXPECT_EQ(allocations.loops(), 1);  // the stream never broke and re-opened
    EXPECT_EQ(allocations.count(), 0);
    EXPECT_EQ(misses, 0u);
    EXPECT_EQ(overruns, 0u);
    EXPECT_EQ(bad.nonFinite, 0u);
    EXPECT_EQ(bad.overCeiling, 0u);
    EXPECT_EQ(c.modelLoadsFailed, 0);
    // It really ran and really played: nearly the whole minute left the device, with sound in it.
    EXPECT_GT(left.size(), static_cast<size_t>(kRate) * 58);
    EXPECT_EQ(right.size(), left.size());
    EXPECT_GT(bad.peak, 0.05f);
    EXPECT_GT(c.presets, 35);
}

}  // namespace
}  // namespace quillo::test
