#include "features/stage_pro/stage_pro_store.h"

#include "engine_bridge/engine_bridge.h"

#include <stdexcept>
#include <string>

namespace quillo::app {
namespace {

using Json = nlohmann::ordered_json;

// Device names that older versions stored for an interface chosen by hand.
const QString kLegacySuffix = QStringLiteral(" (selecionado explicitamente)");

void checkWritten(bool written, const QString& key)
{
    if (!written) throw std::runtime_error("as preferências não foram gravadas (" + key.toStdString() + ")");
}

std::optional<StageProConfig> decode(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const Json parsed = Json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    try {
        return StageProConfig::fromJson(parsed);
    } catch (const StageProConfigError&) {
        return std::nullopt;
    }
}

}  // namespace

QString QuilloStageProStore::_key(const QString& deviceName)
{
    return QStringLiteral("quillo_stage_pro_v1::") + deviceName;
}

std::optional<StageProConfig> QuilloStageProStore::load(const QString& deviceName, PreferencesStore& preferences)
{
    const QString key = _key(deviceName);
    // A plain key holding something other than text is unreadable, not empty:
    // it reads as nothing stored, and no older routing is moved over it.
    if (preferences.contains(key)) {
        const auto text = preferences.getString(key);
        return text ? decode(*text) : std::nullopt;
    }
    const QString legacyKey = key + kLegacySuffix;
    const auto legacy = preferences.getString(legacyKey);
    if (!legacy) return std::nullopt;
    // Moved before it is read, so an unreadable one moves too; the old key goes
    // only once the new one is on disk.
    checkWritten(preferences.setString(key, *legacy), key);
    checkWritten(preferences.remove(legacyKey), legacyKey);
    return decode(*legacy);
}

void QuilloStageProStore::save(const QString& deviceName, const StageProConfig& config, PreferencesStore& preferences)
{
    const QString key = _key(deviceName);
    checkWritten(preferences.setString(key, QString::fromStdString(config.toJson().dump())), key);
}

bool QuilloStageProStore::applySavedAfterStart(QuilloEngineBridge& bridge, PreferencesStore& preferences)
{
    const auto info = bridge.stageInfo();
    if (!info) return false;
    const auto config = load(info->outputName, preferences);
    if (!config || !config->enabled) return true;
    const QString name = QLatin1Char('"') + info->outputName + QLatin1Char('"');
    if (!config->fitsOutputs(info->outputChannels)) {
        bridge.logNote(QStringLiteral("STAGE_PRO salvo para ") + name + QStringLiteral(" nao cabe em ") +
                       QString::number(info->outputChannels) + QStringLiteral(" saidas: mantido desligado"));
        return true;
    }
    const auto warnings = config->problemsFor(info->inputChannels, info->outputChannels);
    bridge.setStageConfig(config->toFloats());
    bridge.logNote(QStringLiteral("STAGE_PRO aplicado de ") + name + QStringLiteral(" (") +
                   QString::number(config->outputs.size()) + QStringLiteral(" saidas") +
                   (warnings.isEmpty() ? QString() : QStringLiteral(", avisos: ") + QString::number(warnings.size())) +
                   QStringLiteral(")"));
    return true;
}

}  // namespace quillo::app
