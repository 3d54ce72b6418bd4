// The guitar picker: its edits of the guitar settings, its layout rules, and
// the sheet itself over a host window (gestures, texts, screen grabs).
#include "design_system/bottom_sheet.h"
#include "design_system/quillo_switch.h"
#include "design_system/snack_bar.h"
#include "fake_engine_fixture.h"
#include "features/live_screen/guitar/guitar_art.h"
#include "features/live_screen/guitar/guitar_picker_sheet.h"
#include "features/rig/my_guitar_photo.h"
#include "guitar_test_support.h"
#include "qt/screen_grab.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace quillo::app;
using quillo::test::programData;

namespace {

// The own photo kept in a folder of the test's own, with a scripted dialog.
class PickerFixture : public ::testing::Test {
protected:
    // Tests drive the guitar picker at two levels. They call GuitarPickerController directly to
    // see how model choice, knob steps and slider values edit a QuilloGuitarSettings and announce
    // each edit through the callback, and to check its layout breakpoints. They also open the full
    // GuitarPickerSheet with openPicker over a shown host window and check the gallery layout,
    // texts, clicks, the input correction switch and the own-photo buttons. The fixture sets the
    // asset bundle, a temporary photo folder and a dialog that returns chosen, and TearDown undoes
    // all three so no state carries into the next test.
    void SetUp() override
    {
        QuilloGuitarArt::setAssetBundle(&programData());
        // The dialog lambda reads chosen each time it is called, so a test sets chosen just before
        // clicking the pick button.
        QuilloMyGuitarPhoto::resetForTests(documents.filePath(QStringLiteral("Meu violao")), [] { return 1'700'000'000'000; },
                                           [this]() -> std::optional<QString> { return chosen; });
    }
    void TearDown() override
    {
        // Resetting with empty callbacks means the photo store keeps no lambda that refers to this
        // fixture after it is gone.
        QuilloMyGuitarPhoto::resetForTests(documents.filePath(QStringLiteral("Meu violao")), {}, {});
        QuilloGuitarArt::setAssetBundle(nullptr);
        // The snack bar host was the window from openPicker, and that window is destroyed together
        // with its OpenPicker.
        SnackBar::shared().setHost(nullptr);
    }

    QTemporaryDir documents;
    std::optional<QString> chosen;
    // The picker edits this object in place; changes counts the onChanged calls that the tests
    // pass in.
    QuilloGuitarSettings settings;
    int changes = 0;
};

// window owns the widget tree, and sheet and picker point into it, so they are valid only while
// window lives.
struct OpenPicker {
    std::unique_ptr<QWidget> window;
    BottomSheet* sheet = nullptr;
    GuitarPickerSheet* picker = nullptr;
};

// settings is taken by reference, and the tests read the sheet's edits back from that same object,
// so it must outlive the sheet.
OpenPicker openPicker(QSize size, QuilloGuitarSettings& settings, std::function<void()> onChanged)
{
    OpenPicker open;
    open.window = std::make_unique<QWidget>();
    open.window->setObjectName(QStringLiteral("quilloPage"));
    open.window->setAttribute(Qt::WA_StyledBackground);
    open.window->resize(size);
    open.window->show();
    SnackBar::shared().setHost(open.window.get());
    open.sheet = showQuilloGuitarPicker(open.window.get(), std::move(onChanged), settings);
    // qobject_cast yields nullptr if the sheet's content is not a GuitarPickerSheet.
    open.picker = qobject_cast<GuitarPickerSheet*>(open.sheet->content());
    // Three rounds of event processing let pending layout and show events run before the caller
    // reads sizes or grabs the screen.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return open;
}

QStringList labelTexts(QWidget* root)
{
    QStringList texts;
    for (const QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root)) texts << l->text();
    return texts;
}

