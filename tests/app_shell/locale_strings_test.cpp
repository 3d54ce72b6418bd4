/*
 * Tests the locale layer: `localeFromCode` turns a stored code into one of four locales,
 * `quilloStringsFor` gives each locale its set of texts, and `QuilloLocaleNotifier` takes its
 * first locale from a `PreferencesStore`, announces changes through `localeChanged` and writes the
 * chosen code back to the store. The notifier tests share a fixture whose temporary folder starts
 * empty, so each test begins with no preferences file.
 */
#include "l10n/quillo_locale.h"
#include "l10n/quillo_locale_notifier.h"
#include "l10n/quillo_strings.h"
#include "shared/preferences_store.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillo::app;

namespace {

TEST(QuilloLocale, FromCodeMatchesExactlyAndFallsBackToPortuguese)
{
    // Matching is exact and case-sensitive: "EN" and "en " fall back to Portuguese, as do an
    // unknown code, an empty string and no value at all.
    const struct {
        std::optional<QString> code;
        QuilloLocale expected;
    } cases[] = {
        {QStringLiteral("pt"), QuilloLocale::pt}, {QStringLiteral("en"), QuilloLocale::en},
        {QStringLiteral("fr"), QuilloLocale::fr}, {QStringLiteral("es"), QuilloLocale::es},
        {QStringLiteral("EN"), QuilloLocale::pt}, {QStringLiteral("en "), QuilloLocale::pt},
        {QStringLiteral("xx"), QuilloLocale::pt}, {QString(), QuilloLocale::pt},
        {std::nullopt, QuilloLocale::pt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localeFromCode(c.code), c.expected) << (c.code ? c.code->toStdString() : "<none>");
    // The display name is the enum-qualified identifier, not a language name shown to the player.
    EXPECT_EQ(localeDisplayName(QuilloLocale::fr), QStringLiteral("QuilloLocale.fr"));
}

TEST(QuilloStrings, EverySetAnswersEveryKeyInItsOwnLanguage)
{
    for (QuilloLocale locale : {QuilloLocale::pt, QuilloLocale::en, QuilloLocale::fr, QuilloLocale::es}) {
        const QuilloStrings& strings = quilloStringsFor(locale);
        // Each key pairs a name with a member pointer, and `strings.*key.member` reads that field,
        // so any text left empty in any set fails and reports its key name.
        for (const QuilloStringKey& key : quilloStringKeys())
            EXPECT_FALSE((strings.*key.member).isEmpty()) << key.name << " in " << localeCode(locale).toStdString();
    }
    const struct {
        QuilloLocale locale;
        QString settingsTitle, restoreConfirmTitle, sampleRate, interfaceLabel;
    } cases[] = {
        {QuilloLocale::pt, "CONFIGURAÇÕES", "Restaurar backup?", "Sample Rate", "Interface"},
        {QuilloLocale::en, "SETTINGS", "Restore backup?", "Sample Rate", "Interface"},
        {QuilloLocale::fr, "PARAMÈTRES", "Restaurer la sauvegarde ?", "Fréquence d'échantillonnage", "Interface"},
        {QuilloLocale::es, "AJUSTES", "¿Restaurar copia de seguridad?", "Frecuencia de muestreo", "Interfaz"},
    };
    for (const auto& c : cases) {
        const QuilloStrings& s = quilloStringsFor(c.locale);
        EXPECT_EQ(s.settingsTitle, c.settingsTitle);
        EXPECT_EQ(s.restoreConfirmTitle, c.restoreConfirmTitle);
        EXPECT_EQ(s.sampleRate, c.sampleRate);
        EXPECT_EQ(s.interfaceLabel, c.interfaceLabel);
        // The MIDI label is the same in all four languages.
        EXPECT_EQ(s.midiItem, QStringLiteral("MIDI"));
    }
    EXPECT_EQ(quilloStringsFor(QuilloLocale::pt).noFavoritesYet, QStringLiteral("Nenhum favorito ainda"));
    EXPECT_EQ(quilloStringsFor(QuilloLocale::fr).noFavoritesYet, QStringLiteral("Aucun favori pour l'instant"));
}

// The temporary folder is removed with the fixture, so no preferences file survives from one test
// to the next.
class LocaleNotifierTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("quillo_preferences.json")); }
};

TEST_F(LocaleNotifierTest, StartsFromTheStoredCodeAndPortugueseForAnUnknownOne)
{
    {
        PreferencesStore store(path());
        EXPECT_EQ(QuilloLocaleNotifier(store).locale(), QuilloLocale::pt);  // nothing stored
        // A stored "EN" is not matched because the match is exact, so the notifier starts in
        // Portuguese.
        store.setString(QuilloLocaleNotifier::kPreferenceKey, QStringLiteral("EN"));
        EXPECT_EQ(QuilloLocaleNotifier(store).locale(), QuilloLocale::pt);
        store.setString(QuilloLocaleNotifier::kPreferenceKey, QStringLiteral("en"));
        QuilloLocaleNotifier notifier(store);
        EXPECT_EQ(notifier.locale(), QuilloLocale::en);
        EXPECT_EQ(notifier.strings().settingsTitle, QStringLiteral("SETTINGS"));
    }
}

TEST_F(LocaleNotifierTest, SetLocaleChangesTheTextsAtOnceAndIsStored)
{
    {
        PreferencesStore store(path());
        QuilloLocaleNotifier notifier(store);
        QSignalSpy changed(&notifier, &QuilloLocaleNotifier::localeChanged);
        QString seenTitle;
        // Reading the texts inside the handler shows that `strings()` has already switched when
        // `localeChanged` fires.
        QObject::connect(&notifier, &QuilloLocaleNotifier::localeChanged, [&] { seenTitle = notifier.strings().settingsTitle; });

        notifier.setLocale(QuilloLocale::fr);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(seenTitle, QStringLiteral("PARAMÈTRES"));  // watchers redraw in the new language
        notifier.setLocale(QuilloLocale::fr);
        EXPECT_EQ(changed.count(), 1);  // the same language tells no one again
    }
    // The reopened store reads the file, where the locale is kept as its code, "fr".
    PreferencesStore reopened(path());
    EXPECT_EQ(reopened.getString(QuilloLocaleNotifier::kPreferenceKey), QStringLiteral("fr"));
    EXPECT_EQ(QuilloLocaleNotifier(reopened).locale(), QuilloLocale::fr);
}

}  // namespace
