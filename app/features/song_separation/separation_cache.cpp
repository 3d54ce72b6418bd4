/*
 * Maps a digest to a folder under the cache root and reads that folder's manifest. hasCachedResult
 * only checks that the three files exist. readManifest reads the file with a size cap, checks
 * nesting depth, parses it and requires an object. cachedResult builds the stem paths and
 * validates the optional fields, keeping the defaults when a field is absent or null.
 * isPassthrough reads only the "unavailable" flag.
 */
#include "features/song_separation/separation_cache.h"

#include "features/song_separation/source_separation_engine.h"
#include "shared/app_folders.h"
#include "shared/atomic_file.h"
#include "shared/json_nesting.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace quillo::app {
namespace {

// The nesting depth is checked before parsing, so deeply nested text is rejected without parsing.
// Reads are capped at 1 MiB.
constexpr int kManifestDepth = 16;
constexpr qint64 kManifestLimit = 1024 * 1024;

// Every manifest problem becomes a state SeparationError, which ProcessSongUseCase turns into a
// failed song.
SeparationError manifestError(const QString& what)
{
    return SeparationError(SeparationError::Kind::state, QStringLiteral("Manifesto do cache inválido: %1").arg(what));
}

}  // namespace

SeparationCache::SeparationCache(QString root) : m_root(std::move(root)) {}

QString SeparationCache::cacheDirFor(const QString& digest) const
{
    // An empty root is resolved on each call rather than stored. The digest is appended as it
    // stands.
    const QString root =
        m_root.isEmpty() ? AppFolders::applicationSupport() + QStringLiteral("/song_engine_cache") : m_root;
    return root + QLatin1Char('/') + digest;
}

bool SeparationCache::hasCachedResult(const QString& digest) const
{
    // Checks existence only. An invalid manifest passes here and fails later in readManifest.
    const QString folder = cacheDirFor(digest) + QLatin1Char('/');
    return QFileInfo::exists(folder + manifestName()) && QFileInfo::exists(folder + guitarProxyName()) &&
           QFileInfo::exists(folder + restName());
}

nlohmann::ordered_json SeparationCache::readManifest(const QString& digest) const
{
    const QString path = cacheDirFor(digest) + QLatin1Char('/') + manifestName();
    QString reason;
    const auto bytes = readStoredFile(path, kManifestLimit, &reason);
    if (!bytes) throw manifestError(QStringLiteral("%1 (%2)").arg(path, reason));
    const std::string_view text(bytes->constData(), std::size_t(bytes->size()));
    if (!jsonNestingWithin(text, kManifestDepth)) throw manifestError(QStringLiteral("aninhamento excessivo"));
    nlohmann::ordered_json manifest;
    try {
        manifest = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw manifestError(QString::fromUtf8(e.what()));
    }
    if (!manifest.is_object()) throw manifestError(QStringLiteral("não é um objeto JSON"));
    return manifest;
}

SeparationResult SeparationCache::cachedResult(const QString& digest) const
{
    const auto manifest = readManifest(digest);
    // An absent key and a null value both yield nullptr, so the default in SeparationResult stays.
    const auto field = [&manifest](const char* key) -> const nlohmann::ordered_json* {
        const auto it = manifest.find(key);
        return it == manifest.end() || it->is_null() ? nullptr : &*it;
    };
    SeparationResult result;
    const QString folder = cacheDirFor(digest) + QLatin1Char('/');
    result.guitarProxyStemPath = folder + guitarProxyName();
    result.restStemPath = folder + restName();
    if (const auto* rate = field("sample_rate")) {
        if (!rate->is_number()) throw manifestError(QStringLiteral("\"sample_rate\" não é um número"));
        const double value = rate->get<double>();
        // Checked before the conversion: an absurd value must not overflow.
        if (!std::isfinite(value) || value < 0 || value >= double(std::numeric_limits<int>::max()) + 1.0)
            throw manifestError(QStringLiteral("\"sample_rate\" fora do intervalo"));
        // Examples: 44100.9 becomes 44100, while -1, NaN and 3e9 throw. The upper bound excludes
        // INT_MAX + 1, so the truncated value fits an int.
        result.sampleRate = int(std::trunc(value));
    }
    if (const auto* duration = field("duration_seconds")) {
        if (!duration->is_number()) throw manifestError(QStringLiteral("\"duration_seconds\" não é um número"));
        // Any JSON number is accepted, with no range check.
        result.durationSeconds = duration->get<double>();
    }
    if (const auto* approximation = field("guitar_stem_is_approximation")) {
        if (!approximation->is_boolean())
            throw manifestError(QStringLiteral("\"guitar_stem_is_approximation\" não é booleano"));
        result.guitarStemIsApproximation = approximation->get<bool>();
    }
    return result;
}

bool SeparationCache::isPassthrough(const nlohmann::ordered_json& manifest)
{
    const auto it = manifest.find("unavailable");
    // Only a boolean true counts; the number 1 or the string "true" gives false.
    return it != manifest.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace quillo::app
