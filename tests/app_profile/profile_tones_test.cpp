// The profile's tones: the quick-access cards and the favourite and recent
// chips over their own presets and favourites, the all-tones page's stars
// (a star toggled twice leaves the set as it was), and "Último Preset" opening
// the block editor on the newest user preset with the real engine library,
// where a knob turned changes the sound measured at the output.
#include "profile_test_support.h"
#include "fake_engine/real_engine_rig.h"

#include "core/live_editor_pages.h"
#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/presets/factory_presets.h"
#include "features/profile/application/state/profile_notifiers.h"
#include "features/profile/presentation/all_tones_screen.h"
#include "features/profile/presentation/profile_shows_controller.h"
#include "features/profile/presentation/profile_tones.h"
#include "features/setup_editor/live_setup_screen.h"
#include "l10n/quillo_locale_notifier.h"
#include "qt/screen_grab.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <numbers>

namespace quillo::app {
namespace {

// A user preset whose values start from the "clean" values, with the optional last field empty.
QuilloUserPreset preset(const QString& id, const QString& name)
{
    QuilloUserPreset p{id, name, QuilloPresetValues(QStringLiteral("clean")), std::nullopt};
    return p;
}

// Ids rise with i from 1700000000000001, so the last preset in the list has the largest id and
// sorts as the newest.
QList<QuilloUserPreset> presetsNamed(int count)
{
    QList<QuilloUserPreset> list;
    for (int i = 1; i <= count; ++i) list << preset(QString::number(1700000000000000LL + i), QStringLiteral("Timbre %1").arg(i));
    return list;
}

// The rig writes the favourites as a compact JSON array before the notifier exists, so its first
// read sees them. The presets come from a lambda over a fixed list. The shows controller gets a
// constant empty list and a next-show value that the test delivers by hand.
struct TonesRig {
    explicit TonesRig(QList<QuilloUserPreset> presets, QStringList favourites)
    {
        rig.preferences->setString(QuilloFavoritePresetStore::kKey,
                                   QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(favourites)).toJson(QJsonDocument::Compact)));
        sorted = std::make_shared<QuilloMyPresetsSorted>([presets] { return presets; });
        favorites = std::make_shared<QuilloFavoritesNotifier>(std::make_shared<QuilloFavoritePresetStore>(*rig.preferences));
        QCoreApplication::processEvents();  // the favourites are read once the loop turns
        // The next-show value starts with nothing delivered, which the last-setlist card shows as
        // loading.
        nextShow = std::make_shared<LiveValue<std::optional<Show>>>();
        ProfileShowsSources showSources;
        showSources.shows = std::make_shared<LiveValue<QList<Show>>>(LiveValue<QList<Show>>::constant({}));
        showSources.nextShow = nextShow;
        showSources.locale = &locale;
        shows = std::make_unique<ProfileShowsController>(std::move(showSources));
        ProfileTonesSources sources;
        sources.shows = shows.get();
        sources.presets = sorted;
        sources.favorites = favorites;
        sources.locale = &locale;
        controller = std::make_unique<ProfileTonesController>(std::move(sources));
    }

    // `rig` is declared before `locale`, so the preferences exist when the locale notifier is
    // built from them.
    test::ProfileRig rig;
    QuilloLocaleNotifier locale{*rig.preferences};
    std::shared_ptr<QuilloMyPresetsSorted> sorted;
    std::shared_ptr<QuilloFavoritesNotifier> favorites;
    std::shared_ptr<LiveValue<std::optional<Show>>> nextShow;
    std::unique_ptr<ProfileShowsController> shows;
    std::unique_ptr<ProfileTonesController> controller;
};

