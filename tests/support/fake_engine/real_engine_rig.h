#pragma once
// The real engine library behind the bridge's own function table, with two
// exports watched: the handle the bridge creates is kept, so a test or a
// benchmark can run the engine block by block as the audio thread would
// (quillo_engine_process), and the parameter messages queued are counted:
// those the ring refused apart, and the morph node's accepted ones kept in
// order. One rig at a time (the watches are process-wide).
#include "engine_bridge/engine_api.h"

#include <quillo_engine.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quillo::test {

class RealEngineRig {
public:
    explicit RealEngineRig(const char* path) : m_library(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (m_library == nullptr) throw std::runtime_error(dlerror());
        s_create = reinterpret_cast<decltype(s_create)>(dlsym(m_library, "quillo_engine_create"));
        s_enqueue = reinterpret_cast<decltype(s_enqueue)>(dlsym(m_library, "quillo_engine_enqueue_parameter"));
        m_process = reinterpret_cast<decltype(m_process)>(dlsym(m_library, "quillo_engine_process"));
        s_enqueued = 0;
        s_refused = 0;
        clearMorphMessages();
        void* library = m_library;
        api = std::make_shared<app::EngineApi>([library](const char* name) -> void* {
            if (std::strcmp(name, "quillo_engine_create") == 0) return reinterpret_cast<void*>(&createWatched);
            if (std::strcmp(name, "quillo_engine_enqueue_parameter") == 0)
                return reinterpret_cast<void*>(&enqueueCounted);
            return dlsym(library, name);
        });
    }
    RealEngineRig(const RealEngineRig&) = delete;
    RealEngineRig& operator=(const RealEngineRig&) = delete;
    // The library stays loaded: the engine's log writer may still be running in it.
    ~RealEngineRig() = default;

    QuilloEngine* handle() const { return s_handle; }
    void process(float** channels, int numChannels, int frames) const { m_process(s_handle, channels, numChannels, frames); }
    // `input(n)` on both inputs for `frames` samples, block by block as the
    // audio thread plays it (the last block runs whole); the left output.
    std::vector<float> render(const std::function<float(int)>& input, int frames, int block = 256) const
    {
        std::vector<float> left(static_cast<std::size_t>(block)), right(left.size()), out;
        float* channels[2] = {left.data(), right.data()};
        for (int start = 0; start < frames; start += block) {
            for (int i = 0; i < block; ++i) left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] = input(start + i);
            process(channels, 2, block);
            out.insert(out.end(), left.begin(), left.end());
        }
        return out;
    }
    long enqueued() const { return s_enqueued; }
    void resetCount() { s_enqueued = 0; }
    // Messages the engine answered with "ring full".
    long refused() const { return s_refused; }

    struct Message {
        int32_t param;
        float value;
    };
    // The messages to the morph node (11) that the engine queued, oldest first.
    static std::vector<Message> morphMessages()
    {
        std::lock_guard lock(s_morphLock);
        return s_morph;
    }
    static void clearMorphMessages()
    {
        std::lock_guard lock(s_morphLock);
        s_morph.clear();
    }

    std::shared_ptr<app::EngineApi> api;

private:
    static QuilloEngine* createWatched()
    {
        s_handle = s_create();
        return s_handle;
    }
    static int32_t enqueueCounted(QuilloEngine* e, int32_t node, int32_t param, float value)
    {
        ++s_enqueued;
        const int32_t result = s_enqueue(e, node, param, value);
        if (result != 0) {
            ++s_refused;
        } else if (node == 11) {
            std::lock_guard lock(s_morphLock);
            s_morph.push_back({param, value});
        }
        return result;
    }

    void* m_library;
    void (*m_process)(QuilloEngine*, float**, int32_t, int32_t) = nullptr;
    static inline QuilloEngine* (*s_create)() = nullptr;
    static inline int32_t (*s_enqueue)(QuilloEngine*, int32_t, int32_t, float) = nullptr;
    static inline QuilloEngine* s_handle = nullptr;
    static inline std::atomic<long> s_enqueued{0};
    static inline std::atomic<long> s_refused{0};
    static inline std::mutex s_morphLock;
    static inline std::vector<Message> s_morph;
};

}  // namespace quillo::test
