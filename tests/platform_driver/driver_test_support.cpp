/*
 * Implements the driver test fixtures. Log capture drains the line queue, flushes the audio log
 * and reads the diagnostic log file, skipping the lines that already existed when the capture was
 * made. VirtualRig builds the host, then the driver over it, and destroys the driver first. The
 * device helpers build the default interface with a scripted input. PacketLoopGuard registers
 * entry and exit callbacks with the driver, which open and close a thread-local allocation scope
 * around each packet loop on the audio thread.
 */
#include "driver_test_support.h"

#include <optional>

#include "allocation_guard.h"
#include "log_test_support.h"
#include "platform/audio_log.h"
#include "platform/driver_log.h"
#include "platform/line_queue.h"

namespace quillo::test {

// The queue is drained before the flush, because lines still queued would otherwise not yet be in
// the file when it is read.
std::vector<std::string> allDriverLines()
{
    dsp::platform::drainLineQueueNow();
    dsp::platform::AudioLog::instance().flush();
    return logTexts(dsp::platform::diagnosticLogPath());
}

// The line count at construction is the skip, so lines() returns only what was written afterwards.
DriverLogCapture::DriverLogCapture() : m_skip(allDriverLines().size()) {}

std::vector<std::string> DriverLogCapture::lines() const
{
    std::vector<std::string> all = allDriverLines();
    // An unchanged or shorter log gives an empty result instead of an out-of-range iterator.
    if (all.size() <= m_skip) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(m_skip), all.end()};
}

std::vector<std::string> DriverLogCapture::matching(std::string_view part) const
{
    std::vector<std::string> out;
    // lines() returns a fresh vector, so moving its strings out is harmless.
    for (std::string& line : lines())
        if (line.find(part) != std::string::npos) out.push_back(std::move(line));
    return out;
}

std::vector<std::string> DriverLogCapture::windowsWords() const
{
    // A line is matched by substring and pushed at most once: the break stops after the first word
    // it contains.
    static constexpr std::string_view kWords[] = {"WASAPI_", "WASAPI ", "AUDCLNT", "HRESULT", "S_OK", "CoInitialize",
                                                  "IMMDevice", "GetBuffer", "GetNextPacketSize", "GetCurrentPadding",
                                                  "GetMixFormat", "GetService", "IsFormatSupported", "WaitFor",
                                                  "Initialize ", "->Start", "Windows"};
    std::vector<std::string> out;
    for (std::string& line : lines())
        for (std::string_view word : kWords)
            if (line.find(word) != std::string::npos) {
                out.push_back(std::move(line));
                break;
            }
    return out;
}

// The host is built first, so the driver receives a live shared host.
VirtualRig::VirtualRig(Scenario scenario)
    : host(std::make_shared<VirtualAudioHost>(std::move(scenario))), driver(std::make_unique<AudioDriver>(host))
{
}

VirtualRig::~VirtualRig()
{
    driver.reset();  // stops the audio thread before the host can go
}

bool VirtualRig::start(int32_t blockSize, dsp::AudioCallback callback)
{
    // The requested spec is always 48000 Hz with 2 channels; only the block size and callback
    // vary.
    return driver->start(dsp::ProcessSpec{48000.0, blockSize, 2}, callback);
}

VirtualDevice usbWithInput2(VirtualSignal signal, uint16_t inputs, uint16_t outputs)
{
    // Marked default, with the signal on index 1, the second input.
    VirtualDevice d = dsp::platform::usbInterface("U", "USB Audio CODEC", inputs, outputs);
    d.asDefault();
    d.input(1, std::move(signal));
    return d;
}

Scenario interfaceWithSine(double frequencyHz, float amplitude)
{
    Scenario s;
    VirtualDevice d = usbWithInput2(VirtualSignal::sine(frequencyHz, amplitude));
    // A zero minimum period removes the low-latency minimum on both sides; 48000 × 12 = 576000
    // frames are kept.
    d.capture->minimumPeriod = 0;
    d.render->minimumPeriod = 0;
    s.add(d);
    s.recordFramesLimit = 48000 * 12;
    return s;
}

namespace {
// Thread-local so each audio thread gets its own scope, and optional so a scope can be created at
// loop entry and destroyed at exit.
thread_local std::optional<AudioThreadScope> t_scope;
}

PacketLoopGuard::PacketLoopGuard(AudioDriver& driver)
{
    driver.setPacketLoopObserver({this, &PacketLoopGuard::entered, &PacketLoopGuard::left});
}

void PacketLoopGuard::entered(void* self) noexcept
{
    static_cast<PacketLoopGuard*>(self)->m_loops.fetch_add(1);
    // emplace replaces any scope left on this thread by an earlier entry.
    t_scope.emplace();
}

void PacketLoopGuard::left(void* self) noexcept
{
    // An exit with no scope open on this thread adds nothing.
    if (!t_scope) return;
    // Allocations and frees are added together into a single count.
    static_cast<PacketLoopGuard*>(self)->m_allocations.fetch_add(t_scope->allocations() + t_scope->frees());
    t_scope.reset();
}

}  // namespace quillo::test