TEST(ProfileTones, QuickCardsAndChips)
{
    // Factory ids map to display labels. An id that is not a factory preset is returned as it
    // stands.
    const QString clean = quilloFactoryPresetLabel(QStringLiteral("clean"));
    EXPECT_TRUE(clean.endsWith(QStringLiteral(" PALCO"))) << clean.toStdString();
    EXPECT_EQ(quilloFactoryPresetLabel(QStringLiteral("solo")), QStringLiteral("SOLO BOOST"));
    EXPECT_EQ(quilloFactoryPresetLabel(QStringLiteral("acoustic")), QStringLiteral("WORSHIP AMBIENTE"));
    EXPECT_EQ(quilloFactoryPresetLabel(QStringLiteral("xyz")), QStringLiteral("xyz"));

    const QList<QuilloUserPreset> five = presetsNamed(5);
    // Card 1 shows the newest preset's name. Card 2 shows the number of favourites as text, or
    // "Nenhum ainda". Recent chips are the four newest presets, newest first. Favourite chips keep
    // the stored order: a factory id shows its label, an id that matches no preset shows the raw
    // id, and a user id shows the preset's name.
    const struct Case {
        const char* name;
        QList<QuilloUserPreset> presets;
        QStringList favourites;
        QString lastPreset;
        bool presetTappable;
        QString favouritesValue;
        QStringList favouriteChips;
        QStringList recentChips;
    } cases[] = {
        {"nothing yet", {}, {}, "Nenhum preset usado ainda", false, "Nenhum ainda", {}, {}},
        {"five presets: the four newest", five, {}, "Timbre 5", true, "Nenhum ainda", {},
         {"Timbre 5", "Timbre 4", "Timbre 3", "Timbre 2"}},
        {"a factory, a deleted and a user favourite, in the order added", five,
         {"clean", "1600000000000000", five.at(2).id}, "Timbre 5", true, "3",
         {clean, "1600000000000000", "Timbre 3"}, {"Timbre 5", "Timbre 4", "Timbre 3", "Timbre 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case, so each case starts from its own presets and favourites.
        TonesRig r(c.presets, c.favourites);
        const QList<QuickCard> cards = r.controller->quickCards();
        ASSERT_EQ(cards.size(), 4);
        EXPECT_EQ(cards[1].title, QStringLiteral("Último Preset"));
        EXPECT_EQ(cards[1].value, c.lastPreset);
        EXPECT_EQ(cards[1].tappable, c.presetTappable);
        EXPECT_EQ(cards[2].value, c.favouritesValue);
        EXPECT_EQ(r.controller->favoriteChips(), c.favouriteChips);
        EXPECT_EQ(r.controller->recentChips(), c.recentChips);

        // The drawn section: the chips, or the empty texts.
        MyTonesSection section(*r.controller, {});
        QStringList texts;
        for (auto* label : section.findChildren<QLabel*>()) texts << label->text();
        for (const QString& chip : c.favouriteChips + c.recentChips) EXPECT_TRUE(texts.contains(chip)) << chip.toStdString();
        EXPECT_EQ(texts.contains(QStringLiteral("Nenhum favorito ainda")), c.favouriteChips.isEmpty());
        EXPECT_EQ(texts.contains(QStringLiteral("Nenhum preset usado ainda")), c.recentChips.isEmpty());

        // The last preset's action opens the newest preset, or is dimmed and inert.
        std::optional<QString> opened;
        ProfileTonesActions actions;
        actions.openPreset = [&](const QuilloUserPreset& p) { opened = p.id; };
        // The grid's card-1 action is enabled exactly when the card is tappable.
        QuickAccessGrid grid(*r.controller, actions);
        EXPECT_EQ(grid.cardActions().at(1)->isEnabled(), c.presetTappable);
        // tapCard(1) hands openPreset the newest preset, which is `presets.back()` because
        // presetsNamed gives the last preset the largest id.
        r.controller->tapCard(1, actions);
        EXPECT_EQ(opened, c.presetTappable ? std::optional<QString>(c.presets.back().id) : std::nullopt);
    }
}

// Card 0 shows "…" and ignores taps until the next show arrives. Delivering no show gives "Nenhum
// ainda" and still no tap. Delivering a show gives its name, and the tap calls openNextShow once.
TEST(ProfileTones, TheLastSetlistCardWaitsForTheNextShow)
{
    TonesRig r({}, {});
    int opened = 0;
    ProfileTonesActions actions;
    actions.openNextShow = [&] { ++opened; };
    EXPECT_EQ(r.controller->quickCards().at(0).value, QStringLiteral("…"));
    r.controller->tapCard(0, actions);
    EXPECT_EQ(opened, 0) << "no tap while loading";

    r.nextShow->deliver(std::nullopt);
    EXPECT_EQ(r.controller->quickCards().at(0).value, QStringLiteral("Nenhum ainda"));
    r.controller->tapCard(0, actions);
    EXPECT_EQ(opened, 0);

    Show show;
    show.id = 7;
    show.name = QStringLiteral("Festa Junina");
    r.nextShow->deliver(show);
    EXPECT_EQ(r.controller->quickCards().at(0).value, QStringLiteral("Festa Junina"));
    r.controller->tapCard(0, actions);
    EXPECT_EQ(opened, 1);
}

TEST(ProfileTones, AStarToggledTwiceLeavesTheFavouritesAsTheyWere)
{
    const QList<QuilloUserPreset> presets = presetsNamed(2);
    // This test works on the shared preferences store rather than on a rig's own file.
    QuilloUserPresetStore store(PreferencesStore::shared());
    for (const QuilloUserPreset& p : presets) store.save(p.name, p.values);
    // The first preset loaded back from the store supplies a real user id for a star that is off.
    const QString userId = QuilloUserPresetStore(PreferencesStore::shared()).loadAll().front().id;
    auto favorites = std::make_shared<QuilloFavoritesNotifier>(std::make_shared<QuilloFavoritePresetStore>(PreferencesStore::shared()));
    QCoreApplication::processEvents();
    // The favourites become ["rock", "solo"] in that order.
    favorites->toggle(QStringLiteral("rock"));
    favorites->toggle(QStringLiteral("solo"));

    AllTonesScreen page(PreferencesStore::shared(), favorites);
    page.resize(420, 760);
    page.show();
    // Rows list the factory presets in their order and then the user presets, 10 in all here. Only
    // user rows carry an export button.
    QList<ToneRow*> rows = page.toneRows();
    ASSERT_EQ(rows.size(), 10);
    for (std::size_t i = 0; i < quilloFactoryPresets().size(); ++i) {
        EXPECT_EQ(rows.at(static_cast<qsizetype>(i))->presetId(), quilloFactoryPresets()[i]->id());
        EXPECT_EQ(rows.at(static_cast<qsizetype>(i))->exportButton(), nullptr) << "factory presets are not exported";
    }
    EXPECT_EQ(rows.at(6)->label(), QStringLiteral("SOLO BOOST"));
    EXPECT_NE(page.exportButton(userId), nullptr);
    EXPECT_TRUE(page.toneRow(QStringLiteral("solo"))->favorite());

    // Two clicks return the star to its old state. If the id was a favourite, it is removed and
    // then added back at the end, so "rock" moves behind "solo". An id that was not a favourite is
    // added and then removed, leaving the order untouched.
    const struct {
        QString id;
        QStringList after;  // a removed id comes back at the end
    } cases[] = {
        {QStringLiteral("clean"), {QStringLiteral("rock"), QStringLiteral("solo")}},
        {QStringLiteral("rock"), {QStringLiteral("solo"), QStringLiteral("rock")}},
        {userId, {QStringLiteral("solo"), QStringLiteral("rock")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const bool was = favorites->contains(c.id);
        ToneRow* row = page.toneRow(c.id);
        row->starButton()->click();
        EXPECT_NE(row->favorite(), was) << "the star shows its new state at once";
        row->starButton()->click();
        EXPECT_EQ(row->favorite(), was);
        EXPECT_EQ(favorites->ids(), c.after);
        // A store reading the preferences anew returns the notifier's list, so every click was
        // written through.
        EXPECT_EQ(QuilloFavoritePresetStore(PreferencesStore::shared()).loadAll(), c.after);
    }

    // The look: one favourite among them, a user preset under the pointer.
    page.toneRow(QStringLiteral("clean"))->starButton()->click();
    page.toneRow(userId)->setHovered(true);
    ASSERT_TRUE(test::waitFor([&] { return page.toneRow(userId)->glow() == 1.0; }, 10));
    test::grabPng(page, QStringLiteral("all_tones"), QSize(420, 760));
}

// With the real engine library on the virtual interface, run block by block.
TEST(ProfileTonesRealEngine, LastPresetOpensTheEditorWhereAKnobReachesTheEngine)
{
    // The variable is set before the engine rig is built, so the virtual audio host is chosen.
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    test::RealEngineRig engine(QUILLO_REAL_ENGINE_PATH);
    std::shared_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(engine.api);
    bridge->prepare();

    // Two presets; the newer has only its EQ in the way.
    QuilloUserPresetStore store(PreferencesStore::shared());
    store.save(QStringLiteral("Antigo"), QuilloPresetValues(QStringLiteral("rock")));
    QuilloPresetValues plain(QStringLiteral("clean"));
    plain.noiseGateOn = plain.compressorOn = plain.overdriveOn = plain.amplifierOn = plain.cabinetOn = false;
    plain.delayOn = plain.chorusOn = plain.reverbOn = false;
    // Waiting keeps the second preset's id above the first, so "Louvor Limpo" sorts as the newest.
    QTest::qWait(2);  // ids are creation times in microseconds
    const QuilloUserPreset newest = store.save(QStringLiteral("Louvor Limpo"), plain);

    // The lambda loads from the shared preferences, so it sees both presets saved above.
    auto sorted = std::make_shared<QuilloMyPresetsSorted>([] { return QuilloUserPresetStore(PreferencesStore::shared()).loadAll(); });
    QuilloLocaleNotifier locale(PreferencesStore::shared());
    ProfileTonesSources sources;
    sources.presets = sorted;
    sources.locale = &locale;
    ProfileTonesController controller(std::move(sources));
    std::unique_ptr<QWidget> page;
    ProfileTonesActions actions;
    // The editor page is owned by `page`, which makes a successful tap observable as a non-null
    // pointer.
    actions.openPreset = [&](const QuilloUserPreset& p) { page.reset(userPresetEditorPage(bridge, p)); };
    QuickAccessGrid grid(controller, actions);
    EXPECT_EQ(controller.quickCards().at(1).value, QStringLiteral("Louvor Limpo"));
    // Clicking card 1's button runs openPreset with the newest preset.
    static_cast<QPushButton*>(grid.cardActions().at(1))->click();
    ASSERT_TRUE(page);
    auto* editor = page->findChild<LiveSetupScreen*>();
    ASSERT_NE(editor, nullptr);
    QStringList texts;
    for (auto* label : page->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Louvor Limpo")));
    // The editor holds the newest preset's values, not the older "Antigo".
    EXPECT_EQ(editor->controller().values().id(), newest.values.id());

    constexpr int kRate = 48000;
    // An 8 kHz sine at amplitude 0.1 is rendered for half a second, 24000 samples. The level is
    // the mean power of the second half in dB, and 1e-30 keeps log10 finite on silence. A sine of
    // amplitude 0.1 passed unchanged has power 0.005, about −23 dB.
    const auto tone = [](int n) { return static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 8000.0 * n / kRate)); };
    auto levelDb = [&] {
        const std::vector<float> out = engine.render(tone, kRate / 2);
        double sum = 0.0;
        for (std::size_t i = out.size() / 2; i < out.size(); ++i) sum += static_cast<double>(out[i]) * out[i];
        return 10.0 * std::log10(sum / static_cast<double>(out.size() / 2) + 1e-30);
    };
    // The preset is applied before the baseline, so only the knob differs between the two
    // measurements.
    plain.applyTo(*bridge);  // the preset as the live screen plays it
    const double before = levelDb();

    // The EQ's HIGH knob turned all the way up on the editor's card.
    QSlider* high = nullptr;
    for (auto* row : editor->card(QuilloNodeId::eq)->findChildren<SetupSliderRow*>())
        for (auto* label : row->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("HIGH")) high = row->slider();
    ASSERT_NE(high, nullptr);
    high->setValue(high->maximum());
    const double after = levelDb();
    // Turning HIGH to its maximum must raise the 8 kHz level by more than 6 dB.
    EXPECT_GT(after - before, 6.0) << before << " dB → " << after << " dB";

    // The page built on the bridge is destroyed before the bridge is disposed.
    page.reset();
    bridge->dispose();
    SnackBar::shared().dismiss();
}

}  // namespace
}  // namespace quillo::app
