#pragma once
// The morph of a preset: a second state B that the engine glides to from the
// preset's own state A (node 11). Here: the fixed table of morphable
// parameters, the comparison of A and B that makes a morph table, sending it,
// the settings the engine cannot glide (switched from here at the midpoint),
// and the "morph" sub-document. UI thread only.
#include "features/presets/preset_values.h"

#include <set>
#include <string>
#include <vector>

namespace quillo::app {

class QuilloEngineBridge;

enum class QuilloMorphCurve : int {
    linear = 0,     // A + (B - A) p
    geometric = 1,  // A (B/A)^p when both are above zero, else linear
    step = 2,       // A below p = 0.5, B from 0.5 on
};

struct QuilloMorphEntry {
    int node;
    int param;
    QuilloMorphCurve curve;
    double valueA;
    double valueB;
    bool operator==(const QuilloMorphEntry&) const = default;
};

struct QuilloMorphSwitch {
    int node;
    int stateA;  // 0 on, 2 bypassed
    int stateB;
    bool operator==(const QuilloMorphSwitch&) const = default;
};

struct QuilloMorphTable {
    std::vector<QuilloMorphEntry> entries;  // in the order of the parameter table
    std::vector<QuilloMorphSwitch> switches;
    std::set<std::string> keys;             // "s:<node>" and "p:<node>:<param>"
};

// `keep` names switches and entries that must be in the table even when A and B agree.
QuilloMorphTable buildQuilloMorphTable(const QuilloPresetValues& a, const QuilloPresetValues& b,
                                       const std::set<std::string>& keep = {});

// Clear, entries, switches, rise and fall, then the commit only when all of
// them were queued: a refused message leaves the engine's previous table
// playing. Everything is sent even after a refusal. True when all were queued.
bool sendQuilloMorphTable(QuilloEngineBridge& bridge, const QuilloMorphTable& table, double riseMs, double fallMs);

// The settings of one side that the engine cannot glide: guitar, models, cabinet state.
void applyQuilloMorphDiscrete(QuilloEngineBridge& bridge, const QuilloPresetValues& values);

// True when B differs from A in something only applyQuilloMorphDiscrete can change.
bool quilloMorphHasM2(const QuilloPresetValues& a, const QuilloPresetValues& b);

struct QuilloMorphSettings {
    QuilloPresetValues b;  // the whole B state; its own morph is never kept
    double riseMs = 400.0;
    double fallMs = 400.0;
    bool momentary = false;  // the switch holds B only while pressed

    // Throws QuilloFormatError when "b" is missing or not an object, or a time
    // or "momentary" has the wrong kind.
    static QuilloMorphSettings fromJson(const QuilloJson& map);
    QuilloJson toJson() const;
    // The editor's starting point: B equal to A.
    static QuilloMorphSettings fromA(const QuilloPresetValues& a);
};

class PreferencesStore;

struct QuilloMorphStore {
    // Removes "quillo_morph_v1", the morph settings of an earlier version.
    static void clearAll(PreferencesStore& preferences);
};

}  // namespace quillo::app
