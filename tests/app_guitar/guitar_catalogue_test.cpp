// The guitar catalogue and its pictures: every information sheet has the
// structure the picker lays out, and every picture is a 55:21 guitar whose
// saddle and soundhole sit under the pickup rectangles that light them.
#include "features/rig/guitar_catalogue.h"
#include "guitar_test_support.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillo::app;
using quillo::test::programData;

namespace {

// Tests check the guitar catalogue against a table of expected information-sheet shapes, which
// pairs with GuitarCatalogue::models() by index and so must keep the same order and count. They
// also check that unknown ids fall back to model 0, and they check every model's picture. The
// picture test loads each image from QUILLO_GUITAR_ASSET_DIR and requires the copy in
// programData() to be pixel-equal to it. It then samples luminance inside the pickup rectangles,
// looking for a bright saddle and a dark soundhole.
struct FichaShape {
    int id;
    QStringList specLabels;
    QStringList modeNames;
    // The expected number of listening checks; steps is the expected number of A/B steps.
    int checks;
    int steps;
    QString suggestedPickup;  // empty: not checked here
};

// The table is built once on first call as a function-local static and handed out by reference, so
// each test loop reads the same vector.
const std::vector<FichaShape>& fichaShapes()
{
    // Ids 0 to 6 in order. Model 0 has no body modes, checks or steps, and an empty
    // suggestedPickup, as for models 0 and 1, skips that comparison.
    static const std::vector<FichaShape> shapes = {
        {0, {u"Tipo"_qs, u"Tampo"_qs, u"Fundo e laterais"_qs, u"Escala"_qs, u"Captador / pré"_qs}, {}, 0, 0, {}},
        {1,
         {u"Tipo"_qs, u"Corpo"_qs, u"Tampo"_qs, u"Fundo e laterais"_qs, u"Travessas"_qs, u"Escala"_qs,
          u"Pestana / rastilho"_qs, u"Cordas"_qs},
         {u"A0 ar (respiração)"_qs, u"T(1,1)2 tampo+fundo em fase"_qs, u"Tampo (0,1)"_qs, u"Tampo (1,0)"_qs,
          u"Médio ~500 Hz (-2 dB)"_qs, u"Passa-baixas piezo -> mic"_qs},
         4, 6, {}},
        {2, {u"Corpo"_qs, u"Tampo"_qs, u"Fundo e laterais"_qs, u"Travessas"_qs, u"Eletrônica"_qs},
         {u"A0 ar (respiração)"_qs, u"T(1,1)2 tampo"_qs, u"Médio definido"_qs, u"De-quack do piezo"_qs, u"Ar"_qs}, 4, 6,
         u"PALCO (ponto de partida); PIEZO quando a microfonia aperta."_qs},
        {3,
         {u"Corpo"_qs, u"Tampo"_qs, u"Fundo e laterais"_qs, u"Travessas"_qs, u"Braço"_qs, u"Escala"_qs, u"Pestana"_qs,
          u"Cordas"_qs},
         {u"Modo 1 (ar)"_qs, u"Modo 2"_qs, u"Modo 3 (tampo)"_qs, u"Médio \"woody\""_qs, u"Teto de agudos"_qs}, 4, 6,
         u"SENSOR NO CAVALETE para palco (ponto de partida); PIEZO quando a microfonia aperta."_qs},
        {4, {u"Corpo"_qs, u"Tampo"_qs, u"Fundo e laterais"_qs, u"Escala"_qs, u"Eletrônica"_qs},
         {u"Modo 1 (ar)"_qs, u"Modo 2"_qs, u"Modo 3 (tampo)"_qs, u"Tampo torrado"_qs, u"Condensador"_qs, u"Fita"_qs}, 4,
         5,
         u"PIEZO + MIC (condensador) para palco; puxe para FITA em músicas lentas e para PIEZO quando a banda estiver alta."_qs},
        {5,
         {u"Corpo"_qs, u"Tampo"_qs, u"Fundo e laterais"_qs, u"Braço"_qs, u"Escala"_qs, u"Captador"_qs, u"Pré"_qs},
         {u"Modo de ar"_qs, u"Corpo"_qs, u"Limpeza de médios"_qs, u"Presença do piezo"_qs, u"Agudo extremo"_qs}, 4, 5,
         u"PIEZO + CORPO para palco; só PIEZO com banda muito alta. Use os NOTCH 1 e 2 quando aparecer microfonia."_qs},
        {6, {u"Tipo"_qs, u"Corpo"_qs, u"Tampo"_qs, u"Escala"_qs, u"Eletrônica"_qs},
         {u"Câmara de mogno"_qs, u"Calor de mogno"_qs, u"Tira a \"caixa\" de aço"_qs, u"Anti-metálico"_qs,
          u"Textura / ar"_qs, u"Amaciador de ataque"_qs, u"Agudos > ~3 kHz"_qs},
         4, 5, u"TRANSDUTOR + MIC para palco; só TRANSDUTOR com banda alta."_qs},
    };
    return shapes;
}

}  // namespace

