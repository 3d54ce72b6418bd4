#pragma once
// The stand-in engine library loaded the way the program loads the real one,
// plus its test controls: the recorded calls and the scripted answers.
#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quillo::test {

class FakeEngineLibrary {
public:
    explicit FakeEngineLibrary(const char* path = QUILLO_FAKE_ENGINE_PATH)
        : m_library(dlopen(path, RTLD_NOW | RTLD_LOCAL)), api(app::EngineApi::open(QString::fromUtf8(path)))
    {
        if (m_library == nullptr) throw std::runtime_error(dlerror());
        m_reset = reinterpret_cast<void (*)()>(dlsym(m_library, "fake_engine_reset"));
        m_calls = reinterpret_cast<const char* (*)()>(dlsym(m_library, "fake_engine_calls"));
        m_script = reinterpret_cast<void (*)(const char*, const char*)>(dlsym(m_library, "fake_engine_script"));
        m_freed = reinterpret_cast<int (*)()>(dlsym(m_library, "fake_engine_freed_strings"));
        m_liveResults = reinterpret_cast<int (*)()>(dlsym(m_library, "fake_engine_live_results"));
        // Resetting here keeps calls and scripts from an earlier fixture in the same process out
        // of this test.
        m_reset();
    }
    FakeEngineLibrary(const FakeEngineLibrary&) = delete;
    FakeEngineLibrary& operator=(const FakeEngineLibrary&) = delete;
    ~FakeEngineLibrary() { dlclose(m_library); }  // the bridge's own reference keeps it loaded

    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::istringstream in(m_calls());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Forgets the calls and the script.
    void reset()
    {
        m_reset();
        // The library's log is empty again, so the mark must restart at zero.
        m_clearMark = 0;
    }
    // Forgets the calls so far, keeps the script.
    void clearCalls()
    {
        // The mark is the number of lines logged so far, for example 7; later reads skip those 7.
        m_clearMark = calls().size();
    }
    std::vector<std::string> callsSinceClear() const
    {
        auto all = calls();
        // The min keeps the slice valid if the log is shorter than the mark: with a mark of 5 and
        // 3 lines, the result is empty.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(m_clearMark, all.size())), all.end()};
    }
    void script(const std::string& key, const std::string& value) { m_script(key.c_str(), value.c_str()); }
    int freedStrings() const { return m_freed(); }
    int liveResults() const { return m_liveResults(); }

    std::unique_ptr<app::QuilloEngineBridge> bridge()
    {
        auto b = app::QuilloEngineBridge::create(api);
        // Clearing after create keeps the bridge's start-up calls out of callsSinceClear().
        clearCalls();
        return b;
    }

private:
    void* m_library;
    void (*m_reset)() = nullptr;
    const char* (*m_calls)() = nullptr;
    void (*m_script)(const char*, const char*) = nullptr;
    int (*m_freed)() = nullptr;
    int (*m_liveResults)() = nullptr;
    std::size_t m_clearMark = 0;

public:
    std::shared_ptr<app::EngineApi> api;
};

using Calls = std::vector<std::string>;

}  // namespace quillo::test
