#pragma once
// Small helpers for driving the host interface the way the driver does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/audio_host.h"
#include "platform/virtual/virtual_audio_host.h"

namespace quillo::test {

using namespace std::chrono_literals;
using dsp::platform::Direction;
using dsp::platform::Hns;
using dsp::platform::IStream;
using dsp::platform::SampleFormat;
using dsp::platform::ShareMode;
using dsp::platform::Status;
using dsp::platform::StreamFormat;
using dsp::platform::VirtualAudioHost;

inline constexpr Hns kMs = 10000;  // 100-ns units per millisecond
inline const std::string kUsb = "hw:CARD=Usb,DEV=0";

// Activates and initialises a stream; null (with a test failure) when any step fails.
inline std::unique_ptr<IStream> openStream(dsp::platform::IAudioHost& host, Direction direction,
                                           const std::string& id, ShareMode mode, StreamFormat format,
                                           Hns duration)
{
    std::unique_ptr<IStream> stream;
    Status s = host.activate(direction, id, stream);
    EXPECT_EQ(s, Status::Ok) << dsp::platform::statusName(s);
    if (!stream) return nullptr;
    s = stream->initialize(mode, format, duration, mode == ShareMode::Exclusive ? duration : 0);
    EXPECT_EQ(s, Status::Ok) << dsp::platform::statusName(s);
    if (s != Status::Ok) return nullptr;
    if (mode == ShareMode::Exclusive) {
        EXPECT_EQ(stream->createEvent(), Status::Ok);
        EXPECT_EQ(stream->attachEvent(), Status::Ok);
    }
    return stream;
}

inline StreamFormat float48k(uint16_t channels = 2)
{
    return {48000, channels, SampleFormat::Float32};
}

}  // namespace quillo::test