TEST(GuitarCatalogue, EveryInformationSheetHasItsRowsModesChecksAndSteps)
{
    const auto& models = GuitarCatalogue::models();
    // This is an assert, so the loop below never indexes past the end of the shorter list.
    ASSERT_EQ(models.size(), fichaShapes().size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        const FichaShape& shape = fichaShapes()[i];
        const QuilloGuitarModel& model = models[i];
        SCOPED_TRACE(model.name.toStdString());
        EXPECT_EQ(model.id, shape.id);
        QStringList labels, modes;
        for (const auto& row : model.ficha.specRows) {
            labels << row.label;
            // Trimming first means a text made only of spaces also fails.
            EXPECT_FALSE(row.text.trimmed().isEmpty());
        }
        for (const auto& mode : model.ficha.bodyModes) {
            modes << mode.name;
            EXPECT_FALSE(mode.value.isEmpty());
            // Each body mode's source must start with MEDIDO or AJUSTE, and a failure prints the
            // offending source.
            EXPECT_TRUE(mode.source.startsWith(u"MEDIDO"_qs) || mode.source.startsWith(u"AJUSTE"_qs)) << mode.source.toStdString();
        }
        // Whole lists are compared, so the order of rows and modes matters as well as their names.
        EXPECT_EQ(labels, shape.specLabels);
        EXPECT_EQ(modes, shape.modeNames);
        EXPECT_EQ(model.ficha.listeningChecks.size(), shape.checks);
        EXPECT_EQ(model.ficha.abSteps.size(), shape.steps);
        if (!shape.suggestedPickup.isEmpty()) {
            EXPECT_EQ(model.ficha.suggestedPickup, shape.suggestedPickup);
        }
        EXPECT_FALSE(model.ficha.character.isEmpty());
        EXPECT_FALSE(model.ficha.note.isEmpty());
        // Three pickup positions for every virtual guitar, none for the player's own.
        EXPECT_EQ(model.pickupOptions.size(), model.id == 0 ? 0u : 3u);
        for (std::size_t n = 0; n < model.pickupOptions.size(); ++n)
            EXPECT_TRUE(model.pickupOptions[n].label.startsWith(QString::number(n + 1) + u' '));
    }
}

TEST(GuitarCatalogue, UnknownIdsFallBackToTheOwnGuitar)
{
    // The ids -1 and 7 sit just outside the valid 0 to 6, and 9 and 1000 lie well past them.
    for (int id : {-1, 7, 9, 1000}) {
        EXPECT_EQ(GuitarCatalogue::find(id), nullptr);
        EXPECT_EQ(GuitarCatalogue::modelOrFirst(id).id, 0);
        // Addresses are compared, so lookOf must hand back the very same look object as model 0
        // and not an equal copy.
        EXPECT_EQ(&GuitarCatalogue::lookOf(id), &GuitarCatalogue::lookOf(0));
        EXPECT_EQ(quilloGuitarShortName(id), u"SEU VIOLÃO"_qs);
    }
    EXPECT_EQ(quilloGuitarShortName(6), u"QUILLO PX"_qs);
    // modelOrFirst returns the real model for a known id; 4 is QUILLONOV.
    EXPECT_EQ(GuitarCatalogue::modelOrFirst(4).name, u"QUILLONOV"_qs);
}

