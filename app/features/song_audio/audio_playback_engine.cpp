/*
 * Keeps at most one output and one mixer, and holds them only while running: start builds a fresh
 * pair and keeps it only once the output answers, and shutDown tears everything down. loadSound
 * decodes on a worker thread, then finishLoad on the UI thread files the buffer in m_sounds unless
 * a start or shut-down has raised m_generation meanwhile. Voice calls turn handles into
 * slot-addressed VoiceCommands posted to the mixer's queue. A released buffer waits in m_retired,
 * tagged with the posted-command count, until the mixer's consumed count reaches that count; later
 * calls and a 20 ms timer check this, and freeing ends in a heap trim.
 */
#include "features/song_audio/audio_playback_engine.h"

#include "features/song_audio/null_audio_output.h"
#include "features/song_audio/qt_audio_output.h"

#include <QCoreApplication>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <malloc.h>

#include <exception>

namespace quillo::app {
namespace {

// Function-local static, so the engine is built on first use; replaceShared overwrites it, which
// destroys the old engine and its destructor shuts it down.
std::unique_ptr<AudioPlaybackEngine>& sharedSlot()
{
    static std::unique_ptr<AudioPlaybackEngine> engine;
    return engine;
}

const char* const kNotRunning = "O motor de áudio das faixas não está iniciado.";

// Result of the background decode: either the buffer or the captured exception is set.
struct Decoded {
    std::shared_ptr<const SoundBuffer> buffer;
    std::exception_ptr error;
};

}  // namespace

AudioPlaybackEngine::AudioPlaybackEngine(OutputFactory makeOutput, QObject* parent)
    : QObject(parent), m_makeOutput(std::move(makeOutput))
{
    // Polls every 20 ms while retired buffers remain and stops itself once the list is empty;
    // collectRetired is skipped when stopped because it reads m_mixer, which is null then.
    m_collect.setInterval(20);
    connect(&m_collect, &QTimer::timeout, this, [this] {
        if (isRunning()) collectRetired();
        if (m_retired.empty()) m_collect.stop();
    });
}

AudioPlaybackEngine::~AudioPlaybackEngine() { shutDown(); }

AudioPlaybackEngine::OutputFactory AudioPlaybackEngine::programOutput()
{
    if (NullAudioOutput::selectedByEnvironment())
        return [] { return std::make_unique<NullAudioOutput>(NullAudioOutput::Clock::RealTime); };
    return [] { return std::make_unique<QtAudioOutput>(); };
}

AudioPlaybackEngine& AudioPlaybackEngine::shared()
{
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_unique<AudioPlaybackEngine>(programOutput());
        // The output's thread must stop while the program is still whole, not at static destruction.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, slot.get(), [engine = slot.get()] { engine->shutDown(); });
    }
    return *slot;
}

void AudioPlaybackEngine::replaceShared(OutputFactory makeOutput)
{
    sharedSlot() = std::make_unique<AudioPlaybackEngine>(std::move(makeOutput));
}

void AudioPlaybackEngine::start()
{
    // A restart first discards old sounds and voices and raises the generation.
    shutDown();
    auto mixer = std::make_unique<VoiceMixer>();
    auto output = m_makeOutput();
    // The new mixer and output are kept only after a successful start; if start throws, both die
    // here and the engine stays stopped.
    try {
        m_outputRate = output->start(*mixer);
    } catch (const std::exception& e) {
        throw AudioPlaybackError(e.what());
    }
    m_mixer = std::move(mixer);
    m_output = std::move(output);
    // Raising the generation again makes any load begun before this start fail in finishLoad.
    ++m_generation;
}

void AudioPlaybackEngine::shutDown()
{
    if (m_output) m_output->stop();  // the mixer is no longer called after this
    m_output.reset();
    m_mixer.reset();
    m_voices.clear();
    // Trims only when something was actually freed, so shutting down an idle engine skips
    // malloc_trim.
    const bool held = !m_sounds.empty() || !m_retired.empty();
    m_sounds.clear();
    m_retired.clear();
    m_collect.stop();
    ++m_generation;
    if (held) releaseMemory();
}