void settle()
{
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

struct SelectCase {
    const char* name;
    int model, position;  // before
    int choose;
    int position_after;
};

TEST_F(PickerFixture, ChoosingAModelKeepsThePositionUnlessItHasNoSuchOption)
{
    // With three options, a position above 3 drops to 2, as 7 or 4 do, while 1 to 3 and also 0 are
    // kept. Model 0 and unknown id 9 keep any position.
    const SelectCase cases[] = {
        {"past three options falls to the middle one", 0, 7, 1, 2},
        {"an existing position is kept", 0, 3, 1, 3},
        {"position 4 on a three-option model", 2, 4, 6, 2},
        {"the own guitar keeps any position", 1, 9, 0, 9},
        {"the own guitar keeps position 3", 1, 3, 0, 3},
        {"an unknown id keeps the position", 3, 8, 9, 8},
        {"position 0 is not past the options", 4, 0, 5, 0},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.name);
        QuilloGuitarSettings s;
        s.model = c.model;
        s.position = c.position;
        int calls = 0;
        GuitarPickerController picker(s, [&] { ++calls; });
        picker.selectModel(c.choose);
        EXPECT_EQ(s.model, c.choose);
        EXPECT_EQ(s.position, c.position_after);
        // Exactly one announcement comes from each selectModel call, even when the position stays
        // the same.
        EXPECT_EQ(calls, 1);
    }
}

struct KnobCase {
    const char* name;
    double before;
    int step;                    // -1, +1, or 0 for a value set directly
    double value;                // the value set when step is 0
    double stored;
    int calls;
};

TEST_F(PickerFixture, KnobsStoreHalvesWithinZeroToTenAndAlwaysAnnounceTheChange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values snap to the nearest half, with quarters rounding away from zero, so 3.26 and 3.25
    // become 3.5 and 3.24 becomes 3.0. Results clamp to 0 to 10, and a step is 0.5, so 7.5 minus
    // one is 7.0. A step at a bound still announces once. NaN stores nothing and calls nothing.
    const KnobCase cases[] = {
        {"plus at the top stays 10", 10.0, +1, 0, 10.0, 1},
        {"minus at the bottom stays 0", 0.0, -1, 0, 0.0, 1},
        {"minus from 7.5", 7.5, -1, 0, 7.0, 1},
        {"a slider value rounds to the nearest half", 5.0, 0, 3.26, 3.5, 1},
        {"a quarter rounds away from zero", 5.0, 0, 3.25, 3.5, 1},
        {"just under a quarter rounds down", 5.0, 0, 3.24, 3.0, 1},
        {"above 10 is cut", 5.0, 0, 12.3, 10.0, 1},
        {"below 0 is cut", 5.0, 0, -0.2, 0.0, 1},
        {"not a number changes nothing", 5.0, 0, nan, 5.0, 0},
    };
    for (const KnobCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs once on volume and once on tone, with the same expectations.
        for (bool tone : {false, true}) {
            QuilloGuitarSettings s;
            (tone ? s.tone : s.volume) = c.before;
            int calls = 0;
            GuitarPickerController picker(s, [&] { ++calls; });
            if (c.step != 0)
                tone ? picker.stepTone(c.step) : picker.stepVolume(c.step);
            else
                tone ? picker.setTone(c.value) : picker.setVolume(c.value);
            EXPECT_EQ(tone ? s.tone : s.volume, c.stored);
            // A fresh settings object starts both knobs at 10.0.
            EXPECT_EQ(tone ? s.volume : s.tone, 10.0);  // the other knob is left alone
            EXPECT_EQ(calls, c.calls);
        }
    }
}

TEST_F(PickerFixture, LayoutBreakpoints)
{
    // The gallery sits beside the detail from a width of 900 and above. The grid is 537 wide at
    // 1280 and 560 at 1600. The strip is 132 high below 500 and 150 from 500. The knobs go side by
    // side from 520.
    EXPECT_FALSE(GuitarPickerController::galleryBeside(899));
    EXPECT_TRUE(GuitarPickerController::galleryBeside(900));
    EXPECT_EQ(GuitarPickerController::galleryGridWidth(1280), 537);
    EXPECT_EQ(GuitarPickerController::galleryGridWidth(1600), 560);
    EXPECT_EQ(GuitarPickerController::stripHeight(499), 132);
    EXPECT_EQ(GuitarPickerController::stripHeight(500), 150);
    EXPECT_FALSE(GuitarPickerController::knobsSideBySide(519));
    EXPECT_TRUE(GuitarPickerController::knobsSideBySide(520));
    struct Row {
        int width, count, perRow;
    };
    // For example, 640 fits five buttons in one row but puts six in rows of 4, and 419 wraps three
    // buttons to 2 per row while 420 keeps 3.
    for (const Row& r : {Row{700, 3, 3}, Row{640, 5, 5}, Row{640, 6, 4}, Row{639, 3, 3}, Row{420, 3, 3}, Row{419, 3, 2}}) {
        SCOPED_TRACE(r.width);
        EXPECT_EQ(GuitarPickerController::positionButtonsPerRow(r.width, r.count), r.perRow);
    }
}

