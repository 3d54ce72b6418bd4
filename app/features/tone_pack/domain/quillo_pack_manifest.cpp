/*
 * Converts the pack manifest between nlohmann ordered JSON and its structs, in both directions.
 * Reading is lenient: member() yields null for any missing key or non-object parent, and textOr()
 * falls back quietly on a wrong type. The demanded* readers throw QuilloPackTypeError only when a
 * value is present but of the wrong type. QuilloPackManifest::fromJson checks the format tag and
 * the required version first, then cleans or cuts every other field, dropping invalid preset and
 * resource entries one by one. Unknown top-level keys are kept in extras, and toJson writes them
 * back under its own known keys.
 */
#include "features/tone_pack/domain/quillo_pack_manifest.h"

#include "features/tone_pack/domain/quillo_pack_errors.h"
#include "features/tone_pack/domain/quillo_pack_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace quillo::app {
namespace {

const QuilloPackJson* member(const QuilloPackJson& value, const char* key)
{
    // A parent that is an array, a string or null yields nullptr, so lookups can be chained on any
    // value without checking its type first.
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

bool absent(const QuilloPackJson* value)
{
    // A JSON null counts as missing, so "bytes": null reads the same as no "bytes" key at all.
    return value == nullptr || value->is_null();
}

QString textOr(const QuilloPackJson* value, const QString& fallback = {})
{
    // A wrong type gives the fallback silently, whereas demandedText throws for the same input.
    if (value == nullptr || !value->is_string()) return fallback;
    return QString::fromStdString(value->get<std::string>());
}

[[noreturn]] void wrongType(const char* field, const char* expected)
{
    // QuilloPackTypeError is not a QuilloPackMessageError, so the steps show this text behind a
    // prefix instead of as it is.
    throw QuilloPackTypeError(std::string("o campo \"") + field + "\" do manifesto não é " + expected + ".");
}

// A text where only a text will do; nothing when absent.
std::optional<QString> demandedText(const QuilloPackJson* value, const char* field)
{
    if (absent(value)) return std::nullopt;
    if (!value->is_string()) wrongType(field, "um texto");
    return QString::fromStdString(value->get<std::string>());
}

// A number truncated to an integer; values beyond the 64-bit range are clamped
// before the cut, so no file can make the conversion undefined.
std::optional<std::int64_t> demandedInteger(const QuilloPackJson* value, const char* field)
{
    if (absent(value)) return std::nullopt;
    // nlohmann reports unsigned numbers as integers too, so they are excluded here and handled by
    // the unsigned branch.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // 18446744073709551615 is above top and clamps to the int64 maximum.
        return u > top ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(u);
    }
    if (!value->is_number_float()) wrongType(field, "um número");
    const double d = value->get<double>();
    if (std::isnan(d)) wrongType(field, "um número");
    // 2^63 is exactly representable; everything below it converts safely.
    constexpr double limit = 9223372036854775808.0;
    // Values are truncated toward zero: 1e19 gives the maximum, -1e19 the minimum, 3.9 gives 3 and
    // -3.9 gives -3.
    if (d >= limit) return std::numeric_limits<std::int64_t>::max();
    if (d <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::optional<double> demandedDouble(const QuilloPackJson* value, const char* field)
{
    if (absent(value)) return std::nullopt;
    if (!value->is_number()) wrongType(field, "um número");
    const double d = value->get<double>();
    // A non-finite value reads as absent rather than as an error.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// These are the keys the reader handles itself, plus "signature", which toJson always rewrites.
// Any other top-level key goes into extras.
constexpr std::array knownKeys{"format",    "formatVersion", "packId",    "kind",     "title",
                               "description", "tags",        "creator",   "createdAt", "createdWith",
                               "requires",  "reference",     "presets",   "resources", "signature"};

bool isKnownKey(const std::string& key)
{
    for (const char* known : knownKeys) {
        if (key == known) return true;
    }
    return false;
}

}  // namespace

// ---- rights ----

QuilloPackJson QuilloPackRights::toJson() const
{
    QuilloPackJson j = QuilloPackJson::object();
    // The license is written even when unknown; the text fields only when they are non-empty.
    j["license"] = utf8(quilloPackLicenseCode(license));
    if (!author.isEmpty()) j["author"] = utf8(author);
    if (!credit.isEmpty()) j["credit"] = utf8(credit);
    if (!source.isEmpty()) j["source"] = utf8(source);
    return j;
}

QuilloPackRights QuilloPackRights::fromJson(const QuilloPackJson& value)
{
    QuilloPackRights r;
    // A license that is present but not text throws, failing the whole manifest; an absent one
    // passes nullopt.
    r.license = quilloPackLicenseFromCode(demandedText(member(value, "license"), "license"));
    r.author = QuilloPackRules::cleanText(textOr(member(value, "author")), 120);
    r.credit = QuilloPackRules::cleanText(textOr(member(value, "credit")), 300);
    r.source = QuilloPackRules::cleanText(textOr(member(value, "source")), 300);
    return r;
}

// ---- resource ----

QString QuilloPackResource::libraryId() const
{
    return QStringLiteral("lib:") + sha256;
}

std::optional<QString> QuilloPackResource::file() const
{
    if (!included) return std::nullopt;
    // The entry name is derived from the digest and the type, so any "file" key in a read manifest
    // is ignored.
    return QuilloPackRules::resourceFileName(sha256, type);
}

QuilloPackJson QuilloPackResource::toJson() const
{
    QuilloPackJson j = QuilloPackJson::object();
    j["id"] = utf8(libraryId());
    j["type"] = utf8(quilloPackResourceTypeCode(type));
    j["sha256"] = utf8(sha256);
    j["displayName"] = utf8(displayName);
    // The file name and the size are written only for included resources.
    j["included"] = included;
    if (const auto name = file()) {
        j["file"] = utf8(*name);
        j["bytes"] = bytes;
    }
    j["rights"] = rights.toJson();
    return j;
}

std::optional<QuilloPackResource> QuilloPackResource::fromJson(const QuilloPackJson& value)
{
    const QuilloPackJson* digest = member(value, "sha256");
    const QuilloPackJson* type = member(value, "type");
    // A missing or malformed digest drops this resource without throwing.
    if (digest == nullptr || !digest->is_string() || !QuilloPackRules::isDigest(textOr(digest))) return std::nullopt;
    if (type == nullptr || !type->is_string()) return std::nullopt;
    QuilloPackResource r;
    const std::string typeCode = type->get<std::string>();
    // Only these two codes are accepted; any other type string drops the resource.
    if (typeCode == "nam") r.type = QuilloPackResourceType::nam;
    else if (typeCode == "ir") r.type = QuilloPackResourceType::ir;
    else return std::nullopt;
    r.sha256 = textOr(digest);
    r.displayName = QuilloPackRules::cleanName(textOr(member(value, "displayName")),
                                               r.type == QuilloPackResourceType::nam ? QStringLiteral("NAM")
                                                                                    : QStringLiteral("IR"));
    const QuilloPackJson* included = member(value, "included");
    // Only a JSON boolean true counts; the string "true" or the number 1 reads as false.
    r.included = included != nullptr && included->is_boolean() && included->get<bool>();
    // The size is read even when the file is not included; a non-number throws and fails the whole
    // manifest.
    r.bytes = demandedInteger(member(value, "bytes"), "bytes").value_or(0);
    const QuilloPackJson* rights = member(value, "rights");
    // Missing rights become a null value, so every member lookup yields nullptr and the defaults
    // apply.
    r.rights = QuilloPackRights::fromJson(rights ? *rights : QuilloPackJson());
    return r;
}

// ---- calibration ----

QuilloPackJson QuilloPackCalibration::toJson() const
{
    QuilloPackJson j = QuilloPackJson::object();
    j["platform"] = utf8(quilloPackPlatformCode(platform));
    if (basePresetId) j["basePresetId"] = utf8(*basePresetId);
    if (baseFactoryLevelDb) j["baseFactoryLevelDb"] = *baseFactoryLevelDb;
    return j;
}

QuilloPackCalibration QuilloPackCalibration::fromJson(const QuilloPackJson& value,
                                                      QuilloPackPlatform defaultPlatform)
{
    QuilloPackCalibration c;
    const QString base = textOr(member(value, "basePresetId"));
    // An overlong id is dropped, not cut: 81 characters give no base preset.
    if (!base.isEmpty() && base.size() <= 80) c.basePresetId = base;
    c.baseFactoryLevelDb = demandedDouble(member(value, "baseFactoryLevelDb"), "baseFactoryLevelDb");
    const QuilloPackJson* platform = member(value, "platform");
    // A missing or non-text platform inherits the platform passed in by the caller.
    c.platform = platform != nullptr && platform->is_string() ? quilloPackPlatformFromCode(textOr(platform))
                                                             : defaultPlatform;
    return c;
}

// ---- preset entry ----

QuilloPackJson QuilloPackPresetEntry::toJson() const
{
    QuilloPackJson j = QuilloPackJson::object();
    j["file"] = utf8(file);
    j["name"] = utf8(name);
    QuilloPackJson digests = QuilloPackJson::array();
    for (const QString& digest : resources) digests.push_back(utf8(digest));
    j["resources"] = std::move(digests);
    j["calibration"] = calibration.toJson();
    return j;
}

std::optional<QuilloPackPresetEntry> QuilloPackPresetEntry::fromJson(const QuilloPackJson& value,
                                                                     QuilloPackPlatform manifestPlatform)
{
    const QuilloPackJson* file = member(value, "file");
    // An entry whose file fails isPresetFile is dropped as a whole.
    if (file == nullptr || !file->is_string() || !QuilloPackRules::isPresetFile(textOr(file))) return std::nullopt;
    QuilloPackPresetEntry e;
    e.file = textOr(file);
    e.name = QuilloPackRules::cleanName(textOr(member(value, "name")));
    if (const QuilloPackJson* digests = member(value, "resources"); digests && digests->is_array()) {
        for (const QuilloPackJson& digest : *digests) {
            // Bad digests are skipped one by one; order and duplicates are kept.
            if (digest.is_string() && QuilloPackRules::isDigest(textOr(&digest))) e.resources.push_back(textOr(&digest));
        }
    }
    const QuilloPackJson* calibration = member(value, "calibration");
    e.calibration = QuilloPackCalibration::fromJson(calibration ? *calibration : QuilloPackJson(), manifestPlatform);
    return e;
}

// ---- manifest ----

const QuilloPackResource* QuilloPackManifest::resource(const QString& digest) const
{
    for (const QuilloPackResource& r : resources) {
        // The scan is linear, and the first match wins when digests repeat.
        if (r.sha256 == digest) return &r;
    }
    return nullptr;
}

QuilloPackJson QuilloPackManifest::toJson() const
{
    QuilloPackJson j = QuilloPackJson::object();
    // Extras go in first, so the known keys assigned after them win when a name collides.
    if (extras.is_object()) {
        for (const auto& [key, value] : extras.items()) j[key] = value;
    }
    j["format"] = "quillo-pack";
    j["formatVersion"] = formatVersion;
    j["packId"] = utf8(packId);
    j["kind"] = utf8(kind);
    j["title"] = utf8(title);
    if (!description.isEmpty()) j["description"] = utf8(description);
    if (!tags.empty()) {
        QuilloPackJson list = QuilloPackJson::array();
        for (const QString& tag : tags) list.push_back(utf8(tag));
        j["tags"] = std::move(list);
    }
    j["creator"] = {{"displayName", utf8(displayName)}};
    j["createdAt"] = formatToneTime(createdAt);
    // The app name is fixed here; only version and platform come from the struct.
    j["createdWith"] = {{"app", "QUILLO Tamiro"},
                        {"version", utf8(version)},
                        {"platform", utf8(quilloPackPlatformCode(platform))}};
    // The writer always requires version 1, which its own reader accepts.
    j["requires"] = {{"minFormatVersion", 1}};
    if (!reference.empty()) {
        QuilloPackJson map = QuilloPackJson::object();
        for (const auto& [key, value] : reference) map[utf8(key)] = utf8(value);
        j["reference"] = std::move(map);
    }
    QuilloPackJson presetList = QuilloPackJson::array();
    for (const QuilloPackPresetEntry& p : presets) presetList.push_back(p.toJson());
    j["presets"] = std::move(presetList);
    QuilloPackJson resourceList = QuilloPackJson::array();
    for (const QuilloPackResource& r : resources) resourceList.push_back(r.toJson());
    j["resources"] = std::move(resourceList);
    j["signature"] = nullptr;
    return j;
}

QuilloPackManifest QuilloPackManifest::fromJson(const QuilloPackJson& value)
{
    const QuilloPackJson* format = member(value, "format");
    if (format == nullptr || !format->is_string() || format->get<std::string>() != "quillo-pack") {
        throw QuilloPackFormatError(QStringLiteral("Este arquivo não é um pacote de som da QUILLO."));
    }
    std::int64_t required = 1;
    if (const QuilloPackJson* requires_ = member(value, "requires"); requires_ && requires_->is_object()) {
        // A float is truncated before the gate, so 1.9 passes and 2.0 is refused; zero and
        // negative values pass. A non-number throws before the gate.
        required = demandedInteger(member(*requires_, "minFormatVersion"), "minFormatVersion").value_or(1);
    }
    if (required > 1) {
        throw QuilloPackFormatError(QStringLiteral(
            "Este pacote foi feito numa QUILLO mais nova. Atualize a QUILLO Orvanta para abrir."));
    }

    QuilloPackManifest m;
    const QuilloPackJson* createdWith = member(value, "createdWith");
    const QuilloPackJson empty = QuilloPackJson::object();
    // Pointing at an empty object makes the lookups below yield nullptr instead of dereferencing
    // null.
    if (createdWith == nullptr || !createdWith->is_object()) createdWith = &empty;
    m.platform = quilloPackPlatformFromCode(demandedText(member(*createdWith, "platform"), "platform"));
    const QuilloPackJson* creator = member(value, "creator");
    // The explicit empty fallback leaves a missing creator name empty.
    m.displayName = QuilloPackRules::cleanName(textOr(creator ? member(*creator, "displayName") : nullptr), QString());
    // The version is stored as read, truncated and clamped, and is not checked against the gate.
    m.formatVersion = demandedInteger(member(value, "formatVersion"), "formatVersion").value_or(1);
    m.packId = QuilloPackRules::cleanText(textOr(member(value, "packId")), 64);
    m.kind = QuilloPackRules::cleanText(textOr(member(value, "kind")), 20);
    if (m.kind.isEmpty()) m.kind = QStringLiteral("preset");
    m.title = QuilloPackRules::cleanName(textOr(member(value, "title")));
    m.description = QuilloPackRules::cleanText(textOr(member(value, "description")));
    if (const QuilloPackJson* tags = member(value, "tags"); tags && tags->is_array()) {
        std::size_t seen = 0;
        for (const QuilloPackJson& tag : *tags) {
            // Every element counts toward the 20, non-strings and names cleaned to empty included,
            // so 3 numbers among the first 20 leave at most 17 tags.
            if (seen++ == 20) break;
            if (!tag.is_string()) continue;
            QString cleaned = QuilloPackRules::cleanName(textOr(&tag), QString());
            if (!cleaned.isEmpty()) m.tags.push_back(std::move(cleaned));
        }
    }
    const QuilloPackJson* createdAt = member(value, "createdAt");
    std::optional<ToneTime> when;
    // A non-text or unparseable time falls back to the default ToneTime.
    if (createdAt && createdAt->is_string()) when = parseToneTime(createdAt->get<std::string>());
    m.createdAt = when.value_or(ToneTime{});
    m.version = QuilloPackRules::cleanText(textOr(member(*createdWith, "version")), 20);
    if (const QuilloPackJson* reference = member(value, "reference"); reference && reference->is_object()) {
        for (const auto& [rawKey, rawValue] : reference->items()) {
            if (!rawValue.is_string()) continue;
            // Keys that clean to the same text merge: the last value wins and the pair keeps the
            // position where it first appeared.
            const QString key = QuilloPackRules::cleanText(QString::fromStdString(rawKey), 30);
            const QString text = QuilloPackRules::cleanText(textOr(&rawValue), 80);
            auto it = std::find_if(m.reference.begin(), m.reference.end(),
                                   [&](const auto& pair) { return pair.first == key; });
            if (it != m.reference.end()) it->second = text;
            else m.reference.emplace_back(key, text);
        }
    }
    if (const QuilloPackJson* presets = member(value, "presets"); presets && presets->is_array()) {
        for (const QuilloPackJson& entry : *presets) {
            // Entries inherit m.platform, so the platform must be read before this loop runs.
            if (auto preset = QuilloPackPresetEntry::fromJson(entry, m.platform)) m.presets.push_back(std::move(*preset));
        }
    }
    if (const QuilloPackJson* resources = member(value, "resources"); resources && resources->is_array()) {
        for (const QuilloPackJson& entry : *resources) {
            if (auto resource = QuilloPackResource::fromJson(entry)) m.resources.push_back(std::move(*resource));
        }
    }
    for (const auto& [key, extra] : value.items()) {
        // Unknown keys are copied verbatim, nested values included.
        if (!isKnownKey(key)) m.extras[key] = extra;
    }
    return m;
}

}  // namespace quillo::app