void AudioPlaybackEngine::releaseMemory()
{
    // The decoder's pieces and the converted samples were freed on several threads:
    // hand the arenas' free pages back, or the program keeps the size of every track it heard.
    ::malloc_trim(0);
}

void AudioPlaybackEngine::requireRunning() const
{
    if (!isRunning()) throw AudioPlaybackError(kNotRunning);
}

// Callers reach this only after requireRunning, since m_mixer is null while stopped; a full queue
// becomes an AudioPlaybackError.
void AudioPlaybackEngine::post(const VoiceCommand& command)
{
    if (!m_mixer->post(command)) throw AudioPlaybackError("A fila de comandos do motor de áudio está cheia.");
}

QFuture<SoundId> AudioPlaybackEngine::loadSound(const QString& path)
{
    QPromise<SoundId> promise;
    auto future = promise.future();
    // A stopped engine hands back an already-failed future instead of throwing.
    if (!isRunning()) {
        promise.start();
        promise.setException(std::make_exception_ptr(AudioPlaybackError(kNotRunning)));
        promise.finish();
        return future;
    }
    // Captured now: the decode converts to this run's rate, and finishLoad compares the generation
    // to spot a restart or shut-down in between.
    const int rate = m_outputRate;
    const auto generation = m_generation;
    // QPromise is move-only while the continuation must be copyable, so it is shared.
    auto shared = std::make_shared<QPromise<SoundId>>(std::move(promise));
    shared->start();
    // Errors travel as values: QtConcurrent would wrap them in its own type.
    QtConcurrent::run([path, rate]() -> Decoded {
        try {
            return {std::make_shared<const SoundBuffer>(decodeSoundFile(path, rate)), nullptr};
        } catch (...) {
            return {nullptr, std::current_exception()};
        }
    }).then(this, [this, shared, generation](Decoded decoded) {
        // Qt runs this at once when the decode finished before it was attached;
        // going round the event loop keeps the result after the caller's next steps.
        QMetaObject::invokeMethod(this, [this, shared, generation, decoded]() mutable {
            finishLoad(*shared, generation, std::move(decoded.buffer), decoded.error);
        }, Qt::QueuedConnection);
    });
    return future;
}

void AudioPlaybackEngine::finishLoad(QPromise<SoundId>& promise, std::uint64_t generation,
                                     std::shared_ptr<const SoundBuffer> buffer, std::exception_ptr error)
{
    // A decode finishing after a restart is dropped: load at generation 3, shutDown raises it to
    // 4, and the result then fails with kNotRunning while its buffer is freed.
    if (!error && generation != m_generation) error = std::make_exception_ptr(AudioPlaybackError(kNotRunning));
    if (error) {
        promise.setException(error);
    } else {
        // Sound ids and voice handles draw from one counter, so no two are ever equal.
        const SoundId id = m_nextId++;
        m_sounds.emplace(id, std::move(buffer));
        promise.addResult(id);
    }
    promise.finish();
}

std::int64_t AudioPlaybackEngine::soundLengthMicros(SoundId sound) const
{
    const auto it = m_sounds.find(sound);
    // Unknown or disposed sounds report zero instead of throwing.
    if (it == m_sounds.end()) return 0;
    return it->second->lengthMicros();
}

void AudioPlaybackEngine::disposeSound(SoundId sound)
{
    requireRunning();
    collectRetired();
    const auto it = m_sounds.find(sound);
    if (it == m_sounds.end()) return;
    // Every voice of this sound gets a Stop, so the mixer lets go of pointers into its samples
    // before the buffer is retired.
    for (auto v = m_voices.begin(); v != m_voices.end();) {
        if (v->second.sound == sound) {
            post({VoiceCommand::Kind::Stop, v->second.slot, v->first});
            v = m_voices.erase(v);
        } else {
            ++v;
        }
    }
    auto buffer = std::move(it->second);
    m_sounds.erase(it);
    retire(std::move(buffer));
}