TEST_F(PickerFixture, WideAndNarrowSheetsLayTheGalleryOutAndMarkTheChoice)
{
    settings.model = 1;
    settings.position = 2;
    struct Grab {
        QSize size;
        const char* name;
        bool grid;
        int stripHeight;
    };
    // Only the 1280 window shows a grid. The 480 and 640 windows show a strip whose height follows
    // stripHeight of the window width: 132 and 150.
    for (const Grab& g : {Grab{{1280, 720}, "guitar_picker_1280", true, 0}, Grab{{480, 900}, "guitar_picker_480", false, 132},
                          Grab{{640, 900}, "guitar_picker_640", false, 150}}) {
        SCOPED_TRACE(g.name);
        auto open = openPicker(g.size, settings, [this] { ++changes; });
        GuitarPickerSheet& picker = *open.picker;
        EXPECT_EQ(picker.galleryIsGrid(), g.grid);
        if (!g.grid) {
            EXPECT_EQ(picker.gallery()->height(), g.stripHeight);
        }
        // There is one card per catalogue model. Only model 1's card is chosen, and only it shows
        // the lit position 2.
        ASSERT_EQ(picker.galleryCards().size(), 7);
        for (GuitarGalleryCard* card : picker.galleryCards()) {
            EXPECT_EQ(card->isChosen(), card->model() == 1);
            EXPECT_EQ(card->artPosition(), card->model() == 1 ? std::optional<int>(2) : std::nullopt);
        }
        EXPECT_EQ(picker.detailTitle()->text(), u"QUILLOV460B"_qs);
        ASSERT_EQ(picker.positionButtons().size(), 3);
        // Position 2 maps to the button at index 1, since positions count from 1.
        EXPECT_TRUE(picker.positionButtons()[1]->isSelected());
        EXPECT_EQ(picker.optionDescription()->text(),
                  u"Microfone interno + piezo: o mais natural para palco, fingerstyle e worship."_qs);
        // The default volume of 10 is shown with one decimal.
        EXPECT_EQ(picker.volumeKnob()->valueLabel()->text(), u"10.0"_qs);
        const QStringList texts = labelTexts(&picker);
        for (const QString& expected : {u"VIOLÃO"_qs, u"fica salva neste preset"_qs, u"CAPTAÇÃO"_qs, u"FICHA DO VIOLÃO"_qs,
                                        u"MODOS DO CORPO NO MODELO"_qs, u"VOLUME"_qs, u"TOM"_qs,
                                        u"• MÉDIOS ABERTOS para strumming: acorde de Sol aberto soa largo, \"parede de som\"."_qs,
                                        u"Tampo (0,1): 326 Hz  (MEDIDO com fundo imobilizado (livro de acústica))"_qs})
            EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
        EXPECT_EQ(picker.closeButton()->toolTip(), u"Fechar"_qs);
        // The sheet takes 92 % of the window.
        EXPECT_NEAR(open.sheet->heightFraction(), 0.92, 0.01);
        EXPECT_FALSE(quillo::test::grabPng(*open.window, QString::fromLatin1(g.name), g.size).isEmpty());
        QScrollBar* scroll = open.sheet->scrollArea()->verticalScrollBar();
        // The end of the sheet is grabbed only when it scrolls; otherwise it would repeat the
        // first grab.
        if (scroll->maximum() > 0) {
            scroll->setValue(scroll->maximum());
            EXPECT_FALSE(quillo::test::grabPng(*open.window, QString::fromLatin1(g.name) + QStringLiteral("_end"), g.size)
                             .isEmpty());
        }
    }
}

