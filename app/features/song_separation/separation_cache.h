#pragma once
// The stems of every content separated once, under
// <application support>/song_engine_cache/<digest>/: "guitar_proxy.wav",
// "rest.wav" and "manifest.json". Stateless; nothing here removes a folder.
#include "features/song_separation/song.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace quillo::app {

class SeparationCache {
public:
    // Empty: <application support>/song_engine_cache.
    explicit SeparationCache(QString root = {});

    QString cacheDirFor(const QString& digest) const;  // not created here
    bool hasCachedResult(const QString& digest) const;
    // The manifest as a JSON object; throws SeparationError when it is missing,
    // not JSON or not an object.
    nlohmann::ordered_json readManifest(const QString& digest) const;
    // The stems of a cached entry with the manifest's values (defaults: rate 0,
    // duration 0.0, approximation true); throws on a value of the wrong type.
    SeparationResult cachedResult(const QString& digest) const;
    // True when the manifest says no real separation took place.
    static bool isPassthrough(const nlohmann::ordered_json& manifest);

    static QString guitarProxyName() { return QStringLiteral("guitar_proxy.wav"); }
    static QString restName() { return QStringLiteral("rest.wav"); }
    static QString manifestName() { return QStringLiteral("manifest.json"); }

private:
    QString m_root;
};

}  // namespace quillo::app
