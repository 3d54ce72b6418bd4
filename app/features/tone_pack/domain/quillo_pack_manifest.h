#pragma once
// The pack manifest ("manifest.json"): what the pack is, who made it on which
// platform, its presets with their factory calibration, and the model and
// impulse-response files they need with the rights each may travel under.
// The reader is strict only on the format tag and the required version; every
// other value from a foreign file is cleaned, cut to its limit or dropped.
#include "features/tone_library/domain/tone_time.h"
#include "features/tone_pack/domain/quillo_pack_manifest_types.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quillo::app {

using QuilloPackJson = nlohmann::ordered_json;

struct QuilloPackRights {
    QuilloPackLicense license = QuilloPackLicense::unknown;
    QString author;  // at most 120
    QString credit;  // at most 300
    QString source;  // at most 300

    QuilloPackJson toJson() const;
    static QuilloPackRights fromJson(const QuilloPackJson& value);
    bool operator==(const QuilloPackRights&) const = default;
};

struct QuilloPackResource {
    QString sha256;  // 64 lower-case hex digits: the resource's identity
    QuilloPackResourceType type = QuilloPackResourceType::nam;
    QString displayName;  // at most 40
    bool included = false;
    std::int64_t bytes = 0;  // the file's size when included, else 0
    QuilloPackRights rights;

    // "lib:" + sha256: how presets refer to the file.
    QString libraryId() const;
    // The pack entry of the file when included.
    std::optional<QString> file() const;

    QuilloPackJson toJson() const;
    static std::optional<QuilloPackResource> fromJson(const QuilloPackJson& value);
    bool operator==(const QuilloPackResource&) const = default;
};

struct QuilloPackCalibration {
    QuilloPackPlatform platform = quilloPackOwnPlatform;
    std::optional<QString> basePresetId;       // at most 80; a longer one reads as none
    std::optional<double> baseFactoryLevelDb;  // finite

    QuilloPackJson toJson() const;
    static QuilloPackCalibration fromJson(const QuilloPackJson& value, QuilloPackPlatform defaultPlatform);
    bool operator==(const QuilloPackCalibration&) const = default;
};

struct QuilloPackPresetEntry {
    QString file;  // "presets/p<n>.json"
    QString name;  // at most 40
    std::vector<QString> resources;  // digests
    QuilloPackCalibration calibration;

    QuilloPackJson toJson() const;
    static std::optional<QuilloPackPresetEntry> fromJson(const QuilloPackJson& value,
                                                         QuilloPackPlatform manifestPlatform);
    bool operator==(const QuilloPackPresetEntry&) const = default;
};

struct QuilloPackManifest {
    std::int64_t formatVersion = 1;
    QString packId;       // at most 64
    QString kind;         // at most 20: "preset" or "collection"
    QString title;        // at most 40
    QString description;  // at most 500
    std::vector<QString> tags;  // at most 20 of at most 40, none empty
    QString displayName;  // the creator's name, at most 40
    ToneTime createdAt{};
    QString version;  // at most 20: the making application's version
    QuilloPackPlatform platform = quilloPackOwnPlatform;
    std::vector<std::pair<QString, QString>> reference;  // keys at most 30, values at most 80
    std::vector<QuilloPackPresetEntry> presets;
    std::vector<QuilloPackResource> resources;
    QuilloPackJson extras = QuilloPackJson::object();  // unknown top-level keys, kept as read

    // The first resource with this digest.
    const QuilloPackResource* resource(const QString& digest) const;

    QuilloPackJson toJson() const;
    // Throws QuilloPackFormatError for a foreign format or a newer required
    // version, QuilloPackTypeError for a value of the wrong type.
    static QuilloPackManifest fromJson(const QuilloPackJson& value);
    bool operator==(const QuilloPackManifest&) const = default;
};

}  // namespace quillo::app
