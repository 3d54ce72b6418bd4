// The incoming pack gate over a real router: with a fake hook, a pack that
// arrives on the live screen gets one notice however many ticks pass, "VER"
// goes to the profile and opens one preview there; a second pack that arrives
// during that preview opens after it. With the platform's own hook it takes
// the packs handed over from the desktop in turn, keeps one handed over while
// the window is hidden until it shows, and with none it asks once, logs "null"
// and stays idle.
#include "qt/debug_lines.h"
#include "qt/wait_until.h"

#include "core/app_router.h"
#include "design_system/snack_bar.h"
#include "features/tone_pack/presentation/quillo_incoming_pack_gate.h"

#include <gtest/gtest.h>

#include <deque>

namespace quillo::app {
namespace {

using quillo::test::waitUntil;

struct GateRig {
    AppRouter router;
    std::deque<QString> handedOver;  // what the fake hook gives, one per call
    QStringList opened;
    std::function<void(const QString&)> duringImport;
    std::unique_ptr<QuilloIncomingPackGate> gate;

    GateRig()
    {
        for (const char* path : {"/live", "/profile", "/studio", "/settings", "/credits"})
            router.addRoute(QString::fromLatin1(path), [](const QVariant&) { return new QWidget; });
        router.go(QStringLiteral("/live"));
        QuilloIncomingPackGate::Options options;
        options.tickMs = 20;
        options.hook = [this]() -> std::optional<QString> {
            if (handedOver.empty()) return std::nullopt;
            QString path = handedOver.front();
            handedOver.pop_front();
            return path;
        };
        options.openImport = [this](QWidget* context, const QString& path) {
            EXPECT_EQ(context, router.view());
            opened << path;
            if (duringImport) duringImport(path);
            return false;
        };
        gate = std::make_unique<QuilloIncomingPackGate>(router, router.view(), std::move(options));
        gate->resize(800, 600);
        gate->show();
    }
};

TEST(IncomingPackGate, OnTheLiveScreenOneNoticeThenVerOpensThePreviewOnTheProfile)
{
    quillo::test::DebugLines log;
    GateRig rig;
    int notices = 0;
    QObject counter;
    QObject::connect(&SnackBar::shared(), &SnackBar::shown, &counter, [&] { ++notices; });
    ASSERT_TRUE(waitUntil([&] { return log.lines().contains(QStringLiteral("QUILLO PACK: recebido=null")); }, 5000));

    rig.handedOver.push_back(QStringLiteral("/tmp/ana.quillo"));
    QuilloIncomingPackSignal::shared().raise();
    const int start = rig.gate->ticks();
    ASSERT_TRUE(waitUntil([&] { return rig.gate->ticks() >= start + 3; }, 10000));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(SnackBar::shared().current(), QString::fromUtf8(QuilloIncomingPackGate::kLiveNotice));
    EXPECT_EQ(SnackBar::shared().currentDurationMs(), 60'000);
    EXPECT_EQ(SnackBar::shared().currentAction(), QStringLiteral("VER"));
    EXPECT_TRUE(SnackBar::shared().currentHasCloseButton());
    EXPECT_TRUE(rig.opened.isEmpty());
    EXPECT_EQ(log.lines().count(QStringLiteral("QUILLO PACK: aviso na tela LIVE")), 1);

    // A second pack arrives while the first preview is open: it waits for it to end.
    rig.duringImport = [&](const QString& path) {
        if (path != QStringLiteral("/tmp/ana.quillo")) return;
        rig.handedOver.push_back(QStringLiteral("/tmp/bia.quillo"));
        QuilloIncomingPackSignal::shared().raise();
        EXPECT_TRUE(rig.gate->running());
    };
    ASSERT_TRUE(SnackBar::shared().triggerAction());
    EXPECT_EQ(rig.router.location(), QStringLiteral("/profile"));
    ASSERT_TRUE(waitUntil([&] { return rig.opened.size() == 2; }, 10000));
    EXPECT_EQ(rig.opened, (QStringList{QStringLiteral("/tmp/ana.quillo"), QStringLiteral("/tmp/bia.quillo")}));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("QUILLO PACK: abrindo prévia de /tmp/ana.quillo")));
    // Nothing left pending: the timer stops by itself.
    ASSERT_TRUE(waitUntil([&] { return !rig.gate->timerActive(); }, 10000));
    EXPECT_FALSE(rig.gate->running());
    EXPECT_EQ(rig.opened.size(), 2);
}

TEST(IncomingPackGate, OnASafeScreenThePreviewOpensAtOnceAndNowhereElse)
{
    GateRig rig;
    rig.router.go(QStringLiteral("/credits"));  // neither live nor safe: it waits
    rig.handedOver.push_back(QStringLiteral("/tmp/x.quillo"));
    QuilloIncomingPackSignal::shared().raise();
    const int start = rig.gate->ticks();
    ASSERT_TRUE(waitUntil([&] { return rig.gate->ticks() >= start + 2; }, 10000));
    EXPECT_TRUE(rig.opened.isEmpty());
    EXPECT_TRUE(SnackBar::shared().current().isEmpty());
    rig.router.go(QStringLiteral("/settings"));
    ASSERT_TRUE(waitUntil([&] { return rig.opened.size() == 1; }, 10000));
}

// A gate on the platform's own hook over a router on the settings; the previews it opened, in order.
struct DesktopGateRig {
    AppRouter router;
    QStringList opened;
    std::unique_ptr<QuilloIncomingPackGate> gate;

