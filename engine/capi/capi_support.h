#pragma once
// Helpers shared by the exported functions: the handle cast, the catch-all
// guard and the strings handed to the caller.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "dsp/quillo_engine_handle.h"
#include "quillo_engine.h"

namespace quillo::capi {

inline dsp::QuilloEngineHandle* handleOf(QuilloEngine* engine) noexcept
{
    return reinterpret_cast<dsp::QuilloEngineHandle*>(engine);
}

// Runs `body`; any exception becomes `failure`. Nothing crosses the C boundary.
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[QUILLO_PATH] exported function failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[QUILLO_PATH] exported function failed\n");
    }
    return failure;
}

template <typename Body>
void guardedVoid(Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[QUILLO_PATH] exported function failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[QUILLO_PATH] exported function failed\n");
    }
}

// A new NUL-terminated copy for the caller, released with quillo_engine_free_string.
inline char* newString(std::string_view text) noexcept
{
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

}  // namespace quillo::capi
