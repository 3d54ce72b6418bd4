// The level rule and its texts, unique names, the safety clamp and the import
// plan over a scripted library.
#include "fake_library.h"
#include "features/tone_pack/application/quillo_pack_service.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillo::app {
namespace {

using test::digestOf;
using test::FakeLibrary;
using test::libId;

// Turns a fixed id-to-level table into the lookup that the level rule and the planner take. An id
// not in the table yields nullopt, which is how a base preset unknown on this device is modelled.
QuilloLevelOf levels(std::map<QString, double> table)
{
    // The table is captured by value, so the returned function stays valid after the argument map
    // is gone.
    return [table](const QString& id) -> std::optional<double> {
        auto it = table.find(id);
        return it == table.end() ? std::nullopt : std::optional(it->second);
    };
}

// Bundles a pack's platform, the id of the factory preset it was calibrated against, and that
// preset's level on the creator's device. Either of the last two may be absent.
QuilloPackCalibration calibration(QuilloPackPlatform platform, std::optional<QString> base, std::optional<double> level)
{
    return {platform, std::move(base), level};
}

TEST(QuilloLevelRule, TableOfDecisionsAndTexts)
{
    // This device knows one factory preset, clean at -1.0 dB.
    const auto levelOf = levels({{QStringLiteral("clean"), -1.0}});
    struct Case {
        const char* what;
        QuilloPackCalibration calibration;
        double levelDb;
        QuilloLevelRule rule;
        double expectedLevel;
        double delta;
        const char* text;
    } cases[] = {
        {"made on a peer writing windows, or by us", calibration(QuilloPackPlatform::windows, u"clean"_qs, 9.0), 5.0,
         QuilloLevelRule::samePlatform, 5.0, 0.0, "Volume igual ao do criador."},
        {"android, base clean 2.0 here -1.0", calibration(QuilloPackPlatform::android, u"clean"_qs, 2.0), 5.0,
         QuilloLevelRule::calibrated, 2.0, -3.0,
         "Volume ajustado para Linux (-3.0 dB, igual à calibração de fábrica)."},
        {"macos, a positive delta", calibration(QuilloPackPlatform::macos, u"clean"_qs, -2.5), 0.0,
         QuilloLevelRule::calibrated, 1.5, 1.5, "Volume ajustado para Linux (+1.5 dB, igual à calibração de fábrica)."},
        {"ios, a delta below 0.05 reads 0", calibration(QuilloPackPlatform::ios, u"clean"_qs, -1.04), 0.0,
         QuilloLevelRule::calibrated, 0.04, 0.04, "Volume ajustado para Linux (0 dB, igual à calibração de fábrica)."},
        {"other, no calibration, above the loudest factory preset",
         calibration(QuilloPackPlatform::other, std::nullopt, std::nullopt), 36.0, QuilloLevelRule::capped, 6.0,
         -30.0, "Volume limitado ao máximo de fábrica (-30.0 dB). Confira o volume."},
        {"base unknown here", calibration(QuilloPackPlatform::android, u"not_factory"_qs, 1.0), 3.0,
         QuilloLevelRule::unchanged, 3.0, 0.0, "Volume do criador. Confira o volume antes de tocar."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 6.0 is passed as the loudest factory level on this device for every case.
        const QuilloLevelDecision d = quilloImportLevel(c.calibration, levelOf, c.levelDb, 6.0);
        EXPECT_EQ(d.rule, c.rule);
        EXPECT_NEAR(d.levelDb, c.expectedLevel, 1e-9);
        EXPECT_NEAR(d.deltaDb, c.delta, 1e-9);
        // The text shows the delta with a sign and one decimal (-3.0, +1.5), and a plain 0 when it
        // rounds to zero.
        EXPECT_EQ(d.describe(), QString::fromUtf8(c.text));
    }
}

TEST(QuilloFactoryLevels, TableOfThisDevice)
{
    // Reads the factory table of the running build. The test checks only that the derived parts
    // agree with the table, not any particular level.
    const QuilloFactoryLevels levels = QuilloFactoryLevels::current();
    ASSERT_FALSE(levels.levelById.empty());
    // -1e9 is only a floor for the maximum. The assertion above guarantees at least one entry
    // replaces it.
    double max = -1e9;
    for (const auto& [id, level] : levels.levelById) max = std::max(max, level);
    EXPECT_EQ(levels.maxLevelDb, max);
    const auto& [firstId, firstLevel] = *levels.levelById.begin();
    // lookup() must return the stored level for a known id, and of() must return nullopt for an
    // unknown one.
    EXPECT_EQ(levels.lookup()(firstId), firstLevel);
    EXPECT_EQ(levels.of(QStringLiteral("no such preset")), std::nullopt);
}

TEST(QuilloUniqueImportName, CaseInsensitiveAndNumbered)
{
    EXPECT_EQ(quilloUniqueImportName(u"clean"_qs, {u"Lead"_qs}), u"clean"_qs);
    // The comparison trims spaces and ignores case, so "  Clean " takes "clean" and the first
    // suffix " (importado)" is used.
    EXPECT_EQ(quilloUniqueImportName(u"clean"_qs, {u"  Clean "_qs}), u"clean (importado)"_qs);
    // The suffixed form is compared without case too, so the next try is " (importado 2)".
    EXPECT_EQ(quilloUniqueImportName(u"clean"_qs, {u"Clean"_qs, u"CLEAN (IMPORTADO)"_qs}), u"clean (importado 2)"_qs);
    QStringList all{u"x"_qs, u"x (importado)"_qs};
    // With the plain suffix and 2 through 999 all taken, the name falls back to a parenthesised
    // 13-digit number instead of another count.
    for (int n = 2; n <= 999; ++n) all.push_back(QStringLiteral("x (importado %1)").arg(n));
    EXPECT_TRUE(quilloUniqueImportName(u"x"_qs, all).contains(QRegularExpression(u"^x \\(\\d{13}\\)$"_qs)));
}

TEST(QuilloClampSafety, NonFiniteReplacedHugeClamped)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row names a field through a pointer to member, so one loop checks all eight fields with
    // their ranges and the value that replaces a non-finite input.
    struct Row {
        double QuilloPresetValues::*field;
        double low, high, replacement;
    } rows[] = {
        {&QuilloPresetValues::presetLevelMatchingDb, -40, 36, 0},
        {&QuilloPresetValues::inputGainDb, -24, 24, 0},
        {&QuilloPresetValues::compressorMakeupGainDb, -12, 24, 0},
        {&QuilloPresetValues::ampOutputLevel, 0, 1, 0.8},
        {&QuilloPresetValues::overdriveOutputLevel, 0, 1, 0.5},
        {&QuilloPresetValues::delayLevelDb, -24, 12, 0},
        {&QuilloPresetValues::chorusLevelDb, -24, 12, 0},
        {&QuilloPresetValues::reverbLevelDb, -24, 12, 0},
    };
    for (const Row& row : rows) {
        // Per field, ±1e308 clamps to the bounds, infinities and NaN become the replacement, and
        // the midpoint passes untouched. For example, ampOutputLevel turns NaN into 0.8 and keeps
        // 0.5.
        for (auto [in, out] : std::initializer_list<std::pair<double, double>>{
                 {1e308, row.high}, {-1e308, row.low}, {inf, row.replacement}, {-inf, row.replacement},
                 {nan, row.replacement}, {(row.low + row.high) / 2, (row.low + row.high) / 2}}) {
            QuilloPresetValues v(u"clean"_qs);
            v.*row.field = in;
            quilloClampSafety(v);
            // Exact equality works even for the NaN input because every replacement is a finite
            // number.
            EXPECT_EQ(v.*row.field, out) << "in " << in << " range " << row.low << ".." << row.high;
        }
    }
}

// A pack of resources A (the library has it), B (new, in the pack), C (missing)
// and presets built by the caller.
struct PlanFixture {
    FakeLibrary library;
    QuilloPackContent content;

