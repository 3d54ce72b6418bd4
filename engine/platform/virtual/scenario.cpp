#include "scenario.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>

namespace quillo::dsp::platform {

VirtualSignal VirtualSignal::silence()
{
    return {};
}

VirtualSignal VirtualSignal::sine(double frequencyHz, float amplitude, double phaseRadians)
{
    VirtualSignal s;
    s.m_kind = Kind::Sine;
    s.m_frequency = frequencyHz;
    s.m_amplitude = amplitude;
    s.m_phase = phaseRadians;
    return s;
}

VirtualSignal VirtualSignal::noise(float amplitude, uint32_t seed)
{
    VirtualSignal s;
    s.m_kind = Kind::Noise;
    s.m_amplitude = amplitude;
    s.m_seed = seed;
    return s;
}

VirtualSignal VirtualSignal::samples(std::vector<float> values, bool loop)
{
    VirtualSignal s;
    s.m_kind = Kind::Samples;
    s.m_loop = loop;
    s.m_samples = std::make_shared<const std::vector<float>>(std::move(values));
    return s;
}

float VirtualSignal::at(uint64_t frame, uint32_t sampleRate) const noexcept
{
    switch (m_kind) {
    case Kind::Silence: return 0.0f;
    case Kind::Sine: {
        // Reduced by whole cycles first, so late frames keep full precision.
        const double cycles = m_frequency * static_cast<double>(frame) / static_cast<double>(sampleRate);
        const double fraction = cycles - std::floor(cycles);
        return static_cast<float>(m_amplitude * std::sin(2.0 * std::numbers::pi * fraction + m_phase));
    }
    case Kind::Noise: {
        // splitmix64 of (seed, frame): any frame can be computed on its own.
        uint64_t z = (uint64_t{m_seed} << 32) ^ (frame + 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        const double unit = static_cast<double>(z >> 11) * 0x1.0p-53;  // [0, 1)
        return static_cast<float>(m_amplitude * (2.0 * unit - 1.0));
    }
    case Kind::Samples: {
        const std::vector<float>& v = *m_samples;
        if (v.empty()) return 0.0f;
        if (frame < v.size()) return v[frame];
        return m_loop ? v[frame % v.size()] : 0.0f;
    }
    }
    return 0.0f;
}

VirtualDevice& VirtualDevice::asDefault()
{
    defaultCapture = capture.has_value();
    defaultRender = render.has_value();
    return *this;
}

VirtualDevice& VirtualDevice::input(uint16_t channel, VirtualSignal signal)
{
    if (!capture) return *this;
    if (capture->inputs.size() <= channel) capture->inputs.resize(channel + 1u);
    capture->inputs[channel] = std::move(signal);
    return *this;
}

VirtualDevice& VirtualDevice::vendor(uint16_t id)
{
    usbVendorId = id;
    return *this;
}

namespace {

VirtualSide interfaceSide(uint16_t channels)
{
    VirtualSide side;
    side.channels = channels;
    side.exclusiveFormats = {{48000, SampleFormat::Int24In32}, {48000, SampleFormat::Int16}};
    return side;
}

}  // namespace

VirtualDevice usbInterface(const std::string& cardId, const std::string& name, uint16_t inputs,
                           uint16_t outputs)
{
    VirtualDevice d;
    d.id = "hw:CARD=" + cardId + ",DEV=0";
    d.name = name;
    d.containerId = cardId;
    if (inputs > 0) d.capture = interfaceSide(inputs);
    if (outputs > 0) d.render = interfaceSide(outputs);
    return d;
}

VirtualDevice outputDevice(const std::string& cardId, const std::string& name, uint16_t outputs)
{
    return usbInterface(cardId, name, 0, outputs);
}

Scenario& Scenario::add(VirtualDevice device)
{
    devices.push_back(std::move(device));
    return *this;
}

FaultRule& Scenario::fail(Call call)
{
    FaultRule& rule = faults.emplace_back();
    rule.call = call;
    return rule;
}

TimelineBuilder Scenario::at(std::chrono::nanoseconds time)
{
    return TimelineBuilder(time, [this](TimedAction action) { timeline.push_back(std::move(action)); });
}

namespace {

// A whole number from lo to hi in the environment variable `name`; nothing when
// it is unset or anything else.
std::optional<int> wholeNumberFromEnvironment(const char* name, int lo, int hi)
{
    const char* text = std::getenv(name);
    if (text == nullptr) return std::nullopt;
    const char* stop = text + std::strlen(text);
    int value = 0;
    const auto [end, error] = std::from_chars(text, stop, value);
    if (error != std::errc() || end != stop || value < lo || value > hi) return std::nullopt;
    return value;
}

}  // namespace

Scenario defaultVirtualScenario()
{
    // QUILLO_VIRTUAL_INPUT_DBFS sets the tone's peak level for whole-program
    // tests ("silence" for none); anything else keeps -12 dBFS.
    // QUILLO_VIRTUAL_INPUT_HZ sets the tone's frequency (20 Hz to 20 kHz); anything else keeps 220 Hz.
    // QUILLO_VIRTUAL_INPUT=noise plays white noise of that peak level instead,
    // for tests that compare spectra.
    float amplitude = 0.25f;
    bool silent = false;
    double hz = 220.0;
    if (const char* text = std::getenv("QUILLO_VIRTUAL_INPUT_HZ")) {
        const char* stop = text + std::strlen(text);
        double value = 0.0;
        const auto [end, error] = std::from_chars(text, stop, value);
        if (error == std::errc() && end == stop && value >= 20.0 && value <= 20000.0) hz = value;
    }
    if (const char* level = std::getenv("QUILLO_VIRTUAL_INPUT_DBFS")) {
        const char* stop = level + std::strlen(level);
        double db = 0.0;
        const auto [end, error] = std::from_chars(level, stop, db);
        if (std::strcmp(level, "silence") == 0)
            silent = true;
        else if (error == std::errc() && end == stop && std::isfinite(db) && db <= 0.0)
            amplitude = static_cast<float>(std::pow(10.0, db / 20.0));
    }
    const char* kind = std::getenv("QUILLO_VIRTUAL_INPUT");
    const bool noise = kind != nullptr && std::strcmp(kind, "noise") == 0;
    const VirtualSignal tone = silent ? VirtualSignal::silence()
                               : noise ? VirtualSignal::noise(amplitude, 1)
                                       : VirtualSignal::sine(hz, amplitude);
    // QUILLO_VIRTUAL_DEVICES=none: a machine with no interface at all; "busy":
    // the interface is there but another program holds it.
    Scenario scenario;
    const char* devices = std::getenv("QUILLO_VIRTUAL_DEVICES");
    if (devices != nullptr && std::strcmp(devices, "none") == 0) return scenario;
    // QUILLO_VIRTUAL_OUTPUTS=<1..32>: the interface's physical outputs (2 otherwise).
    const int outputs = wholeNumberFromEnvironment("QUILLO_VIRTUAL_OUTPUTS", 1, 32).value_or(2);
    scenario.add(usbInterface("Sim", "QUILLO Simulated Interface", 2, static_cast<uint16_t>(outputs)).asDefault().input(1, tone));
    if (devices != nullptr && std::strcmp(devices, "busy") == 0) scenario.fail(Call::Initialize).with(Status::DeviceInUse);
    // QUILLO_VIRTUAL_STARTS=<n>: the first n starts of the audio open the
    // interface, every later one fails (a restart that does not come back).
    if (const auto starts = wholeNumberFromEnvironment("QUILLO_VIRTUAL_STARTS", 0, 1000))
        scenario.fail(Call::InitThread).after(*starts);
    return scenario;
}

}  // namespace quillo::dsp::platform
