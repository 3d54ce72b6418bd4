/*
 * Turns tone-library records into ordered nlohmann JSON and back. Writers fill objects key by key
 * so the key order never changes; reals that must be finite throw ToneJsonWriteError, while
 * filtered reals become null. Readers all go through member(), which gives nullptr for a
 * non-object or a missing key, and each read helper falls back to a default on a wrong type.
 * decodeToneIndex checks nesting depth, parses without exceptions, checks the format tag, then
 * reads item by item, counting unreadable entries in skipped instead of failing the whole index.
 */
#include "features/tone_library/domain/tone_json.h"

#include "shared/json_nesting.h"

#include <cmath>
#include <limits>

namespace quillo::app {
namespace {

// Deeper than any index we write (envelope, items, item, analysis, nam,
// metadata), far below what could hurt the stack.
constexpr int kMaxIndexDepth = 64;

// ---- writing ----

ToneJson text(const QString& s) { return toUtf8(s); }

// An absent text is written as an explicit null, not left out.
ToneJson optionalText(const std::optional<QString>& s) { return s ? text(*s) : ToneJson(nullptr); }

// Keeps list order; an empty list is written as [].
ToneJson textList(const QStringList& list)
{
    ToneJson out = ToneJson::array();
    for (const QString& s : list) out.push_back(toUtf8(s));
    return out;
}

// A real that has to be finite: nlohmann would quietly write null.
ToneJson finite(double x, const char* field)
{
    // The field name goes into the message to say which member failed, e.g. a NaN dcOffset gives
    // "valor não finito em ir.dcOffset".
    if (!std::isfinite(x)) throw ToneJsonWriteError(std::string("valor não finito em ") + field);
    return x;
}

// Absent is null; present must be finite or it throws like finite().
ToneJson optionalFinite(const std::optional<double>& x, const char* field)
{
    return x ? finite(*x, field) : ToneJson(nullptr);
}

// The filtered reals: absent, infinite and NaN are all written as null.
ToneJson filtered(double x) { return std::isfinite(x) ? ToneJson(x) : ToneJson(nullptr); }
// Absent, infinite and NaN all collapse to null, so the reader cannot tell them apart.
ToneJson filtered(const std::optional<double>& x) { return x ? filtered(*x) : ToneJson(nullptr); }

// Copies an enum name into a std::string so nlohmann stores it as a JSON string.
std::string name(std::string_view n) { return std::string(n); }

// guidance is left out when absent, while message is always written; readText treats a missing key
// and a null alike, so both read back as no guidance.
ToneJson findingToJson(const ToneFinding& f)
{
    ToneJson j = ToneJson::object();
    j["code"] = text(f.code);
    j["severity"] = name(enumName(f.severity));
    j["message"] = text(f.message);
    if (f.guidance) j["guidance"] = text(*f.guidance);
    return j;
}

// peakDbfs is filtered because minus infinity is a legitimate value for an all-zero response; it
// is written as null and irFromJson turns null back into minus infinity.
ToneJson irToJson(const IrTechnicalInfo& ir)
{
    ToneJson j = ToneJson::object();
    j["formatLabel"] = text(ir.formatLabel);
    j["formatTag"] = ir.formatTag;
    j["bitsPerSample"] = ir.bitsPerSample;
    j["isFloat"] = ir.isFloat;
    j["channels"] = ir.channels;
    j["sampleRate"] = ir.sampleRate;
    j["frames"] = ir.frames;
    j["peakDbfs"] = filtered(ir.peakDbfs);
    // These three measurements must be finite, so a NaN or infinity here stops the whole write.
    j["dcOffset"] = finite(ir.dcOffset, "ir.dcOffset");
    j["leadingSilenceMs"] = finite(ir.leadingSilenceMs, "ir.leadingSilenceMs");
    j["energyBeyondLimitPercent"] = finite(ir.energyBeyondLimitPercent, "ir.energyBeyondLimitPercent");
    j["clippedSamples"] = ir.clippedSamples;
    j["dataTruncated"] = ir.dataTruncated;
    return j;
}

// Every key is always written, as null when the field is absent.
ToneJson metadataToJson(const NamMetadata& m)
{
    ToneJson j = ToneJson::object();
    j["name"] = optionalText(m.name);
    j["modeledBy"] = optionalText(m.modeledBy);
    j["gearMake"] = optionalText(m.gearMake);
    j["gearModel"] = optionalText(m.gearModel);
    j["gearType"] = optionalText(m.gearType);
    j["toneType"] = optionalText(m.toneType);
    j["loudness"] = optionalFinite(m.loudness, "nam.metadata.loudness");
    j["gain"] = optionalFinite(m.gain, "nam.metadata.gain");
    j["inputLevelDbu"] = optionalFinite(m.inputLevelDbu, "nam.metadata.inputLevelDbu");
    j["outputLevelDbu"] = optionalFinite(m.outputLevelDbu, "nam.metadata.outputLevelDbu");
    j["date"] = optionalText(m.date);
    return j;
}

ToneJson namToJson(const NamTechnicalInfo& n)
{
    ToneJson j = ToneJson::object();
    j["version"] = optionalText(n.version);
    j["architecture"] = optionalText(n.architecture);
    j["sampleRate"] = optionalFinite(n.sampleRate, "nam.sampleRate");
    j["weightCount"] = n.weightCount;
    j["submodelCount"] = n.submodelCount;
    j["configSummary"] = text(n.configSummary);
    // Three states: true, false, or null when unknown.
    j["includesCabinet"] = n.includesCabinet ? ToneJson(*n.includesCabinet) : ToneJson(nullptr);
    j["metadata"] = metadataToJson(n.metadata);
    return j;
}

// Timing and gain figures must be finite; the pluck and silence levels are filtered and may be
// null.
ToneJson probeToJson(const ToneProbeMetrics& p)
{
    ToneJson j = ToneJson::object();
    j["probeVersion"] = text(p.probeVersion);
    j["loadMs"] = finite(p.loadMs, "probe.loadMs");
    j["recommendedOutputDb"] = finite(p.recommendedOutputDb, "probe.recommendedOutputDb");
    j["realtimePercent"] = finite(p.realtimePercent, "probe.realtimePercent");
    j["usPerSample64"] = finite(p.usPerSample64, "probe.usPerSample64");
    j["pluckPeakDbfs"] = filtered(p.pluckPeakDbfs);
    j["pluckRmsDbfs"] = filtered(p.pluckRmsDbfs);
    j["pluckAcRmsDbfs"] = filtered(p.pluckAcRmsDbfs);
    j["silencePeakDbfs"] = filtered(p.silencePeakDbfs);
    j["inharmonicDb"] = filtered(p.inharmonicDb);
    j["nonFinite"] = p.nonFinite;
    return j;
}

// ---- reading ----

const ToneJson* member(const ToneJson& j, const char* key)
{
    // A non-object value gives nullptr, so callers can pass any JSON value without checking its
    // type first.
    if (!j.is_object()) return nullptr;
    const auto it = j.find(key);
    // The pointer points into j and stays valid only while j is alive and unchanged.
    return it == j.end() ? nullptr : &*it;
}

// A missing key, null, a number or any other non-string gives nothing.
std::optional<QString> readText(const ToneJson& j, const char* key)
{
    const ToneJson* v = member(j, key);
    if (!v || !v->is_string()) return std::nullopt;
    return fromUtf8(v->get_ref<const std::string&>());
}

QString readText(const ToneJson& j, const char* key, const QString& fallback)
{
    return readText(j, key).value_or(fallback);
}

// A JSON integer only; nothing for reals and for integers beyond 64 bits.
std::optional<std::int64_t> strictInteger(const ToneJson* v)
{
    // nlohmann reports both signed and unsigned integers as is_number_integer, so the unsigned
    // case needs its own range check.
    if (!v || !v->is_number_integer()) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        // An unsigned value above the int64 maximum, e.g. 2^63, is refused rather than wrapped to
        // a negative number.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return v->get<std::int64_t>();
}

// A JSON integer, or a real with an integral value in range; else 0.
std::int64_t lenientInteger(const ToneJson& j, const char* key)
{
    // Examples: 3 and 3.0 give 3, 3.5 gives 0, 1e19 gives 0, a string or a missing key gives 0.
    const ToneJson* v = member(j, key);
    if (const auto i = strictInteger(v)) return *i;
    if (v && v->is_number_float()) {
        const double x = v->get<double>();
        // 2^63 itself is out of range, so compare with < on the upper side.
        if (std::isfinite(x) && x == std::floor(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0)
            return static_cast<std::int64_t>(x);
    }
    // Zero is also the answer for a non-finite real, though nlohmann's parser does not produce one
    // from text.
    return 0;
}

std::optional<double> readReal(const ToneJson& j, const char* key)
{
    const ToneJson* v = member(j, key);
    // is_number also covers integers, so an integer 5 reads as 5.0.
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

bool readTrue(const ToneJson& j, const char* key)
{
    const ToneJson* v = member(j, key);
    // Only a JSON true counts; the string "true", the number 1 or a missing key all give false.
    return v && v->is_boolean() && v->get<bool>();
}

QStringList readTextList(const ToneJson& j, const char* key)
{
    QStringList out;
    const ToneJson* v = member(j, key);
    // A missing or non-array value gives an empty list; non-string elements inside the array are
    // skipped one by one.
    if (!v || !v->is_array()) return out;
    for (const ToneJson& e : *v)
        if (e.is_string()) out.push_back(fromUtf8(e.get_ref<const std::string&>()));
    return out;
}

// Takes the name parser as a function pointer; an unknown name or a non-string gives the fallback.
template <typename E>
E readEnum(const ToneJson& j, const char* key, std::optional<E> (*parse)(std::string_view), E fallback)
{
    const ToneJson* v = member(j, key);
    if (!v || !v->is_string()) return fallback;
    return parse(v->get_ref<const std::string&>()).value_or(fallback);
}

ToneTime readTime(const ToneJson& j, const char* key)
{
    // The text goes back to UTF-8 for parseToneTime; any failure ends in the default ToneTime{}.
    if (const auto s = readText(j, key))
        if (const auto t = parseToneTime(toUtf8(*s))) return *t;
    return ToneTime{};
}

const ToneJson* objectMember(const ToneJson& j, const char* key)
{
    const ToneJson* v = member(j, key);
    // Used for nested records, so a wrong type there counts as absent.
    return v && v->is_object() ? v : nullptr;
}

ToneFinding findingFromJson(const ToneJson& j)
{
    ToneFinding f;
    // A finding without a code reads as "desconhecido"; an unknown or missing severity reads as
    // unverifiable.
    f.code = readText(j, "code", QStringLiteral("desconhecido"));
    f.severity = readEnum(j, "severity", &toneSeverityFromName, ToneFindingSeverity::unverifiable);
    f.message = readText(j, "message", QString());
    f.guidance = readText(j, "guidance");
    return f;
}

IrTechnicalInfo irFromJson(const ToneJson& j)
{
    IrTechnicalInfo ir;
    ir.formatLabel = readText(j, "formatLabel", QString());
    ir.formatTag = lenientInteger(j, "formatTag");
    ir.bitsPerSample = lenientInteger(j, "bitsPerSample");
    ir.isFloat = readTrue(j, "isFloat");
    ir.channels = lenientInteger(j, "channels");
    ir.sampleRate = lenientInteger(j, "sampleRate");
    ir.frames = lenientInteger(j, "frames");
    // A null or missing peak reads as minus infinity, the value the writer turns into null.
    ir.peakDbfs = readReal(j, "peakDbfs").value_or(-std::numeric_limits<double>::infinity());
    ir.dcOffset = readReal(j, "dcOffset").value_or(0.0);
    ir.leadingSilenceMs = readReal(j, "leadingSilenceMs").value_or(0.0);
    ir.energyBeyondLimitPercent = readReal(j, "energyBeyondLimitPercent").value_or(0.0);
    ir.clippedSamples = lenientInteger(j, "clippedSamples");
    ir.dataTruncated = readTrue(j, "dataTruncated");
    return ir;
}

NamMetadata metadataFromJson(const ToneJson& j)
{
    NamMetadata m;
    m.name = readText(j, "name");
    m.modeledBy = readText(j, "modeledBy");
    m.gearMake = readText(j, "gearMake");
    m.gearModel = readText(j, "gearModel");
    m.gearType = readText(j, "gearType");
    m.toneType = readText(j, "toneType");
    m.loudness = readReal(j, "loudness");
    m.gain = readReal(j, "gain");
    m.inputLevelDbu = readReal(j, "inputLevelDbu");
    m.outputLevelDbu = readReal(j, "outputLevelDbu");
    m.date = readText(j, "date");
    return m;
}

NamTechnicalInfo namFromJson(const ToneJson& j)
{
    NamTechnicalInfo n;
    n.version = readText(j, "version");
    n.architecture = readText(j, "architecture");
    n.sampleRate = readReal(j, "sampleRate");
    n.weightCount = lenientInteger(j, "weightCount");
    n.submodelCount = lenientInteger(j, "submodelCount");
    n.configSummary = readText(j, "configSummary", QString());
    // A non-boolean value leaves includesCabinet empty, i.e. unknown.
    if (const ToneJson* v = member(j, "includesCabinet"); v && v->is_boolean()) n.includesCabinet = v->get<bool>();
    // Without a metadata object every metadata field stays absent.
    if (const ToneJson* m = objectMember(j, "metadata")) n.metadata = metadataFromJson(*m);
    return n;
}

ToneProbeMetrics probeFromJson(const ToneJson& j)
{
    ToneProbeMetrics p;
    // The "?" fallback matches the default of ToneProbeMetrics::probeVersion.
    p.probeVersion = readText(j, "probeVersion", QStringLiteral("?"));
    p.loadMs = readReal(j, "loadMs").value_or(0.0);
    p.recommendedOutputDb = readReal(j, "recommendedOutputDb").value_or(0.0);
    p.realtimePercent = readReal(j, "realtimePercent").value_or(0.0);
    p.usPerSample64 = readReal(j, "usPerSample64").value_or(0.0);
    p.pluckPeakDbfs = readReal(j, "pluckPeakDbfs");
    p.pluckRmsDbfs = readReal(j, "pluckRmsDbfs");
    p.pluckAcRmsDbfs = readReal(j, "pluckAcRmsDbfs");
    p.silencePeakDbfs = readReal(j, "silencePeakDbfs");
    p.inharmonicDb = readReal(j, "inharmonicDb");
    p.nonFinite = lenientInteger(j, "nonFinite");
    return p;
}

}  // namespace

// sha256 and contentFingerprint are written as null when absent, while ir, nam and probe are left
// out entirely; the reader accepts both forms.
ToneJson toneAnalysisToJson(const ToneAnalysis& a)
{
    ToneJson j = ToneJson::object();
    j["kind"] = name(enumName(a.kind));
    j["fileName"] = text(a.fileName);
    j["sizeBytes"] = a.sizeBytes;
    j["sha256"] = optionalText(a.sha256);
    j["verification"] = name(enumName(a.verification));
    j["engineProfileId"] = text(a.engineProfileId);
    j["contentFingerprint"] = optionalText(a.contentFingerprint);
    ToneJson findings = ToneJson::array();
    for (const ToneFinding& f : a.findings) findings.push_back(findingToJson(f));
    j["findings"] = std::move(findings);
    j["pendingChecks"] = textList(a.pendingChecks);
    if (a.ir) j["ir"] = irToJson(*a.ir);
    if (a.nam) j["nam"] = namToJson(*a.nam);
    if (a.probe) j["probe"] = probeToJson(*a.probe);
    return j;
}

ToneAnalysis toneAnalysisFromJson(const ToneJson& j)
{
    ToneAnalysis a;
    // Unknown or missing kind falls back to unknown, and verification to none.
    a.kind = readEnum(j, "kind", &toneFileKindFromName, ToneFileKind::unknown);
    a.fileName = readText(j, "fileName", QString());
    a.sizeBytes = lenientInteger(j, "sizeBytes");
    a.sha256 = readText(j, "sha256");
    a.verification = readEnum(j, "verification", &toneVerificationFromName, ToneVerificationLevel::none);
    a.engineProfileId = readText(j, "engineProfileId", QString());
    a.contentFingerprint = readText(j, "contentFingerprint");
    // Findings that are not objects are dropped without counting them anywhere.
    if (const ToneJson* v = member(j, "findings"); v && v->is_array())
        for (const ToneJson& e : *v)
            if (e.is_object()) a.findings.push_back(findingFromJson(e));
    a.pendingChecks = readTextList(j, "pendingChecks");
    if (const ToneJson* v = objectMember(j, "ir")) a.ir = irFromJson(*v);
    if (const ToneJson* v = objectMember(j, "nam")) a.nam = namFromJson(*v);
    if (const ToneJson* v = objectMember(j, "probe")) a.probe = probeFromJson(*v);
    return a;
}

ToneJson toneConversionToJson(const ToneIrConversion& c)
{
    ToneJson j = ToneJson::object();
    j["fileName"] = text(c.fileName);
    j["sha256"] = text(c.sha256);
    j["steps"] = textList(c.steps);
    j["gainDb"] = finite(c.gainDb, "conversion.gainDb");
    j["frames"] = c.frames;
    j["sourceSampleRate"] = c.sourceSampleRate;
    j["trimmedMs"] = finite(c.trimmedMs, "conversion.trimmedMs");
    j["truncated"] = c.truncated;
    j["converterVersion"] = text(c.converterVersion);
    return j;
}

// Unlike the item's id, empty fileName and sha256 texts are accepted here; only their type is
// checked.
std::optional<ToneIrConversion> toneConversionFromJson(const ToneJson& j)
{
    const auto fileName = readText(j, "fileName");
    const auto sha = readText(j, "sha256");
    // Without both texts the item keeps no conversion record at all.
    if (!fileName || !sha) return std::nullopt;
    ToneIrConversion c;
    c.fileName = *fileName;
    c.sha256 = *sha;
    c.steps = readTextList(j, "steps");
    c.gainDb = readReal(j, "gainDb").value_or(0.0);
    // These counts are read strictly, unlike the analysis counts: 480.0 here gives 0, where
    // lenientInteger would give 480.
    c.frames = strictInteger(member(j, "frames")).value_or(0);
    c.sourceSampleRate = strictInteger(member(j, "sourceSampleRate")).value_or(0);
    c.trimmedMs = readReal(j, "trimmedMs").value_or(0.0);
    c.truncated = readTrue(j, "truncated");
    c.converterVersion = readText(j, "converterVersion", QString());
    return c;
}

ToneJson toneItemToJson(const ToneLibraryItem& item)
{
    ToneJson j = ToneJson::object();
    j["id"] = text(item.id);
    j["kind"] = name(enumName(item.kind));
    j["displayName"] = text(item.displayName);
    j["originalFileName"] = text(item.originalFileName);
    j["sourcePath"] = text(item.sourcePath);
    j["storedFileName"] = text(item.storedFileName);
    j["sizeBytes"] = item.sizeBytes;
    j["importedAt"] = formatToneTime(item.importedAt);
    j["updatedAt"] = formatToneTime(item.updatedAt);
    j["analyzerVersion"] = text(item.analyzerVersion);
    j["favorite"] = item.favorite;
    j["tags"] = textList(item.tags);
    j["collections"] = textList(item.collections);
    // style and notes are left out when absent; readText gives nothing for a missing key, so they
    // read back absent.
    if (item.style) j["style"] = text(*item.style);
    if (item.notes) j["notes"] = text(*item.notes);
    j["analysis"] = toneAnalysisToJson(item.analysis);
    if (item.conversion) j["conversion"] = toneConversionToJson(*item.conversion);
    return j;
}

// An entry is refused only when it lacks a non-empty id, a non-empty storedFileName or an analysis
// object; everything else takes a default.
std::optional<ToneLibraryItem> toneItemFromJson(const ToneJson& j)
{
    const auto id = readText(j, "id");
    const auto stored = readText(j, "storedFileName");
    const ToneJson* analysis = objectMember(j, "analysis");
    if (!id || id->isEmpty() || !stored || stored->isEmpty() || !analysis) return std::nullopt;
    ToneLibraryItem item;
    item.id = *id;
    item.analysis = toneAnalysisFromJson(*analysis);
    // The kind is taken from the analysis, not from the item's own "kind" key.
    item.kind = item.analysis.kind;
    const auto original = readText(j, "originalFileName");
    // Fallback chain: a non-empty displayName, else originalFileName if it is a text, else the id.
    // For example "" with originalFileName "x.nam" gives "x.nam"; an originalFileName that is an
    // empty text gives an empty name.
    if (const auto display = readText(j, "displayName"); display && !display->isEmpty())
        item.displayName = *display;
    else
        item.displayName = original ? *original : *id;
    item.originalFileName = original.value_or(QString());
    item.sourcePath = readText(j, "sourcePath", QString());
    item.storedFileName = *stored;
    // A missing or non-integer sizeBytes falls back to the size recorded in the analysis.
    item.sizeBytes = strictInteger(member(j, "sizeBytes")).value_or(item.analysis.sizeBytes);
    item.importedAt = readTime(j, "importedAt");
    item.updatedAt = readTime(j, "updatedAt");
    item.analyzerVersion = readText(j, "analyzerVersion", QString());
    item.favorite = readTrue(j, "favorite");
    item.tags = readTextList(j, "tags");
    item.collections = readTextList(j, "collections");
    item.style = readText(j, "style");
    item.notes = readText(j, "notes");
    // A conversion object without usable fileName and sha256 leaves the item with no conversion.
    if (const ToneJson* c = objectMember(j, "conversion")) item.conversion = toneConversionFromJson(*c);
    // fileStatus is not stored, so every read item starts as ok.
    item.fileStatus = ToneItemFileStatus::ok;
    return item;
}

// Builds the whole document in memory first, so a ToneJsonWriteError from any item leaves nothing
// half written.
std::string encodeToneIndex(const std::vector<ToneLibraryItem>& items, ToneTime savedAt)
{
    ToneJson index = ToneJson::object();
    index["format"] = std::string(kToneIndexFormat);
    // decodeToneIndex checks only format, not this version number.
    index["version"] = kToneIndexVersion;
    index["savedAt"] = formatToneTime(savedAt);
    ToneJson list = ToneJson::array();
    for (const ToneLibraryItem& item : items) list.push_back(toneItemToJson(item));
    index["items"] = std::move(list);
    // One-space indent, non-ASCII written as raw UTF-8 rather than escaped, and the strict handler
    // makes nlohmann throw its own type_error on invalid UTF-8 in a string.
    return index.dump(1, ' ', false, ToneJson::error_handler_t::strict);
}

std::optional<ToneIndexDecoded> decodeToneIndex(std::string_view bytes)
{
    // The depth check runs before parsing, so absurdly nested input never reaches nlohmann's
    // recursive parser.
    if (!jsonNestingWithin(bytes, kMaxIndexDepth)) return std::nullopt;
    // nlohmann refuses ill-formed UTF-8 inside strings and any byte above 0x7F
    // outside them, so this is the strict decoding as well.
    const ToneJson root = ToneJson::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    const ToneJson* format = member(root, "format");
    // The format tag must match exactly; a missing or non-string tag also refuses the file.
    if (!format || !format->is_string() || format->get_ref<const std::string&>() != kToneIndexFormat)
        return std::nullopt;
    const ToneJson* items = member(root, "items");
    if (!items || !items->is_array()) return std::nullopt;
    ToneIndexDecoded out;
    for (const ToneJson& entry : *items) {
        std::optional<ToneLibraryItem> item;
        // Entries that are not objects count as skipped too, just like objects that
        // toneItemFromJson refuses.
        if (entry.is_object()) item = toneItemFromJson(entry);
        if (item) out.items.push_back(std::move(*item));
        else ++out.skipped;
    }
    return out;
}

}  // namespace quillo::app
