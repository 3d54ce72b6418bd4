#pragma once
// The system's sound output: Qt Multimedia's QAudioSink on the sound server's
// default device, pulling from the mixer on a thread of its own so a busy
// screen never starves it. Backing tracks play here, apart from the rig.
#include "features/song_audio/audio_output.h"

#include <QThread>

#include <atomic>
#include <cstdint>

class QAudioSink;
class QIODevice;

namespace quillo::app {

class QtAudioOutput : public AudioOutput {
public:
    // What the sink asks of the server. Qt's PulseAudio sink pulls in 20 ms
    // periods and only once the server says a whole period is writable; the
    // server splits the latency asked for between its own buffer and the
    // stream's, so 40 ms leaves the stream less than one period and the sink
    // stops after its first block. 200 ms leaves room for several periods, so
    // a busy machine that holds the feeding thread back for a while (measured:
    // a 10 ms hole now and then at 100 ms while the rig ran on the same server)
    // does not run the stream dry; a pause or a stop is still heard at once
    // (the server corks or flushes the stream).
    static constexpr int kBufferMicros = 200000;
    // A sink that has not kept pulling this long after its start is stalled.
    static constexpr int kStallMillis = 1000;

    explicit QtAudioOutput(int bufferMicros = kBufferMicros);
    ~QtAudioOutput() override;

    // Returns once the sink is seen pulling past its first fill; throws when it
    // has not within kStallMillis (a server that granted a buffer it cannot serve).
    int start(VoiceMixer& mixer) override;
    void stop() override;

    // Bytes the sink has taken from the mixer since the start.
    std::int64_t bytesPulled() const { return m_pulled.load(std::memory_order_relaxed); }

private:
    int m_bufferMicros;
    QThread m_thread;
    QObject* m_worker = nullptr;    // lives on m_thread; runs the sink's calls
    QAudioSink* m_sink = nullptr;   // lives on m_thread
    QIODevice* m_source = nullptr;  // lives on m_thread
    std::atomic<std::int64_t> m_pulled{0};  // written by the pull path
};

}  // namespace quillo::app
