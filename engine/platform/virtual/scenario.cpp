#include "scenario.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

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

// The channels of a 48 kHz WAV (16-, 24- or 32-bit PCM, or 32-bit float; one or
// two channels) for QUILLO_VIRTUAL_INPUT_WAV; nothing, with the reason, for any
// other file.
std::optional<std::vector<std::vector<float>>> readInputWav(const char* path, std::string& why)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = "cannot be opened";
        return std::nullopt;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24;
    };
    const auto u16 = [&](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        why = "is not a WAV file";
        return std::nullopt;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    size_t dataAt = 0, dataSize = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        const size_t available = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && available >= 16) {
            format = u16(body);
            channels = u16(body + 2);
            rate = u32(body + 4);
            bits = u16(body + 14);
            if (format == 0xFFFE && available >= 26) format = u16(body + 24);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            dataAt = body;
            dataSize = available;
            break;
        }
        at = body + size + (size & 1u);
    }
    const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (dataAt == 0 || rate != 48000 || (channels != 1 && channels != 2) || !(pcm || flt)) {
        why = "is not a 48 kHz mono or stereo WAV of 16/24/32-bit PCM or 32-bit float";
        return std::nullopt;
    }
    const size_t step = bits / 8u;
    const size_t frames = dataSize / (step * channels);
    if (frames == 0) {
        why = "holds no audio";
        return std::nullopt;
    }
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    for (size_t f = 0; f < frames; ++f) {
        for (uint16_t c = 0; c < channels; ++c) {
            const size_t at = dataAt + (f * channels + c) * step;
            float v = 0.0f;
            if (flt) {
                const uint32_t raw = u32(at);
                std::memcpy(&v, &raw, 4);
            } else if (bits == 16) {
                v = float(int16_t(u16(at))) / 32768.0f;
            } else if (bits == 24) {
                const int32_t raw = int32_t(uint32_t(bytes[at]) << 8 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 24);
                v = float(raw) / 2147483648.0f;
            } else {
                v = float(int32_t(u32(at))) / 2147483648.0f;
            }
            out[c][f] = std::isfinite(v) ? v : 0.0f;
        }
    }
    return out;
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
    VirtualDevice device = usbInterface("Sim", "QUILLO Simulated Interface", 2, static_cast<uint16_t>(outputs));
    device.asDefault().input(1, tone);
    // QUILLO_VIRTUAL_INPUT_WAV=<path>: a 48 kHz WAV played looped in place of the
    // tone (mono on input 2, stereo on inputs 1 and 2), for whole-program tests.
    if (const char* wav = std::getenv("QUILLO_VIRTUAL_INPUT_WAV"); wav != nullptr && *wav != '\0') {
        std::string why;
        if (auto channels = readInputWav(wav, why)) {
            if (channels->size() == 1) {
                device.input(1, VirtualSignal::samples(std::move((*channels)[0]), true));
            } else {
                device.input(0, VirtualSignal::samples(std::move((*channels)[0]), true));
                device.input(1, VirtualSignal::samples(std::move((*channels)[1]), true));
            }
        } else {
            std::fprintf(stderr, "QUILLO VIRTUAL: QUILLO_VIRTUAL_INPUT_WAV %s %s; the tone plays instead\n", wav, why.c_str());
        }
    }
    const std::string deviceId = device.id;
    scenario.add(std::move(device));
    // QUILLO_VIRTUAL_DROP_EVERY_MS=<n>: every n ms of device time the open
    // streams break (the interface goes and comes back at once), so the driver
    // keeps reopening, for the tests of what the player is shown then. Scripted
    // up to four hours or 20000 breaks ahead.
    if (const auto every = wholeNumberFromEnvironment("QUILLO_VIRTUAL_DROP_EVERY_MS", 100, 3600000)) {
        constexpr long long kHorizonMs = 4LL * 3600 * 1000;
        constexpr int kMostBreaks = 20000;
        for (int k = 1; k <= kMostBreaks && static_cast<long long>(k) * *every <= kHorizonMs; ++k)
            scenario.at(std::chrono::milliseconds(static_cast<long long>(k) * *every)).unplug(deviceId).plugIn(deviceId);
    }
    // QUILLO_VIRTUAL_GONE_AT_MS=<n>: at n ms of device time the interface goes
    // away (its streams break and it cannot be opened) until
    // QUILLO_VIRTUAL_BACK_AT_MS=<m>, or for good without it, as a sound server
    // killed and restarted, or never restarted.
    if (const auto gone = wholeNumberFromEnvironment("QUILLO_VIRTUAL_GONE_AT_MS", 0, 24 * 3600 * 1000)) {
        scenario.at(std::chrono::milliseconds(*gone)).unplug(deviceId);
        if (const auto back = wholeNumberFromEnvironment("QUILLO_VIRTUAL_BACK_AT_MS", *gone, 24 * 3600 * 1000))
            scenario.at(std::chrono::milliseconds(*back)).plugIn(deviceId);
    }
    if (devices != nullptr && std::strcmp(devices, "busy") == 0) scenario.fail(Call::Initialize).with(Status::DeviceInUse);
    // QUILLO_VIRTUAL_STARTS=<n>: the first n starts of the audio open the
    // interface, every later one fails (a restart that does not come back).
    if (const auto starts = wholeNumberFromEnvironment("QUILLO_VIRTUAL_STARTS", 0, 1000))
        scenario.fail(Call::InitThread).after(*starts);
    // QUILLO_VIRTUAL_FAST_EVENTS=<n>: the first n waits on the interface's
    // signals pass and every later one fails. Only the fast (exclusive) mode
    // waits on them, so it breaks down and falls back to the stable mode.
    if (const auto events = wholeNumberFromEnvironment("QUILLO_VIRTUAL_FAST_EVENTS", 0, 10000000))
        scenario.fail(Call::Wait).after(*events);
    return scenario;
}

}  // namespace quillo::dsp::platform