TEST_F(PickerFixture, GesturesEditTheSettingsInPlace)
{
    settings.model = 1;
    settings.position = 7;
    auto open = openPicker({1280, 720}, settings, [this] { ++changes; });
    GuitarPickerSheet& picker = *open.picker;
    // A position past the options: no button selected, the picture and the
    // description use the last option.
    for (GuitarPositionButton* b : picker.positionButtons()) EXPECT_FALSE(b->isSelected());
    // Position 7 is past model 1's three options, so the art shows 3, the last one.
    EXPECT_EQ(picker.detailArt()->position(), std::optional<int>(3));
    EXPECT_TRUE(picker.optionDescription()->text().startsWith(u"Microfone interno: o mais perto do acústico."_qs));

    // The card at index 2 is model 2. Choosing it turns position 7 into 2 by the controller's
    // rule, and one change is announced.
    QTest::mouseClick(picker.galleryCards()[2], Qt::LeftButton);
    settle();
    EXPECT_EQ(settings.model, 2);
    EXPECT_EQ(settings.position, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picker.detailTitle()->text(), u"QUILLOK52"_qs);
    EXPECT_TRUE(picker.positionButtons()[1]->isSelected());

    QTest::mouseClick(picker.positionButtons()[0], Qt::LeftButton);
    EXPECT_EQ(settings.position, 1);
    EXPECT_TRUE(picker.positionButtons()[0]->isSelected());
    EXPECT_FALSE(picker.positionButtons()[1]->isSelected());
    EXPECT_EQ(picker.detailArt()->position(), std::optional<int>(1));

    // Volume plus at 10 stays at 10 but still announces a change. By the slider step, changes then
    // count to 5: card, button, plus, minus and slider.
    QTest::mouseClick(picker.volumeKnob()->plusButton(), Qt::LeftButton);
    EXPECT_EQ(settings.volume, 10.0);
    QTest::mouseClick(picker.toneKnob()->minusButton(), Qt::LeftButton);
    EXPECT_EQ(settings.tone, 9.5);
    EXPECT_EQ(picker.toneKnob()->valueLabel()->text(), u"9.5"_qs);
    // The slider works in half steps, so a value of 7 stores 7 x 0.5 = 3.5.
    picker.toneKnob()->slider()->setValue(7);
    EXPECT_EQ(settings.tone, 3.5);
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(settings.piezoFx, false);

    QTest::mouseClick(picker.closeButton(), Qt::LeftButton);
    EXPECT_TRUE(open.sheet->isClosing());
}

TEST_F(PickerFixture, AnUnknownModelShowsTheOwnGuitarWithNoCardChosen)
{
    // Unknown model 9 shows the own guitar's detail, yet no card is chosen. There are no position
    // buttons or knobs, and the art is model 0 with no position, while the input switch still
    // exists.
    settings.model = 9;
    settings.position = 2;
    auto open = openPicker({1280, 720}, settings, [this] { ++changes; });
    GuitarPickerSheet& picker = *open.picker;
    EXPECT_EQ(picker.detailTitle()->text(), u"SEU VIOLÃO (original)"_qs);
    for (GuitarGalleryCard* card : picker.galleryCards()) EXPECT_FALSE(card->isChosen());
    EXPECT_TRUE(picker.positionButtons().isEmpty());
    EXPECT_EQ(picker.volumeKnob(), nullptr);
    EXPECT_EQ(picker.detailArt()->model(), 0);
    EXPECT_EQ(picker.detailArt()->position(), std::nullopt);
    ASSERT_NE(picker.inputSwitch(), nullptr);
}

// Switching the correction off reaches the engine through the opener's
// callback: acoustic preamp parameter 27 = 0.
TEST_F(PickerFixture, TheInputCorrectionSwitchGoesThroughTheOpenersCallback)
{
    quillo::test::FakeEngineLibrary engine;
    auto bridge = engine.bridge();
    settings.model = 0;
    // Every announced change calls applyTo, which pushes the settings to the fake engine's bridge.
    auto open = openPicker({1280, 720}, settings, [&] { settings.applyTo(*bridge); });
    GuitarPickerSheet& picker = *open.picker;
    ASSERT_NE(picker.inputSwitch(), nullptr);
    EXPECT_TRUE(picker.inputSwitch()->isChecked());
    EXPECT_TRUE(picker.inputText()->text().startsWith(u"LIGADA: corta de leve"_qs));
    // The call log is cleared so that only the calls caused by the switch click remain.
    engine.clearCalls();
    QTest::mouseClick(picker.inputSwitch(), Qt::LeftButton);
    EXPECT_EQ(settings.inputProfile, 0);
    EXPECT_FALSE(picker.inputSwitch()->isChecked());
    EXPECT_EQ(picker.inputText()->text(), u"DESLIGADA (neutro): use se tocar com outro violão."_qs);
    const auto calls = engine.callsSinceClear();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "quillo_engine_enqueue_parameter(15,27,0)");
    // Model 0's position, volume and tone are left alone.
    EXPECT_EQ(settings.position, 2);
    EXPECT_EQ(settings.volume, 10.0);
}