// Each picture, from the repository and from the program folder the build fills:
// 55:21, with bone at the saddle rectangle's centre line and the dark soundhole
// under the soundhole rectangle, so the lit glow frames the right parts.
TEST(GuitarCatalogue, PicturesAreGuitarsWithTheirPickupsUnderTheRectangles)
{
    // Ids 0 to 6, one for each model in the catalogue.
    for (int id = 0; id < 7; ++id) {
        const QuilloGuitarLook& look = GuitarCatalogue::lookOf(id);
        SCOPED_TRACE(look.imageAsset.toStdString());
        // 2.619047619047619 is 55 / 21 to twelve places.
        EXPECT_NEAR(look.aspectRatio, 2.619047619047619, 1e-12);
        ASSERT_TRUE(look.imageAsset.startsWith(u"assets/guitars/"_qs));
        // mid strips the "assets/guitars/" prefix, leaving the file name inside the source asset
        // folder.
        const QString name = look.imageAsset.mid(QStringLiteral("assets/guitars/").size());
        // This assert stops the case before the program-data path is dereferenced below.
        ASSERT_TRUE(programData().exists(look.imageAsset)) << "missing from the program folder";

        const QImage image(QDir(QStringLiteral(QUILLO_GUITAR_ASSET_DIR)).filePath(name));
        ASSERT_FALSE(image.isNull());
        // A 0.005 tolerance leaves room for whole-pixel image sizes that cannot hit 55:21 exactly.
        EXPECT_NEAR(static_cast<double>(image.width()) / image.height(), 55.0 / 21.0, 0.005);
        const QImage bundled(*programData().filePath(look.imageAsset));
        // QImage equality compares pixel data, so the bundled copy must match the source file and
        // not merely exist.
        EXPECT_EQ(bundled, image);

        const auto& saddle = look.pickups[0];
        const auto& hole = look.pickups[1];
        // The saddle must sit between 0.14 and 0.15 + 0.01 of the width, and the soundhole centre
        // between 0.35 and 0.39.
        EXPECT_NEAR(saddle.cx, 0.15, 0.01);
        EXPECT_GE(hole.cx, 0.35);
        EXPECT_LE(hole.cx, 0.39);
        // Returns -1 for a pixel with alpha under 128, so transparent points count as neither
        // bright nor dark; any other point gives its qGray value from 0 to 255.
        const auto luminance = [&](double fx, double fy) {
            const QColor c = image.pixelColor(static_cast<int>(fx * image.width()), static_cast<int>(fy * image.height()));
            return c.alpha() < 128 ? -1 : qGray(c.rgb());
        };
        // Bone-white along the saddle (between the strings), nearly black in the soundhole.
        int brightRows = 0;
        // Walks fy from 0.40 to 0.60 in steps of 0.01, giving 20 or 21 samples depending on
        // floating-point sums near 0.60. At least 12 must be brighter than 190.
        for (double fy = 0.40; fy <= 0.60; fy += 0.01) brightRows += luminance(saddle.cx, fy) > 190 ? 1 : 0;
        EXPECT_GE(brightRows, 12) << "no saddle under rectangle 0";
        int darkColumns = 0;
        // Samples row 0.5 across the middle 60 % of the soundhole width in steps of 0.05 of that
        // width, up to 13 points. At least 11 must be opaque and darker than 50.
        for (double dx = -0.3; dx <= 0.3; dx += 0.05) {
            const int l = luminance(hole.cx + dx * hole.w, 0.5);
            darkColumns += l >= 0 && l < 50 ? 1 : 0;
        }
        EXPECT_GE(darkColumns, 11) << "no soundhole under rectangle 1";
        // Transparent around the instrument, so it sits on any card.
        EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
        EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3).alpha(), 0);
    }
}
