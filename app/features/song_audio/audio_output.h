#pragma once
// Where the backing-track mixer's sound goes: the system's sound output
// (QtAudioOutput) or the null backend (NullAudioOutput).
#include <memory>

namespace quillo::app {

class VoiceMixer;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Starts pulling from `mixer`; returns the output rate. Throws std::runtime_error
    // with a message for the user when no output answers.
    virtual int start(VoiceMixer& mixer) = 0;
    // Stops pulling; when it returns, the mixer is no longer called.
    virtual void stop() = 0;
};

}  // namespace quillo::app