TEST_F(PickerFixture, OwnPhotoButtonsFollowThePhotoAndReportAFileThatIsNotAnImage)
{
    settings.model = 0;
    // The upper-case .JPG extension is part of what the picker must accept.
    const QString photo = documents.filePath(QStringLiteral("Foto.JPG"));
    {
        // A photo of a guitar-ish shape, so the screen grab shows something.
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(QColor(0xFF2B4A6Fu));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0xFFC98A3Eu));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(60, 110, 300, 260));
        painter.drawEllipse(QRectF(250, 150, 200, 180));
        painter.setBrush(QColor(0xFF3A2414u));
        painter.drawRect(QRectF(430, 222, 190, 36));
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(300, 205, 70, 70));
        painter.end();
        ASSERT_TRUE(image.save(photo, "JPG"));
    }
    // A text file whose name the dialog will return, so the picker has a file that is not an
    // image.
    const QString notImage = documents.filePath(QStringLiteral("notas.txt"));
    {
        QFile f(notImage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("isto não é uma foto");
    }

    auto open = openPicker({1280, 720}, settings, [this] { ++changes; });
    GuitarPickerSheet* picker = open.picker;
    ASSERT_NE(picker->pickPhotoButton(), nullptr);
    EXPECT_EQ(picker->pickPhotoButton()->text(), u"ESCOLHER FOTO NO APARELHO"_qs);
    // The reset button does not exist until a photo has been stored.
    EXPECT_EQ(picker->resetPhotoButton(), nullptr);
    EXPECT_TRUE(labelTexts(picker).contains(
        u"A foto fica guardada em Documentos/QUILLO Tamiro/Meu violao e continua lá se você reinstalar ou atualizar."_qs));
    EXPECT_FALSE(quillo::test::grabPng(*open.window, QStringLiteral("guitar_picker_model0"), {1280, 720}).isEmpty());

    // The next click gets the text file from the dialog. The snack bar reports it, and no photo is
    // stored.
    chosen = notImage;
    QTest::mouseClick(picker->pickPhotoButton(), Qt::LeftButton);
    EXPECT_EQ(SnackBar::shared().current(), u"Não foi possível usar a imagem: o arquivo escolhido não é uma imagem"_qs);
    EXPECT_EQ(QuilloMyGuitarPhoto::file(), std::nullopt);

    chosen = photo;
    QTest::mouseClick(picker->pickPhotoButton(), Qt::LeftButton);
    // Lets the load and the rebuilt buttons settle before the photo is checked.
    settle();
    ASSERT_TRUE(QuilloMyGuitarPhoto::file().has_value());
    ASSERT_NE(picker->resetPhotoButton(), nullptr);
    EXPECT_EQ(picker->pickPhotoButton()->text(), u"TROCAR FOTO"_qs);
    EXPECT_EQ(picker->resetPhotoButton()->text(), u"USAR FOTO PADRÃO"_qs);
    EXPECT_EQ(changes, 0);  // the photo is not a guitar setting
    EXPECT_TRUE(QuilloGuitarArt::ownPhoto().has_value());
    // The snack bar is dismissed so the next grab shows the sheet without it.
    SnackBar::shared().dismiss();
    EXPECT_FALSE(quillo::test::grabPng(*open.window, QStringLiteral("guitar_picker_model0_photo"), {1280, 720}).isEmpty());
    // The photo buttons, at the end of the detail.
    open.sheet->scrollArea()->verticalScrollBar()->setValue(open.sheet->scrollArea()->verticalScrollBar()->maximum());
    EXPECT_FALSE(
        quillo::test::grabPng(*open.window, QStringLiteral("guitar_picker_model0_photo_end"), {1280, 720}).isEmpty());

    // Resetting removes the stored photo, and the buttons return to their state with no photo.
    QTest::mouseClick(picker->resetPhotoButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(QuilloMyGuitarPhoto::file(), std::nullopt);
    EXPECT_EQ(picker->pickPhotoButton()->text(), u"ESCOLHER FOTO NO APARELHO"_qs);
    EXPECT_EQ(picker->resetPhotoButton(), nullptr);
}
