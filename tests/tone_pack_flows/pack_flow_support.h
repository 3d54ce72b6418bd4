#pragma once
// What the flow tests share: packs made in memory (one impulse response, one
// preset), dialogs answered by the test, and a guitarist whose library and
// presets are the program's own (under the test's private HOME), emptied
// before each test.
#include "qt/screen_grab.h"
#include "wav_bytes.h"

#include "design_system/snack_bar.h"
#include "features/presets/preset_stores.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "features/tone_pack/application/quillo_pack_steps.h"
#include "features/tone_pack/infrastructure/quillo_pack_codec.h"
#include "features/tone_pack/presentation/quillo_pack_flows.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QLabel>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace quillo::app::test {

using quillo::test::grabPng;

struct PackSpec {
    QString packId = QStringLiteral("pack-ana-01");
    QString title = QStringLiteral("Sons da Ana");
    QString creator = QStringLiteral("Ana");
    QString presetName = QStringLiteral("Pente Limpo");
    QString irName = QStringLiteral("Pente");
    QString credit = QStringLiteral("Gravado por Ana");
    QuilloPackPlatform platform = QuilloPackPlatform::windows;
    double presetLevelDb = 0.0;
    std::optional<double> baseFactoryLevelDb;  // with "clean" as the base preset
    std::vector<double> ir = {0.5, 0.0, 0.25};
    std::function<void(QuilloPresetValues&)> shape;  // more changes to the preset's values
};

// The impulse response as the pack carries it: 16-bit PCM at 48 kHz.
inline QByteArray irWav(const PackSpec& spec) { return plainWav(spec.ir, 1, 48000, 16); }

inline QByteArray makePack(const PackSpec& spec)
{
    const QByteArray wav = irWav(spec);
    const QString digest = quilloPackSha256(wav);
    QuilloPackContent content;
    QuilloPackManifest& m = content.manifest;
    m.packId = spec.packId;
    m.kind = QStringLiteral("preset");
    m.title = spec.title;
    m.displayName = spec.creator;
    m.createdAt = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    m.version = QStringLiteral("2.4.0");
    m.platform = spec.platform;
    QuilloPackResource resource;
    resource.sha256 = digest;
    resource.type = QuilloPackResourceType::ir;
    resource.displayName = spec.irName;
    resource.included = true;
    resource.bytes = wav.size();
    resource.rights.license = QuilloPackLicense::own;
    resource.rights.credit = spec.credit;
    m.resources.push_back(resource);
    QuilloPresetValues values(QStringLiteral("clean"));
    values.cabinetIrId = QStringLiteral("lib:") + digest;
    values.cabinetOn = true;
    values.presetLevelMatchingDb = spec.presetLevelDb;
    if (spec.shape) spec.shape(values);
    const QString file = QStringLiteral("presets/p1.json");
    content.presets[file] = QuilloUserPreset{QStringLiteral("1"), spec.presetName, values, values.cabinetIrId}.toJson();
    QuilloPackCalibration calibration;
    calibration.platform = spec.platform;
    calibration.basePresetId = QStringLiteral("clean");
    calibration.baseFactoryLevelDb = spec.baseFactoryLevelDb;
    m.presets.push_back({file, spec.presetName, {digest}, calibration});
    content.files[digest] = wav;
    return quilloPackEncode(content);
}

inline QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// Dialog answers given by the test; each dialog it is asked for is counted.
class ScriptedDialogs : public QuilloPackDialogs {
public:
    std::optional<QString> openAnswer;
    std::optional<QString> saveAnswer;
    QString proposedName;
    QuilloPreviewAnswer previewAnswer = QuilloPreviewAnswer::import;
    QuilloResultAnswer resultAnswer = QuilloResultAnswer::ok;
    // Runs while the dialog is up, given the dialog, before it answers.
    std::function<void(QuilloPackPreviewDialog&)> onPreview;
    std::function<void(QuilloPackResultDialog&)> onResult;
    std::function<void(QuilloPackExportDialog&)> onExport;  // must click a button
    std::function<void(QuilloImportedPacksDialog&)> onImportedList;
    QStringList previewLines, resultLines;
    int previews = 0, results = 0, exports = 0;

    std::optional<QString> openPackFile(QWidget*) override { return openAnswer; }
    std::optional<QString> savePackFile(QWidget*, const QString& fileName) override
    {
        proposedName = fileName;
        return saveAnswer;
    }
    QuilloPreviewAnswer preview(QWidget*, const QuilloPackImportPlan& plan) override
    {
        ++previews;
        QuilloPackPreviewDialog dialog(plan);
        previewLines = dialog.lines();
        if (onPreview) onPreview(dialog);
        return previewAnswer;
    }
    QuilloResultAnswer result(QWidget*, const QuilloPackImportPlan& plan) override
    {
        ++results;
        QuilloPackResultDialog dialog(plan);
        resultLines = dialog.lines();
        if (onResult) onResult(dialog);
        return resultAnswer;
    }
    std::optional<QuilloExportChoice> exportChoice(QWidget*, const QuilloUserPreset& preset,
                                                   const std::vector<QuilloPackLibraryFile>& files) override
    {
        ++exports;
        QuilloPackExportDialog dialog(preset, files);
        if (onExport) onExport(dialog);
        return dialog.choice();
    }
    void importedPacks(QuilloImportedPacksDialog& dialog) override
    {
        if (onImportedList) onImportedList(dialog);
    }
};

// The program's own library root and presets, empty at the start of each test;
// the scripted dialogs in place; a shown page that runs the flows.
class PackFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(root()).removeRecursively();
        QuilloUserPresetStore store(PreferencesStore::shared());
        for (const QuilloUserPreset& p : store.loadAll()) store.remove(p.id);
        QuilloPackDialogs::setCurrent(&dialogs);
        page = std::make_unique<QWidget>();
        page->resize(400, 300);
        page->show();
    }
    void TearDown() override
    {
        QuilloPackDialogs::setCurrent(nullptr);
        page.reset();
        SnackBar::shared().dismiss();
    }

    static QString root() { return ToneLibraryLocation::defaultRoot(); }
    static QList<QuilloUserPreset> userPresets() { return QuilloUserPresetStore(PreferencesStore::shared()).loadAll(); }
    static std::vector<QuilloPackImportRecord> records() { return QuilloPackArchive(root()).records(); }
    // The flows closed their port: the library opens again.
    static bool libraryOpensAgain()
    {
        try {
            auto library = quilloPackOpenStep();
            library->close();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    QTemporaryDir files;
    ScriptedDialogs dialogs;
    std::unique_ptr<QWidget> page;
};

}  // namespace quillo::app::test
