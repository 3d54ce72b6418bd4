/*
 * Turns pack bytes into validated content and back. Decoding unzips and then requires several
 * things: every entry name must be one the format knows, the manifest must parse, and every listed
 * preset must exist as a JSON object with a `values` object. Every included resource must exist
 * under its digest name with a matching SHA-256, and no resource entry may be undeclared. Any
 * failure throws with the message the import shows. Encoding writes the same layout from content
 * without checking it, and quilloPackSha256 names resources on both sides.
 */
#include "features/tone_pack/infrastructure/quillo_pack_codec.h"

#include "features/tone_pack/domain/quillo_pack_rules.h"

#include <openssl/evp.h>

#include <set>

namespace quillo::app {
namespace {

using namespace quillo_pack_limits;

// Turns every decoding failure into a QuilloPackException. It is marked noreturn, so callers can
// end a branch with it and need no return value.
[[noreturn]] void refuse(const QString& message)
{
    throw QuilloPackException(message);
}

QString quoted(const QString& name)
{
    return u'"' + name + u'"';
}

struct TooDeep {};

// Strict UTF-8 JSON within the size and nesting limits. The depth is checked
// while parsing, before anything deeper is built: copying, dumping or comparing
// a deeply nested value recurses and could overflow the stack.
QuilloPackJson readJsonEntry(const QString& file, const QByteArray& bytes)
{
    if (bytes.size() > maxJsonEntryBytes) refuse(quoted(file) + QStringLiteral(" é grande demais."));
    // The parser calls this on each event. Throwing TooDeep when a container opens at depth
    // maxJsonDepth (64) or more aborts the parse before that level is built.
    const auto limitDepth = [](int depth, QuilloPackJson::parse_event_t event, QuilloPackJson&) {
        if ((event == QuilloPackJson::parse_event_t::object_start ||
             event == QuilloPackJson::parse_event_t::array_start) && depth >= maxJsonDepth) {
            throw TooDeep{};
        }
        return true;
    };
    try {
        return QuilloPackJson::parse(bytes.cbegin(), bytes.cend(), limitDepth);
    } catch (const TooDeep&) {
    } catch (const QuilloPackJson::exception&) {
        // Malformed UTF-8 or JSON, or a number too large to read (1e999).
    }
    // Both catches fall through to here, so depth, encoding and syntax failures all give the same
    // "damaged" message.
    refuse(quoted(file) + QStringLiteral(" está danificado."));
}

bool isAcceptedName(const QString& name)
{
    // Only exact names are accepted. Anything else, including a name that differs only in case,
    // refuses the whole pack.
    return name == QStringLiteral("manifest.json") || name == QStringLiteral("LICENSE.txt") ||
           QuilloPackRules::isPresetFile(name) || QuilloPackRules::resourceFile(name).has_value();
}

}  // namespace

QString quilloPackSha256(QByteArrayView bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), static_cast<std::size_t>(bytes.size()), digest, &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 indisponível");
    }
    // SHA-256 gives 32 bytes, and toHex writes them as 64 lower-case digits, the form isDigest
    // accepts.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), size).toHex());
}

QuilloPackContent quilloPackDecode(QByteArrayView bytes)
{
    std::vector<QuilloZipEntry> entries;
    try {
        entries = quilloZipDecode(bytes);
    } catch (const QuilloZipException& e) {
        // ZIP errors are rethrown with the same message as pack errors, so callers catch a single
        // exception type.
        refuse(e.message());
    }
    return quilloPackDecodeEntries(std::move(entries));
}