    PlanFixture()
    {
        // Only a is in the library, under a name different from the pack's "IR do Pacote".
        library.files[digestOf('a')] = {digestOf('a'), QuilloPackResourceType::ir, u"Minha IR"_qs, u"/x"_qs};
        auto resource = [](char c, QuilloPackResourceType type, const char* name, bool included) {
            QuilloPackResource r;
            r.sha256 = digestOf(c);
            r.type = type;
            r.displayName = QString::fromUtf8(name);
            r.included = included;
            return r;
        };
        content.manifest.platform = QuilloPackPlatform::android;
        // c is listed but not included, and only b has bytes in content.files. a is marked
        // included without bytes, yet the plan still counts it as owned.
        content.manifest.resources = {resource('c', QuilloPackResourceType::nam, "Amp Sumido", false),
                                      resource('b', QuilloPackResourceType::ir, "IR Nova", true),
                                      resource('a', QuilloPackResourceType::ir, "IR do Pacote", true)};
        content.files[digestOf('b')] = "bytes";
    }

    // Each call adds the next file (presets/p1.json, then p2.json) to both the preset map and the
    // manifest. The JSON id is always "x", and the calibration defaults to android with no base.
    void addPreset(const QString& name, QuilloPackJson values, QuilloPackJson cabinet = nullptr,
                   QuilloPackCalibration calibration = {QuilloPackPlatform::android, std::nullopt, std::nullopt})
    {
        const QString file = QStringLiteral("presets/p%1.json").arg(content.manifest.presets.size() + 1);
        content.presets[file] = {{"id", "x"}, {"name", name.toStdString()}, {"values", values}, {"cabinetIrId", cabinet}};
        content.manifest.presets.push_back({file, name, {}, calibration});
    }

