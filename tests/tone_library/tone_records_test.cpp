/*
 * Tests the tone library records. It checks how the compatibility verdict follows from the
 * verification level and the worst finding severity, and the text forms of findings, enums and the
 * busy exception. It also checks the copyWith helpers on items and analyses, and that the file
 * status is left out of the stored JSON and reads back as ok.
 */
#include "features/tone_library/domain/tone_json.h"
#include "features/tone_library/domain/tone_records.h"
#include "test_items.h"

#include <gtest/gtest.h>

namespace quillo::app {
namespace {

using S = ToneFindingSeverity;
using V = ToneVerificationLevel;
using C = ToneCompatibility;

struct VerdictCase {
    const char* name;
    V verification;
    std::vector<S> severities;
    C expected;
};

class CompatibilityVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(CompatibilityVerdict, WorstFindingDecidesAndNothingVerifiedIsNeverCompatible)
{
    const VerdictCase& c = GetParam();
    ToneAnalysis a;
    a.verification = c.verification;
    // Code, message and guidance play no part in the verdict, so placeholder values are enough.
    for (const S s : c.severities) a.findings.push_back({QStringLiteral("x"), s, QStringLiteral("m"), std::nullopt});
    EXPECT_EQ(a.compatibility(), c.expected);
}

// A blocking finding makes the file incompatible at any verification level. With nothing verified,
// the best result is notVerified. An unverifiable finding outranks a limitation. A limitation
// alone gives compatibleWithLimits. Info only, or no findings, gives compatible. The order of
// findings makes no difference.
INSTANTIATE_TEST_SUITE_P(Table, CompatibilityVerdict, ::testing::Values(
    VerdictCase{"StructureNoFindings", V::structure, {}, C::compatible},
    VerdictCase{"NothingVerifiedNoFindings", V::none, {}, C::notVerified},
    VerdictCase{"NothingVerifiedWithLimits", V::none, {S::limitation}, C::notVerified},
    VerdictCase{"NothingVerifiedBlocking", V::none, {S::blocking}, C::incompatible},
    VerdictCase{"LimitationThenUnverifiable", V::engine, {S::limitation, S::unverifiable}, C::notVerified},
    VerdictCase{"InfoAndLimitation", V::structure, {S::info, S::limitation}, C::compatibleWithLimits},
    VerdictCase{"BlockingBeforeInfo", V::engine, {S::blocking, S::info}, C::incompatible},
    VerdictCase{"OnlyInfo", V::engine, {S::info, S::info}, C::compatible}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToneRecords, FindingAndEnumTextForms)
{
    const ToneFinding f{QStringLiteral("nam_needs_ir"), S::info, QStringLiteral("Captura só do amp."), std::nullopt};
    EXPECT_EQ(f.text(), QStringLiteral("[nam_needs_ir/info] Captura só do amp."));
    const ToneFinding g{QStringLiteral("c"), S::blocking, QStringLiteral("m"), QStringLiteral("faça algo")};
    EXPECT_EQ(g.text(), QStringLiteral("[c/blocking] m"));  // guidance is never part of it
    // An enum's text is its type name, a dot, then the enumerator's name.
    EXPECT_EQ(enumText(ToneFileKind::nam), QStringLiteral("ToneFileKind.nam"));
    EXPECT_EQ(enumText(C::compatibleWithLimits), QStringLiteral("ToneCompatibility.compatibleWithLimits"));
    EXPECT_EQ(enumText(ToneIndexSource::backup), QStringLiteral("ToneIndexSource.backup"));
    EXPECT_EQ(ToneLibraryBusyException().message(),
              QStringLiteral("A biblioteca de timbres já está aberta em outra janela da QUILLO."));
}

TEST(ToneRecords, ItemCopyWithKeepsSetsAndClearsTheOptionalFields)
{
    const ToneLibraryItem item = test::goldenIrItem();

    // Fields left out of the designated initializer keep their values.
    const ToneLibraryItem kept = item.copyWith({.favorite = false});
    EXPECT_EQ(kept.style, item.style);
    EXPECT_EQ(kept.notes, item.notes);
    EXPECT_EQ(kept.conversion, item.conversion);
    EXPECT_FALSE(kept.favorite);

    // Giving an empty optional clears the field. Leaving the field out keeps it.
    const ToneLibraryItem cleared = item.copyWith(
        {.style = std::optional<QString>{}, .notes = std::optional<QString>{},
         .conversion = std::optional<ToneIrConversion>{}});
    EXPECT_FALSE(cleared.style);
    EXPECT_FALSE(cleared.notes);
    EXPECT_FALSE(cleared.conversion);
    EXPECT_EQ(cleared.displayName, item.displayName);

    // Set values replace the old ones while the other fields carry over.
    const ToneLibraryItem set = item.copyWith({.displayName = QStringLiteral("Novo"), .style = QStringLiteral("Rock")});
    EXPECT_EQ(set.style, QStringLiteral("Rock"));
    EXPECT_EQ(set.displayName, QStringLiteral("Novo"));
    // Identity never changes.
    EXPECT_EQ(set.id, item.id);
    EXPECT_EQ(set.importedAt, item.importedAt);
    EXPECT_EQ(set.storedFileName, item.storedFileName);
}

TEST(ToneRecords, AnalysisCopyWithReplacesOnlyWhatIsGiven)
{
    const ToneAnalysis a = test::goldenNamItem().analysis;
    // Only the findings are replaced; verification and the probe metrics carry over.
    const ToneAnalysis b = a.copyWith({{QStringLiteral("probe_cpu"), S::info, QStringLiteral("m"), std::nullopt}});
    EXPECT_EQ(b.findings.size(), 1u);
    EXPECT_EQ(b.verification, a.verification);
    EXPECT_EQ(b.probe, a.probe);
    // The verification and pending checks given after the findings replace the analysis's own, and
    // the model data carries over.
    const ToneAnalysis c = a.copyWith({}, V::structure, QStringList{QStringLiteral("p")});
    EXPECT_EQ(c.verification, V::structure);
    EXPECT_EQ(c.pendingChecks, QStringList{QStringLiteral("p")});
    EXPECT_EQ(c.nam, a.nam);
}

TEST(ToneRecords, FileStatusIsNotStored)
{
    // The status is kept only in memory: an item marked missing has no fileStatus key in its JSON
    // and reads back as ok.
    const ToneLibraryItem missing = test::goldenNamItem().copyWith({.fileStatus = ToneItemFileStatus::missing});
    const ToneJson j = toneItemToJson(missing);
    EXPECT_FALSE(j.contains("fileStatus"));
    const auto back = toneItemFromJson(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fileStatus, ToneItemFileStatus::ok);
}

}  // namespace
}  // namespace quillo::app