QuilloPackContent quilloPackDecodeEntries(std::vector<QuilloZipEntry> entries)
{
    std::map<QString, QByteArray> byName;
    for (QuilloZipEntry& entry : entries) {
        // Every name is checked before any content is read. The offending name goes through
        // cleanName with "?" as fallback, so control characters or an empty name cannot garble the
        // message.
        if (!isAcceptedName(entry.name)) {
            refuse(QStringLiteral("O pacote tem um arquivo que a QUILLO não aceita (%1). Por segurança, nada foi importado.")
                       .arg(quoted(QuilloPackRules::cleanName(entry.name, QStringLiteral("?")))));
        }
        // If two entries share a name, std::map::emplace keeps the first and ignores the second.
        byName.emplace(entry.name, std::move(entry.bytes));
    }
    const auto manifestEntry = byName.find(QStringLiteral("manifest.json"));
    if (manifestEntry == byName.end()) refuse(QStringLiteral("Este arquivo não é um pacote de som da QUILLO (sem manifesto)."));

    QuilloPackContent content;
    try {
        content.manifest = QuilloPackManifest::fromJson(readJsonEntry(manifestEntry->first, manifestEntry->second));
    } catch (const QuilloPackFormatError& e) {
        refuse(e.message());
    }
    const QuilloPackManifest& manifest = content.manifest;
    // A pack must list at least one preset.
    if (manifest.presets.empty()) refuse(QStringLiteral("O pacote não tem nenhum preset."));

    for (const QuilloPackPresetEntry& preset : manifest.presets) {
        const auto it = byName.find(preset.file);
        if (it == byName.end()) {
            refuse(QStringLiteral("O preset %1 está faltando dentro do pacote.").arg(quoted(preset.name)));
        }
        QuilloPackJson document = readJsonEntry(preset.file, it->second);
        // find is called only on an object. For any other document, end() is used instead, so the
        // following test refuses it.
        const auto values = document.is_object() ? document.find("values") : document.end();
        if (!document.is_object() || values == document.end() || !values->is_object()) {
            refuse(QStringLiteral("O preset %1 está danificado.").arg(quoted(preset.name)));
        }
        // Presets are keyed by entry name, so two manifest presets naming the same file share one
        // slot.
        content.presets[preset.file] = std::move(document);
    }

    std::set<QString> declared;
    for (const QuilloPackResource& resource : manifest.resources) {
        if (!resource.included) continue;
        // The expected entry name is derived from the manifest's digest and type, so a `nam`
        // resource with digest d is looked up as "resources/d.nam".
        const QString name = QuilloPackRules::resourceFileName(resource.sha256, resource.type);
        declared.insert(name);
        const auto it = byName.find(name);
        if (it == byName.end()) {
            refuse(QStringLiteral("O arquivo %1 está faltando dentro do pacote.").arg(quoted(resource.displayName)));
        }
        // The digest is recomputed from the entry's bytes. A mismatch means the data is not what
        // the manifest declares.
        if (quilloPackSha256(it->second) != resource.sha256) {
            refuse(QStringLiteral("O arquivo %1 está corrompido ou foi alterado.").arg(quoted(resource.displayName)));
        }
        content.files[resource.sha256] = it->second;  // shared, not copied (implicit sharing)
    }
    // A second pass over all entries catches any resource-shaped name not derived from an included
    // manifest resource. This includes one for a resource marked as not included.
    for (const auto& [name, bytes] : byName) {
        if (QuilloPackRules::resourceFile(name) && !declared.contains(name)) {
            refuse(QStringLiteral("O pacote tem um arquivo de som não declarado. Por segurança, nada foi importado."));
        }
    }

    const auto license = byName.find(QStringLiteral("LICENSE.txt"));
    // A licence above maxLicenseBytes is skipped rather than refused, leaving licenseText empty.
    // Otherwise it is decoded and cleaned to at most 20 000 units.
    if (license != byName.end() && license->second.size() <= maxLicenseBytes) {
        content.licenseText = QuilloPackRules::cleanText(QString::fromUtf8(license->second), maxLicenseChars);
    }
    return content;
}

QByteArray quilloPackEncode(const QuilloPackContent& content)
{
    std::vector<QuilloZipEntry> entries;
    const QuilloPackManifest& manifest = content.manifest;
    // dump(1) indents the manifest by one space per level, while presets below are written
    // compact.
    entries.push_back({QStringLiteral("manifest.json"), QByteArray::fromStdString(manifest.toJson().dump(1))});
    for (const QuilloPackPresetEntry& preset : manifest.presets) {
        const auto it = content.presets.find(preset.file);
        // A preset with no document in content is written as the JSON text null.
        const std::string text = it == content.presets.end() ? std::string("null") : it->second.dump();
        entries.push_back({preset.file, QByteArray::fromStdString(text)});
    }
    for (const QuilloPackResource& resource : manifest.resources) {
        if (!resource.included) continue;
        const auto it = content.files.find(resource.sha256);
        // A resource with no bytes in content is written as an empty entry.
        entries.push_back({QuilloPackRules::resourceFileName(resource.sha256, resource.type),
                           it == content.files.end() ? QByteArray() : it->second});
    }
    // LICENSE.txt is written only when there is licence text.
    if (!content.licenseText.isEmpty()) entries.push_back({QStringLiteral("LICENSE.txt"), content.licenseText.toUtf8()});
    return quilloZipEncode(entries);
}

}  // namespace quillo::app
