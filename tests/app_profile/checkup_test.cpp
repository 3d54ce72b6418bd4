// The check-up on the real engine library over the virtual interface
// (QUILLO_AUDIO_HOST=virtual): a fresh installation on the automatic device
// choice, a machine with no interface, saved devices that are gone, a saved
// input that is the system default with an unplugged output, an engine not
// prepared, only warnings, everything ready; a set list that gains a song; a
// language switch; a set-list query that fails. The page is grabbed.
#include "profile_test_support.h"

#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/profile/application/state/profile_notifiers.h"
#include "features/profile/application/state/quillo_checkup_report_model.h"
#include "features/profile/presentation/checkup_screen.h"
#include "features/profile/presentation/profile_screen.h"
#include "features/rig/audio_device_manager.h"
#include "features/song_library/application/active_show_id_notifier.h"
#include "l10n/quillo_locale_notifier.h"
#include "qt/screen_grab.h"
#include "shared/asset_bundle.h"

#include <QPushButton>
#include <QToolButton>

namespace quillo::app {
namespace {

using S = QuilloCheckupStatus;

std::shared_ptr<EngineApi> realEngine()
{
    static const auto api = EngineApi::open(QUILLO_REAL_ENGINE_PATH);
    return api;
}

class CheckupRig {
public:
    // `devices`: the virtual machine's QUILLO_VIRTUAL_DEVICES ("none": no interface).
    explicit CheckupRig(const char* devices = nullptr)
    {
        qputenv("QUILLO_AUDIO_HOST", "virtual");
        if (devices) qputenv("QUILLO_VIRTUAL_DEVICES", devices);
        else qunsetenv("QUILLO_VIRTUAL_DEVICES");
        bridge = QuilloEngineBridge::create(realEngine());
        qunsetenv("QUILLO_VIRTUAL_DEVICES");  // read when the engine is made
        bridge->prepare();
        // The built-in cabinet as the live screen leaves it: extracted.
        QuilloCabinetIrManager(*rig.preferences, assets, QuilloCabinetIrManager::toneLibrary(), cabinetFolder())
            .pathForId(QString::fromLatin1(QuilloCabinetIrManager::kDefaultId));
        activeShow = std::make_shared<ActiveShowIdNotifier>(*rig.preferences);
        backupStatus = std::make_shared<QuilloBackupStatus>([this] { return rig.service->lastBackupAt(); });
    }
    ~CheckupRig()
    {
        model.reset();
        if (bridge) bridge->dispose();
    }

    QString cabinetFolder() const { return rig.home.path() + QStringLiteral("/cabinet_irs"); }

    QuilloCheckupReportModel& makeModel(std::shared_ptr<SetlistRepository> setlists = {})
    {
        QuilloCheckupSources sources;
        sources.bridge = [this] { return bridge; };
        sources.preferences = rig.preferences.get();
        sources.assets = &assets;
        sources.cabinetFolder = cabinetFolder();
        sources.locale = &locale;
        sources.activeShow = activeShow;
        sources.setlists = setlists ? setlists : rig.setlists;
        sources.backupStatus = backupStatus;
        model = std::make_unique<QuilloCheckupReportModel>(std::move(sources));
        settle();
        return *model;
    }

    // Waits until the run in progress has ended.
    void settle()
    {
        EXPECT_TRUE(test::waitFor([&] { return !model->isRunning(); }));
        EXPECT_NE(model->state(), QuilloCheckupReportModel::State::loading);
    }

    std::vector<S> statuses() const
    {
        std::vector<S> out;
        for (const auto& item : model->report()->items) out.push_back(item.status);
        return out;
    }