    DesktopGateRig()
    {
        for (const char* path : {"/live", "/settings"})
            router.addRoute(QString::fromLatin1(path), [](const QVariant&) { return new QWidget; });
        router.go(QStringLiteral("/settings"));
    }
    QuilloIncomingPackGate& makeGate()
    {
        QuilloIncomingPackGate::Options options;
        options.tickMs = 20;
        options.openImport = [this](QWidget*, const QString& path) {
            opened << path;
            return false;
        };
        gate = std::make_unique<QuilloIncomingPackGate>(router, router.view(), std::move(options));
        return *gate;
    }
};

// The platform's own hook: packs handed over from the desktop, oldest first;
// one handed over before the window shows is taken at the first look.
TEST(IncomingPackGate, PacksHandedOverFromTheDesktopReachTheGateInTurn)
{
    DesktopGateRig rig;
    quilloHandIncomingPack(QStringLiteral("/tmp/antes.quillo"));
    rig.makeGate().show();
    ASSERT_TRUE(waitUntil([&] { return rig.opened.size() == 1; }, 10000));
    quilloHandIncomingPack(QStringLiteral("/tmp/ana.quillo"));
    quilloHandIncomingPack(QStringLiteral("/tmp/bia.quillo"));
    ASSERT_TRUE(waitUntil([&] { return rig.opened.size() == 3; }, 10000));
    EXPECT_EQ(rig.opened, (QStringList{QStringLiteral("/tmp/antes.quillo"), QStringLiteral("/tmp/ana.quillo"),
                                       QStringLiteral("/tmp/bia.quillo")}));
    EXPECT_FALSE(quilloTakeIncomingPack().has_value());
}

// A pack handed over while the window is hidden (a second start hands it to a
// copy whose window is not shown): it stays in the inbox, not taken and
// dropped, and the preview opens once the window shows.
TEST(IncomingPackGate, APackHandedOverWhileTheWindowIsHiddenIsOfferedOnceItShows)
{
    quillo::test::DebugLines log;
    DesktopGateRig rig;
    QuilloIncomingPackGate& gate = rig.makeGate();
    gate.show();
    ASSERT_TRUE(waitUntil([&] { return log.lines().contains(QStringLiteral("QUILLO PACK: recebido=null")); }, 5000));

    gate.hide();
    quilloHandIncomingPack(QStringLiteral("/tmp/oculto.quillo"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.opened.isEmpty());
    EXPECT_FALSE(gate.pending().has_value());
    EXPECT_FALSE(log.lines().contains(QStringLiteral("QUILLO PACK: recebido=/tmp/oculto.quillo")))
        << "nothing is taken while no window can offer it";

    gate.show();
    ASSERT_TRUE(waitUntil([&] { return rig.opened.size() == 1; }, 10000));
    EXPECT_EQ(rig.opened, QStringList{QStringLiteral("/tmp/oculto.quillo")});
    EXPECT_EQ(log.lines().count(QStringLiteral("QUILLO PACK: recebido=/tmp/oculto.quillo")), 1);
    EXPECT_FALSE(quilloTakeIncomingPack().has_value());
}

TEST(IncomingPackGate, WithNothingHandedOverTheGateAsksOnceAndStaysIdle)
{
    quillo::test::DebugLines log;
    AppRouter router;
    router.addRoute(QStringLiteral("/live"), [](const QVariant&) { return new QWidget; });
    router.go(QStringLiteral("/live"));
    QuilloIncomingPackGate gate(router, router.view());
    gate.show();
    ASSERT_TRUE(waitUntil([&] { return log.lines().contains(QStringLiteral("QUILLO PACK: recebido=null")); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.lines().filter(QStringLiteral("QUILLO PACK:")), QStringList{QStringLiteral("QUILLO PACK: recebido=null")});
    EXPECT_FALSE(gate.timerActive());
    EXPECT_FALSE(gate.pending().has_value());
}

}  // namespace
}  // namespace quillo::app