    QuilloPackImportPlan plan(QStringList existing = {})
    {
        // Planning uses this device's clean at -1.0, 6.0 as the loudest factory level, and
        // `existing` as the names already taken.
        return quilloPlanImport(content, existing, levels({{u"clean"_qs, -1.0}}), library, 6.0);
    }
};

// Starts from the full default JSON of a clean preset and overwrites only the given keys, so a
// test states just what it changes.
QuilloPackJson valuesJson(std::initializer_list<std::pair<const std::string, QuilloPackJson>> fields)
{
    QuilloPackJson v = QuilloPresetValues(u"clean"_qs).toJson();
    for (const auto& [key, value] : fields) v[key] = value;
    return v;
}

// Reduces a resource list to its digests so that lists compare in order.
std::vector<QString> digests(const std::vector<QuilloPackResource>& list)
{
    std::vector<QString> out;
    for (const auto& r : list) out.push_back(r.sha256);
    return out;
}

TEST(QuilloPlanImport, SplitsResourcesCorrectsPresetsAndNamesThem)
{
    PlanFixture f;
    // Missing amp, legacy cabinet id in the values, a missing library cabinet on the preset.
    f.addPreset(u"clean"_qs,
                valuesJson({{"namUserId", libId('c').toStdString()}, {"cabinetIrId", "quillo_mesa_4x12_v30_u5"},
                            {"presetLevelMatchingDb", 5.0}}),
                libId('d').toStdString(), {QuilloPackPlatform::android, u"clean"_qs, 2.0});
    // An owned IR and a new one stay; an amp that is not a library id falls back to "NAM".
    f.addPreset(u"clean"_qs,
                valuesJson({{"namUserId", "lib:nothex"}, {"cabinetIrId", libId('b').toStdString()},
                            {"presetLevelMatchingDb", 40.0}}),
                libId('a').toStdString());
    // "Clean" already exists here, so both imported presets named clean need suffixes.
    const QuilloPackImportPlan plan = f.plan({u"Clean"_qs});

    // The three lists follow the library and the pack: a is owned, b is new, c is missing.
    EXPECT_EQ(digests(plan.ownedResources), std::vector{digestOf('a')});
    EXPECT_EQ(digests(plan.newResources), std::vector{digestOf('b')});
    EXPECT_EQ(digests(plan.missingResources), std::vector{digestOf('c')});
    ASSERT_EQ(plan.items.size(), 2u);

    const QuilloPackImportItem& first = plan.items[0];
    EXPECT_EQ(first.name, u"clean (importado)"_qs);
    EXPECT_EQ(first.values.namUserId, std::nullopt);
    // The legacy cabinet id inside the values maps to quillo_mesa_bal. The preset-level cabinet
    // lib:d, listed nowhere, falls back to default_cabinet.
    EXPECT_EQ(first.values.cabinetIrId, u"quillo_mesa_bal"_qs);
    EXPECT_EQ(first.cabinetIrId, u"default_cabinet"_qs);
    // The missing amp is named by its manifest display name. The unknown cabinet has no entry, so
    // its note uses the generic "IR".
    EXPECT_EQ(first.notes, (QStringList{
                               u"Amp \"Amp Sumido\" não veio no pacote: vai tocar o amp de reserva do preset."_qs,
                               u"Gabinete \"IR\" não veio no pacote: vai tocar o gabinete padrão."_qs}));
    EXPECT_EQ(first.decision.rule, QuilloLevelRule::calibrated);
    // Calibrated: -1.0 - 2.0 = -3.0, so 5.0 becomes 2.0.
    EXPECT_DOUBLE_EQ(first.values.presetLevelMatchingDb, 2.0);

    const QuilloPackImportItem& second = plan.items[1];
    // The first item's new name counts as taken too, so the second gets the next number.
    EXPECT_EQ(second.name, u"clean (importado 2)"_qs);
    // "lib:nothex" is not a library id, so the note falls back to the type name NAM.
    EXPECT_EQ(second.notes, QStringList{u"Amp \"NAM\" não veio no pacote: vai tocar o amp de reserva do preset."_qs});
    // b comes with the pack and a is owned, so both references stay.
    EXPECT_EQ(second.values.cabinetIrId, libId('b'));
    EXPECT_EQ(second.cabinetIrId, libId('a'));
    // 40 is clamped to 36 first, then capped at the loudest factory level.
    EXPECT_EQ(second.decision.rule, QuilloLevelRule::capped);
    // 36 - 30 = 6.0, the loudest factory level.
    EXPECT_DOUBLE_EQ(second.decision.deltaDb, -30.0);
    EXPECT_DOUBLE_EQ(second.values.presetLevelMatchingDb, 6.0);
}

TEST(QuilloPlanImport, DamagedPresetStopsThePlan)
{
    // Three damages: a numeric id, values that are not an object, and a level given as text.
    for (QuilloPackJson preset : {QuilloPackJson{{"id", 7}, {"name", "x"}, {"values", QuilloPackJson::object()}},
                                  QuilloPackJson{{"id", "1"}, {"name", "x"}, {"values", "no"}},
                                  QuilloPackJson{{"id", "1"}, {"name", "x"},
                                                 {"values", {{"presetLevelMatchingDb", "loud"}}}}}) {
        PlanFixture f;
        f.addPreset(u"Meu Som"_qs, QuilloPackJson::object());
        // The damaged JSON replaces what addPreset wrote, while the manifest keeps the name Meu
        // Som.
        f.content.presets[u"presets/p1.json"_qs] = preset;
        try {
            f.plan();
            ADD_FAILURE() << preset.dump();
        } catch (const QuilloPackException& e) {
            // The message names the preset by its manifest name, not by the "x" inside the damaged
            // file.
            EXPECT_EQ(e.message(), u"O preset \"Meu Som\" está danificado."_qs);
        }
    }
}

}  // namespace
}  // namespace quillo::app