    test::ProfileRig rig;
    AssetBundle assets{QString::fromUtf8(QUILLO_PROGRAM_DIR) + QStringLiteral("/data")};
    QuilloLocaleNotifier locale{*rig.preferences};
    std::shared_ptr<QuilloEngineBridge> bridge;
    std::shared_ptr<ActiveShowIdNotifier> activeShow;
    std::shared_ptr<QuilloBackupStatus> backupStatus;
    std::unique_ptr<QuilloCheckupReportModel> model;
};

QString grab(CheckupScreen& screen, const char* name)
{
    return test::grabPng(screen, QString::fromLatin1(name), QSize(420, 760));
}

// A fresh installation keeps the automatic device choice: it counts as
// present while the engine lists a default device (and while the audio runs on
// one); a machine with no interface, or saved devices that are gone, do not.
TEST(Checkup, TheAutomaticChoiceIsReadyWhenTheEngineHasADeviceForIt)
{
    const QString simulated = QStringLiteral("QUILLO Simulated Interface");
    const QString notFound = QStringLiteral("Interface de áudio não encontrada.");
    {
        CheckupRig c;
        QuilloAudioDeviceManager devices(*c.rig.preferences);
        ASSERT_TRUE(devices.selectedCaptureId().isEmpty());
        ASSERT_TRUE(devices.selectedRenderId().isEmpty());
        for (const bool playing : {false, true}) {
            SCOPED_TRACE(playing ? "audio running" : "engine prepared");
            if (playing) {
                ASSERT_TRUE(c.bridge->startAudio());
            }
            QuilloCheckupReportModel& model = c.makeModel();
            ASSERT_EQ(model.state(), QuilloCheckupReportModel::State::ready);
            const QuilloCheckupReport& report = *model.report();
            EXPECT_EQ(c.statuses(), (std::vector<S>{S::ok, S::ok, S::ok, S::ok, S::ok, S::ok, S::warning, S::warning}));
            EXPECT_EQ(report.overall(), S::warning);
            QStringList labels;
            for (const auto& item : report.items) labels << item.label;
            EXPECT_EQ(labels, (QStringList{"Interface de áudio conectada", "Entrada de áudio disponível",
                                           "Saída de áudio disponível", "Motor de áudio pronto", "Configuração de áudio",
                                           "IR de cabinet disponível", "Setlist completa", "Estado do backup"}));
            EXPECT_EQ(report.items[0].detail, std::nullopt);
            for (const auto& item : report.items) EXPECT_FALSE(item.fixable) << item.label.toStdString();
            EXPECT_EQ(report.notes, QStringList{"Não verificável nesta versão"});
            // Perfil's setup card names what the automatic choice uses.
            const auto names = savedDeviceNames(*c.bridge, devices);
            EXPECT_EQ(names.first, simulated);
            EXPECT_EQ(names.second, simulated);
        }
        CheckupScreen screen(*c.model, c.locale, [](const QString&) {});
        const QStringList texts = screen.visibleTexts();
        EXPECT_EQ(texts.at(1), QStringLiteral("ATENÇÃO"));
        EXPECT_EQ(texts.count(QStringLiteral("Resolver")), 0);
        EXPECT_FALSE(texts.contains(notFound));
        grab(screen, "checkup_fresh");
        c.bridge->stopAudio();

        // Saved devices that are gone stay missing, although the engine plays
        // the default in their place.
        devices.setSelectedCaptureId(QStringLiteral("hw:CARD=Gone,DEV=0"));
        devices.setSelectedRenderId(QStringLiteral("hw:CARD=Gone,DEV=0"));
        c.bridge->dispose();
        c.bridge = QuilloEngineBridge::create(realEngine());
        c.bridge->prepare();
        QuilloAudioDeviceManager(*c.rig.preferences).applyPersistedSelection(*c.bridge);
        ASSERT_TRUE(c.bridge->startAudio());
        c.makeModel();
        EXPECT_EQ(c.statuses(), (std::vector<S>{S::error, S::error, S::error, S::ok, S::ok, S::ok, S::warning, S::warning}));
        EXPECT_EQ(c.model->report()->items[0].detail, notFound);
        const auto gone = savedDeviceNames(*c.bridge, devices);
        EXPECT_EQ(gone.first, std::nullopt);
        EXPECT_EQ(gone.second, std::nullopt);
        c.bridge->stopAudio();
    }

    // No interface at all: the automatic choice has nothing to play on.
    CheckupRig c("none");
    ASSERT_TRUE(c.bridge->listCaptureDevices().isEmpty());
    QuilloCheckupReportModel& model = c.makeModel();
    ASSERT_EQ(model.state(), QuilloCheckupReportModel::State::ready);
    const QuilloCheckupReport& report = *model.report();
    EXPECT_EQ(c.statuses(), (std::vector<S>{S::error, S::error, S::error, S::ok, S::ok, S::ok, S::warning, S::warning}));
    EXPECT_EQ(report.overall(), S::error);
    EXPECT_EQ(report.items[0].detail, notFound);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(report.items[i].fixable, i < 3) << i;
    const auto names = savedDeviceNames(*c.bridge, QuilloAudioDeviceManager(*c.rig.preferences));
    EXPECT_EQ(names.first, std::nullopt);
    EXPECT_EQ(names.second, std::nullopt);

    QStringList routes;
    CheckupScreen screen(model, c.locale, [&](const QString& route) { routes << route; });
    const QStringList texts = screen.visibleTexts();
    EXPECT_EQ(texts.first(), QStringLiteral("CHECK-UP"));
    EXPECT_EQ(texts.at(1), QStringLiteral("PROBLEMA"));
    EXPECT_EQ(texts.count(QStringLiteral("Resolver")), 3);
    EXPECT_TRUE(texts.contains(notFound));
    EXPECT_EQ(texts.last(), QStringLiteral("Não verificável nesta versão"));
    grab(screen, "checkup_no_interface");
    screen.findChildren<QPushButton*>().first()->click();
    EXPECT_EQ(routes, QStringList{"/settings"});
}

TEST(Checkup, VerdictsFollowDevicesEngineSetlistAndBackup)
{
    CheckupRig c;
    const QString sentinel = c.bridge->windowsDefaultDeviceSentinel();
    ASSERT_EQ(sentinel, QStringLiteral("__QUILLO_WINDOWS_DEFAULT__"));
    const auto capture = c.bridge->listCaptureDevices();
    const auto render = c.bridge->listRenderDevices();
    ASSERT_FALSE(capture.isEmpty());
    ASSERT_FALSE(render.isEmpty());
    QuilloAudioDeviceManager devices(*c.rig.preferences);

    // Input saved as the system default, output saved for an interface that is unplugged.
    devices.setSelectedCaptureId(sentinel);
    devices.setSelectedRenderId(QStringLiteral("hw:CARD=Gone,DEV=0"));
    c.makeModel();
    EXPECT_EQ(c.statuses(), (std::vector<S>{S::error, S::ok, S::error, S::ok, S::ok, S::ok, S::warning, S::warning}));
    EXPECT_EQ(c.model->report()->items[0].detail, QStringLiteral("Interface de áudio não encontrada."));

    // Both listed, but an engine that was never prepared: only warnings.
    devices.setSelectedRenderId(render.first().id);
    c.bridge->dispose();
    c.bridge = QuilloEngineBridge::create(realEngine());
    c.makeModel();
    EXPECT_EQ(c.statuses(), (std::vector<S>{S::ok, S::ok, S::ok, S::warning, S::ok, S::ok, S::warning, S::warning}));
    EXPECT_EQ(c.model->report()->overall(), S::warning);
    CheckupScreen screen(*c.model, c.locale, [](const QString&) {});
    EXPECT_EQ(screen.visibleTexts().at(1), QStringLiteral("ATENÇÃO"));
    EXPECT_EQ(screen.visibleTexts().count(QStringLiteral("Resolver")), 0);

    // An active show with an empty set list stays a warning; one song and a refresh make it ok.
    c.bridge->prepare();
    const Show show = test::await(c.rig.shows->createShow(QStringLiteral("Sexta")));
    c.activeShow->select(show.id);
    c.settle();
    EXPECT_EQ(c.statuses()[3], S::ok) << "the engine's state is read at each run";
    EXPECT_EQ(c.statuses()[6], S::warning);
    const LibraryTrack track = c.rig.import(c.rig.audioSource(QStringLiteral("a.wav")));
    test::await(c.rig.setlists->addTrackToShow(show.id, track.id));
    {
        bool emptied = false;
        QObject watch;
        QObject::connect(c.model.get(), &QuilloCheckupReportModel::changed, &watch,
                         [&] { emptied |= !c.model->report().has_value(); });
        c.model->refresh();
        c.settle();
        EXPECT_FALSE(emptied) << "a refresh keeps the report on screen until the new one";
    }
    c.settle();
    EXPECT_EQ(c.statuses()[6], S::ok);

    // A backup, however old, makes the last item ok: everything is ready.
    c.rig.preferences->setString(QuilloBackupService::kLastBackupKey, QStringLiteral("2020-01-01T00:00:00.000"));
    bool loadingShown = false;
    QObject watch;
    QObject::connect(c.model.get(), &QuilloCheckupReportModel::changed, &watch,
                     [&] { loadingShown |= c.model->state() == QuilloCheckupReportModel::State::loading; });
    c.backupStatus->invalidate();
    EXPECT_TRUE(loadingShown) << "a changed input shows the loading state";
    c.settle();
    EXPECT_EQ(c.statuses(), std::vector<S>(8, S::ok));
    EXPECT_EQ(screen.visibleTexts().at(1), QStringLiteral("SISTEMA PRONTO"));
    grab(screen, "checkup_ready");

    // A language switch runs it again and relabels every row.
    c.locale.setLocale(QuilloLocale::en);
    c.settle();
    EXPECT_EQ(c.model->report()->items[0].label, QStringLiteral("Audio interface connected"));
    const QStringList english = screen.visibleTexts();
    EXPECT_EQ(english.first(), QStringLiteral("CHECK-UP"));
    EXPECT_EQ(english.at(1), QStringLiteral("SYSTEM READY"));
    EXPECT_TRUE(english.contains(QStringLiteral("Backup status")));
    EXPECT_FALSE(english.contains(QStringLiteral("Estado do backup")));
    EXPECT_EQ(english.last(), QStringLiteral("Not checkable in this version"));
}

TEST(Checkup, AFailingSetlistQueryShowsProblemAlone)
{
    CheckupRig c;
    // A library whose file cannot be opened: its folder is a file.
    test::writeAll(c.rig.home.path() + QStringLiteral("/not_a_folder"), "x");
    auto broken = std::make_shared<SongLibraryDatabase>(
        SongLibraryDatabase::Options{c.rig.home.path() + QStringLiteral("/not_a_folder/quillo_music.sqlite"), {}});
    c.activeShow->select(1);
    QuilloCheckupReportModel& model = c.makeModel(std::make_shared<SetlistRepository>(broken));
    EXPECT_EQ(model.state(), QuilloCheckupReportModel::State::failed);
    EXPECT_FALSE(model.report().has_value()) << "no partial report";
    CheckupScreen screen(model, c.locale, [](const QString&) {});
    EXPECT_EQ(screen.visibleTexts(), (QStringList{"CHECK-UP", "PROBLEMA"}));
}

}  // namespace
}  // namespace quillo::app
