/*
 * Builds the eight live cards once, from two index-aligned tables plus settings shared by every
 * card, and keeps an untouched copy of each. It hands out the live objects by reference, fresh
 * copies of the untouched ones, and the names the cards carry now. Loading a song board changes
 * the live cards in place, so every holder of the shared pointers sees the change. The untouched
 * copies and the built-in bank stay as they were built.
 */
#include "features/presets/factory_presets.h"

#include "features/presets/tamiro_preamp.h"
#include "features/presets/user_preset.h"

#include <array>
#include <optional>

namespace quillo::app {

namespace {

// The values that differ between the cards; everything else is shared (below)
// or the record's default.
struct Card {
    // The fields are filled by position from kCards, so their order must match the order of the
    // values in each row.
    const char* id;
    QuilloNamModelId model;  // also the level reference
    QuilloDriveModelId drive;
    // Empty for the cards that carry no guitar choice.
    std::optional<int> guitar;
    int position;
    bool delayOn, chorusOn;
    double gateAttack, gateRelease;
    double compThreshold, compRatio, compAttack, compRelease, compMakeup;
    double odDrive, odOutput, odTone, odPresence, odMidFocus, odMore;
    double ampGain, ampOutput, ampBass, ampMid, ampTreble, ampSag;
    double delayTime, delayFeedback, delayMix, delayHighCut, delayLowCut;
    double chorusRate, chorusDepth, chorusMix, chorusWidth;
    double reverbDecay, reverbPreDelay, reverbMix, reverbHighCut, reverbLowCut;
};

// The preamp values that differ per card; the other preamp settings are fixed in preampDocument.
struct CardPreamp {
    double lowCutHz, highMidHz, highMidDb;
    std::array<double, 3> notchHz;
    bool boostOn, micOn;
    double micType, blend;
    int compMode;
};

using M = QuilloNamModelId;
using D = QuilloDriveModelId;
constexpr std::nullopt_t kNoGuitar = std::nullopt;

// One row per card, in card order; each row lists its values in the field order of Card.
const std::array<Card, 8> kCards{{
    {"clean", M::lstm, D::legacy, 1, 2, false, false, 1, 70, -26, 2, 15, 160, 2, 1, 0.72, 0.5, 0, 0, 0,
     2, 0.8, 0, 0.5, 1.8, 0.2, 380, 18, 12, 9000, 100, 0.6, 32, 24, 75, 1900, 18, 15, 6500, 160},
    {"rock", M::lstm, D::legacy, 2, 2, false, false, 1, 90, -12, 1.8, 10, 120, 1, 4, 0.76, 0.5, 0, 0, 0,
     3.6, 0.78, 1.4, 1, 1.8, 0.3, 320, 18, 12, 7000, 160, 0.6, 30, 12, 65, 1500, 22, 14, 11000, 200},
    {"drive", M::lstm, D::legacy, 3, 2, false, false, 1, 100, -18.4, 3.2, 45, 180, 3, 5.8, 0.8, 0.5, 0, 0, 0,
     4, 0.8, 1.3, 1.2, 1.8, 0.3, 300, 22, 16, 7000, 180, 0.8, 40, 35, 70, 1300, 18, 11, 6000, 160},
    {"metal", M::lstm, D::legacy, 4, 2, false, false, 0.5, 70, -20, 2.5, 20, 150, 2, 7.8, 0.78, 0.5, 0, 0, 0,
     6.5, 0.78, 1, 0.6, 2, 0.35, 250, 15, 9, 5500, 200, 0.8, 40, 35, 70, 900, 8, 12, 9000, 160},
    {"lead", M::lstm, D::legacy, 5, 2, false, false, 2, 100, -16, 3, 8, 100, 2, 2.8, 0.75, 0.5, 0, 0, 0,
     2.8, 0.78, 0.5, 1.4, 1, 0.25, 280, 15, 10, 6500, 170, 0.5, 25, 8, 60, 1100, 18, 10, 9000, 250},
    {"ambient", M::lstm, D::legacy, 6, 2, false, false, 2, 150, -24, 2, 25, 200, 3, 2.3, 0.75, 0.5, 0, 0, 0,
     2.3, 0.78, 0.5, 1.2, 1, 0.2, 450, 22, 18, 7500, 120, 0.7, 35, 20, 75, 1800, 18, 16, 7000, 160},
    {"solo", M::deluxe57Drive, D::santo, kNoGuitar, 3, true, false, 1, 80, -24, 2.5, 12, 160, 2, 5, 1, 0.45, 0.3,
     0.2, 0.5, 5.513513513513512, 0.85, -6, 4.5, -1.5, 0.28, 320, 18, 14, 3500, 300, 0.8, 40, 35, 70, 1600, 18, 14,
     8000, 160},
    {"acoustic", M::lstm, D::legacy, kNoGuitar, 3, true, true, 1.5, 65, -24, 2.5, 12, 160, 2, 1.2, 0.74, 0.5, 0, 0,
     0, 1.8, 0.8, -0.3, 0, 2.6, 0.12, 450, 28, 16, 8500, 110, 0.5, 22, 18, 70, 3200, 18, 24, 8000, 160},
}};

// Row i belongs to row i of kCards; factorySet pairs the two tables by index.
const std::array<CardPreamp, 8> kCardPreamps{{
    {70, 3000, 0, {120, 220, 300}, false, false, 0, 0.45, 1},
    {90, 2000, 0, {130, 230, 330}, false, false, 0, 0.4, 1},
    {90, 2500, 0, {110, 200, 300}, false, false, 0, 0.4, 1},
    {75, 1500, 0, {110, 200, 300}, false, true, 0, 0.45, 1},
    {100, 1500, 0, {150, 250, 400}, false, false, 0, 0.35, 2},
    {80, 1500, 0, {180, 260, 400}, false, true, 0.2, 0.5, 1},
    {70, 1500, 2, {120, 220, 300}, true, false, 0, 0.4, 2},
    {70, 1500, 0, {120, 220, 300}, false, false, 0, 0.4, 1},
}};

// The names shown on the cards, in card order, while the built-in bank is loaded.
const char* const kDisplayNames[8] = {"QUILLOV460B PALCO", "QUILLOK52 PALCO", "QUILLOR37 PALCO", "QUILLONOV PALCO",
                                      "QUILLOBZ PALCO",    "QUILLO PX PALCO", "SOLO BOOST",      "WORSHIP AMBIENTE"};

QuilloJson preampDocument(const CardPreamp& c)
{
    // Settings not in CardPreamp are the same on every card: anti-feedback 0.5, low-mid at 250 Hz
    // and a 6 dB boost.
    QuilloTamiroPreamp p;
    p.antiFeedback = 0.5;
    p.lowCutHz = c.lowCutHz;
    p.lowMidHz = 250;
    p.highMidHz = c.highMidHz;
    p.highMidDb = c.highMidDb;
    p.notchHz = c.notchHz;
    p.boostOn = c.boostOn;
    p.boostDb = 6;
    p.micOn = c.micOn;
    p.micType = c.micType;
    p.blend = c.blend;
    p.compMode = c.compMode;
    return p.toJson();
}

QuilloPresetValues build(const Card& c, const CardPreamp& preamp)
{
    // Fields not set below keep whatever this constructor gives them.
    QuilloPresetValues p(QString::fromLatin1(c.id));
    // Set up for the acoustic guitar through its preamp: the full-rig blocks are
    // off, and keep their settings for when the user switches them on.
    p.overdriveOn = false;
    // Every card starts with overdrive, amplifier, cabinet and EQ off, so their settings below are
    // stored but not heard until they are switched on.
    p.amplifierOn = false;
    p.cabinetOn = false;
    p.eqOn = false;
    p.noiseGateThresholdDb = -62;
    p.namModel = c.model;
    // The chosen model also serves as the level reference.
    p.levelRefModel = c.model;
    p.driveModel = c.drive;
    p.guitarModel = c.guitar;
    p.guitarPosition = c.position;
    p.delayOn = c.delayOn;
    p.chorusOn = c.chorusOn;
    p.noiseGateAttackMs = c.gateAttack;
    p.noiseGateReleaseMs = c.gateRelease;
    p.compressorThresholdDb = c.compThreshold;
    p.compressorRatio = c.compRatio;
    p.compressorAttackMs = c.compAttack;
    p.compressorReleaseMs = c.compRelease;
    p.compressorMakeupGainDb = c.compMakeup;
    p.overdriveDrive = c.odDrive;
    p.overdriveOutputLevel = c.odOutput;
    p.overdriveTone = c.odTone;
    p.overdrivePresence = c.odPresence;
    p.overdriveMidFocus = c.odMidFocus;
    p.overdriveMore = c.odMore;
    p.ampGain = c.ampGain;
    p.ampOutputLevel = c.ampOutput;
    p.ampBassDb = c.ampBass;
    p.ampMidDb = c.ampMid;
    p.ampTrebleDb = c.ampTreble;
    p.ampSagAmount = c.ampSag;
    p.delayTimeMs = c.delayTime;
    p.delayFeedbackPercent = c.delayFeedback;
    p.delayMixPercent = c.delayMix;
    p.delayFeedbackHighCutHz = c.delayHighCut;
    p.delayFeedbackLowCutHz = c.delayLowCut;
    p.chorusRateHz = c.chorusRate;
    p.chorusDepthPercent = c.chorusDepth;
    p.chorusMixPercent = c.chorusMix;
    p.chorusStereoWidthPercent = c.chorusWidth;
    p.reverbDecayMs = c.reverbDecay;
    p.reverbPreDelayMs = c.reverbPreDelay;
    p.reverbMixPercent = c.reverbMix;
    p.reverbHighCutHz = c.reverbHighCut;
    p.reverbLowCutHz = c.reverbLowCut;
    // The preamp is stored as its JSON document, not as separate fields.
    p.violaoJson = preampDocument(preamp);
    return p;
}

struct FactorySet {
    std::vector<std::shared_ptr<QuilloPresetValues>> cards;
    std::vector<QuilloPresetValues> pristine;
};

FactorySet& factorySet()
{
    // A function-local static runs this once, on first use. Each snapshot is taken right after its
    // card is built, before anything can edit the card.
    static FactorySet set = [] {
        FactorySet s;
        for (std::size_t i = 0; i < kCards.size(); ++i) {
            s.cards.push_back(std::make_shared<QuilloPresetValues>(build(kCards[i], kCardPreamps[i])));
            s.pristine.push_back(s.cards.back()->copy());
        }
        return s;
    }();
    return set;
}

QStringList builtInDisplayNames()
{
    QStringList names;
    for (const char* name : kDisplayNames) names << QString::fromLatin1(name);
    return names;
}

}  // namespace

std::vector<std::shared_ptr<QuilloPresetValues>>& quilloFactoryPresets() { return factorySet().cards; }

QStringList& quilloLiveCardNames()
{
    // Filled with the built-in names on the first call; callers get a writable reference and
    // replace entries in place.
    static QStringList names = builtInDisplayNames();
    return names;
}

void loadSongBoardIntoCards(const QuilloSongBoard& board)
{
    auto& cards = quilloFactoryPresets();
    QStringList& names = quilloLiveCardNames();
    // The loop stops at the shorter of the slots and the cards, so extra slots are ignored and
    // cards without a slot stay as they are.
    for (std::size_t i = 0; i < board.songSlots.size() && i < cards.size(); ++i) {
        const auto& slot = board.songSlots[i];
        if (!slot) continue;
        // Values are copied into the existing object rather than replacing the pointer, so screens
        // that already hold it see the new values.
        cards[i]->copyValuesFrom(slot->values);
        // A name is written only when the list has an entry at that place.
        if (static_cast<qsizetype>(i) < names.size()) names[static_cast<qsizetype>(i)] = slot->basePresetName;
    }
}

std::vector<QuilloPresetValues> originalFactoryPresetsCopy()
{
    std::vector<QuilloPresetValues> copies;
    // Copies are taken from the snapshot, so song boards loaded into the live cards never show up
    // here.
    for (const auto& p : factorySet().pristine) copies.push_back(p.copy());
    return copies;
}

std::vector<QuilloFactoryBankContent> factoryBankContentsForPlatform()
{
    QuilloFactoryBankContent content;
    content.bank = {QStringLiteral("violao_bank1"), QString::fromUtf8("BANK 1 VIOLÃO"), QuilloBankType::factory};
    content.presets = originalFactoryPresetsCopy();
    // The built-in names are used, not the live ones, so the bank reads the same after a song
    // board has renamed the cards.
    content.displayNames = builtInDisplayNames();
    return {std::move(content)};
}

}  // namespace quillo::app