void AudioPlaybackEngine::retire(std::shared_ptr<const SoundBuffer> buffer)
{
    // The mixer may still read the samples until it has taken the stops posted before this.
    m_retired.push_back({std::move(buffer), m_mixer->postedCommands()});
    // Frees at once if the mixer has already taken every posted command; otherwise the timer keeps
    // polling.
    collectRetired();
    if (!m_retired.empty()) m_collect.start();
}

int AudioPlaybackEngine::freeSlot()
{
    // A voice that ran out frees its slot; its handle stays known (and harmless).
    std::vector<bool> used(VoiceMixer::kSlots, false);
    for (auto& [handle, entry] : m_voices) {
        // The handle check keeps an older voice's end from freeing a slot that a newer voice now
        // holds.
        if (entry.slot >= 0 && m_mixer->endedHandle(entry.slot) == handle) entry.slot = -1;
        if (entry.slot >= 0) used[entry.slot] = true;
    }
    for (int s = 0; s < VoiceMixer::kSlots; ++s)
        if (!used[s]) return s;
    // Every slot is held by a voice that has not ended.
    throw AudioPlaybackError("Vozes demais tocando ao mesmo tempo no motor de áudio.");
}

VoiceHandle AudioPlaybackEngine::play(SoundId sound)
{
    requireRunning();
    collectRetired();
    const auto it = m_sounds.find(sound);
    if (it == m_sounds.end()) throw AudioPlaybackError("Som desconhecido para o motor de áudio.");
    const int slot = freeSlot();
    const VoiceHandle handle = m_nextId++;
    VoiceCommand command{VoiceCommand::Kind::Start, slot, handle};
    // A raw pointer into the buffer; it stays valid because m_sounds holds the buffer until
    // disposeSound stops the voices and retires it.
    command.samples = it->second->samples.data();
    command.frames = it->second->frames;
    post(command);
    // Recorded only after post succeeds, so a full queue or no free slot leaves no phantom voice.
    m_voices.emplace(handle, VoiceEntry{slot, sound});
    return handle;
}

const AudioPlaybackEngine::VoiceEntry* AudioPlaybackEngine::findVoice(VoiceHandle voice)
{
    requireRunning();
    const auto it = m_voices.find(voice);
    // Unknown handles and ended voices (slot -1) yield null, so the setters ignore them.
    return it == m_voices.end() || it->second.slot < 0 ? nullptr : &it->second;
}

void AudioPlaybackEngine::stop(VoiceHandle voice)
{
    if (const auto* entry = findVoice(voice)) post({VoiceCommand::Kind::Stop, entry->slot, voice});
    // Erased whether or not a Stop was posted, so an ended voice's entry also goes.
    m_voices.erase(voice);
}

void AudioPlaybackEngine::setPaused(VoiceHandle voice, bool paused)
{
    if (const auto* entry = findVoice(voice))
        post({VoiceCommand::Kind::SetPaused, entry->slot, voice, nullptr, 0, paused ? 1.0f : 0.0f});
}

void AudioPlaybackEngine::setLooping(VoiceHandle voice, bool looping)
{
    if (const auto* entry = findVoice(voice))
        post({VoiceCommand::Kind::SetLooping, entry->slot, voice, nullptr, 0, looping ? 1.0f : 0.0f});
}

void AudioPlaybackEngine::setVolume(VoiceHandle voice, float gain)
{
    if (const auto* entry = findVoice(voice)) post({VoiceCommand::Kind::SetVolume, entry->slot, voice, nullptr, 0, gain});
}

void AudioPlaybackEngine::collectRetired()
{
    const auto consumed = m_mixer->consumedCommands();
    const auto before = m_retired.size();
    // Example: a buffer retired with afterCommand 12 survives while consumed is 11 and is freed
    // once it reaches 12.
    std::erase_if(m_retired, [consumed](const Retired& r) { return r.afterCommand <= consumed; });
    // Trims only when no loaded sound is left either, handing the heap back once every track is
    // released.
    if (m_retired.size() < before && m_sounds.empty()) releaseMemory();
}

}  // namespace quillo::app
