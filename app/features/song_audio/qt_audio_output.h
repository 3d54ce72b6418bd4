#pragma once
// The system's sound output: Qt Multimedia's QAudioSink on the sound server's
// default device, pulling from the mixer on a thread of its own so a busy
// screen never starves it. Backing tracks play here, apart from the rig.
#include "features/song_audio/audio_output.h"

#include <QThread>

#include <memory>

class QAudioSink;
class QIODevice;

namespace quillo::app {

class QtAudioOutput : public AudioOutput {
public:
    QtAudioOutput();
    ~QtAudioOutput() override;

    int start(VoiceMixer& mixer) override;
    void stop() override;

private:
    QThread m_thread;
    QObject* m_worker = nullptr;    // lives on m_thread; runs the sink's calls
    QAudioSink* m_sink = nullptr;   // lives on m_thread
    QIODevice* m_source = nullptr;  // lives on m_thread
};

}  // namespace quillo::app
