#pragma once
// The seven guitars of the guitar picker: model 0 is the player's own guitar
// as its pickup gives it, models 1 to 6 are the virtual guitars the acoustic
// preamp imitates. Two constant tables: the models (name, pickup options and
// information sheet) and their looks (short name, one-line description,
// picture and where its pickups sit in the picture).
//
// Read by the guitar picker, the guitar art and chip, and the morph editor.
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace quillo::app {

struct QuilloPickupOption {
    QString label;        // "2 HÍBRIDO": the position number, then its name
    QString description;
};

struct QuilloSpecRow {
    QString label;
    QString text;
};

struct QuilloBodyMode {
    QString name;
    QString value;
    QString source;  // MEDIDO (measured) or AJUSTE (tuned by ear), and where from
};

// The information sheet of one guitar.
struct QuilloTamiroFicha {
    std::vector<QuilloSpecRow> specRows;
    QString character;
    QString suggestedPickup;
    QString note;
    std::vector<QuilloBodyMode> bodyModes;
    QStringList listeningChecks;
    QStringList abSteps;
};

struct QuilloGuitarModel {
    int id = 0;
    QString name;
    std::vector<QuilloPickupOption> pickupOptions;  // position n is entry n - 1; empty for model 0
    QuilloTamiroFicha ficha;
};

// A pickup's place in the picture: centre and size as fractions of the
// picture's width and height.
struct QuilloPickupRect {
    double cx, cy, w, h;
    bool operator==(const QuilloPickupRect&) const = default;
};

struct QuilloGuitarLook {
    static constexpr double kAspectRatio = 55.0 / 21.0;

    QString shortName;
    QString description;
    QString imageAsset;  // an "assets/guitars/..." key of the program's data folder
    double aspectRatio = kAspectRatio;
    // 0: the saddle piezo; 1: the soundhole area.
    std::array<QuilloPickupRect, 2> pickups;
    // The pickups each position lights: position 1 the saddle, 2 both, 3 the soundhole.
    std::array<std::vector<int>, 3> litGroups{std::vector<int>{0}, std::vector<int>{0, 1}, std::vector<int>{1}};
};

class GuitarCatalogue {
public:
    static constexpr int kOwnGuitar = 0;

    // Ids 0 to 6, in that order.
    static const std::vector<QuilloGuitarModel>& models();
    // The model with this id, nullptr when there is none.
    static const QuilloGuitarModel* find(int id);
    // The model with this id, model 0 for any other id.
    static const QuilloGuitarModel& modelOrFirst(int id);
    // The look of this id, model 0's look for any other id.
    static const QuilloGuitarLook& lookOf(int id);
};

// The look's short name: "SEU VIOLÃO" for model 0 and for unknown ids.
QString quilloGuitarShortName(int id);

}  // namespace quillo::app
