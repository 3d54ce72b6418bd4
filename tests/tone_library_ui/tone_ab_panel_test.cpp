// The A/B bar and the shared display elements offscreen: what each side shows
// as the comparison changes, the keys (repeats ignored, B passed on without a
// B), and the grabs a reviewer looks at.
#include "qt/screen_grab.h"
#include "tone_ui_fakes.h"

#include "design_system/quillo_switch.h"
#include "features/tone_library/presentation/panels/tone_ab_panel.h"
#include "features/tone_library/presentation/panels/tone_colors.h"
#include "features/tone_library/presentation/panels/tone_elements.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quillo::app;
using namespace quillo::app::test;

namespace {

// Maps an item to the path the session hands to the engine, so the item "a" becomes "/lib/a"; the
// session receives it as a plain function pointer.
QString stored(const ToneLibraryItem& item) { return QStringLiteral("/lib/") + item.id; }

// A key press as the window system delivers it; true when the bar took it.
bool press(QWidget& target, int key, bool repeat = false)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
    // Cleared before sending so that the returned flag shows only what the receivers did with it:
    // in the tests a key the bar passes on, such as B with no B side, comes back false after the
    // page has recorded it.
    event.setAccepted(false);
    // Delivered synchronously, so the accepted flag is final when this returns; any work the key
    // queues still needs drainEvents.
    QCoreApplication::sendEvent(&target, &event);
    return event.isAccepted();
}

// The stage-dark page, painted behind its children only.
void darkPage(QWidget& page)
{
    // The id selector limits the dark background to the page itself, so children such as the bar
    // keep their own painting.
    page.setObjectName(QStringLiteral("page"));
    // Without this attribute a plain QWidget does not paint a background from its style sheet.
    page.setAttribute(Qt::WA_StyledBackground);
    page.setStyleSheet(QStringLiteral("QWidget#page { background: #0B0D12; }"));
}

// The page behind the bar: it sees the keys the bar passes on.
class Page : public QWidget {
public:
    std::vector<int> keys;

protected:
    // Records every key that reaches the page, in arrival order, so a test can check exactly which
    // keys the bar let through.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// Member order matters: the engine is built before the session that takes it, and the page before
// the panel parented to it. On destruction the page goes before the session, so the panel it owns
// never outlives the session it refers to.
struct Bar {
    std::shared_ptr<FakeAbEngine> engine = std::make_shared<FakeAbEngine>();
    ToneAbSession session;
    Page page;
    ToneAbPanel* panel;
    int closes = 0;

    // Each entry in draws answers one draw the session makes; the default {true} makes the first
    // draw true.
    Bar(ToneLibraryItem a, std::vector<ToneLibraryItem> candidates, std::deque<bool> draws = {true})
        : session(std::move(a), std::move(candidates), engine, &stored,
                  [draws = std::make_shared<std::deque<bool>>(std::move(draws))] {
                      // Takes the front value and returns false once the queue is empty, so {true}
                      // gives true on the first draw and false on every later one.
                      const bool next = !draws->empty() && draws->front();
                      if (!draws->empty()) draws->pop_front();
                      return next;
                  })
    {
        darkPage(page);
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(16, 16, 16, 16);
        // The stretch above the bar pushes it to the bottom of the page, where the grabs show it.
        column->addStretch(1);
        // The close callback only counts, so a test can check that the exit button calls it once
        // per click.
        panel = new ToneAbPanel(session, [this] { ++closes; }, &page);
        column->addWidget(panel);
    }
};

TEST(ToneAbPanel, WithoutCandidatesOnlyAPlaysAndTheKeysSayWhatTheyDid)
{
    Bar bar(abItem(QStringLiteral("a"), ToneFileKind::nam, QStringLiteral("Deluxe Reverb 65"), -20.0), {});
    ToneAbPanel& p = *bar.panel;
    EXPECT_EQ(p.titleLabel()->text(), QStringLiteral("COMPARAÇÃO A/B · AMPS"));
    EXPECT_TRUE(p.picker()->isHidden());
    EXPECT_FALSE(p.noCandidatesLabel()->isHidden());
    EXPECT_EQ(p.noCandidatesLabel()->text(),
              QStringLiteral("Não há outro item deste tipo pronto para tocar. Importe mais um para comparar."));
    // Blind mode needs two sides, so the switch stays disabled while no B is chosen.
    EXPECT_FALSE(p.blindSwitch()->isEnabled());
    const auto sideB = p.sideButton(ToneAbSide::b)->look();
    EXPECT_EQ(sideB.title, QStringLiteral("Escolha o B abaixo"));
    EXPECT_TRUE(sideB.status.isEmpty());
    EXPECT_TRUE(sideB.trim.isEmpty());
    EXPECT_FALSE(p.sideButton(ToneAbSide::b)->isEnabled());
    EXPECT_EQ(p.sideButton(ToneAbSide::a)->look().trim, QStringLiteral("Ajuste de nível +0,0 dB"));

    // Space is taken even though there is no B to alternate with, and it plays nothing.
    EXPECT_TRUE(press(p, Qt::Key_Space));  // consumed, nothing played
    EXPECT_TRUE(bar.engine->calls.isEmpty());
    EXPECT_FALSE(press(p, Qt::Key_B));  // passed on to the page
    EXPECT_EQ(bar.page.keys, std::vector<int>{Qt::Key_B});
    // Escape is not handled by the bar either; it returns false like B.
    EXPECT_FALSE(press(p, Qt::Key_Escape));
    // An auto-repeat from a held A is taken but starts no load; only the fresh press that follows
    // reaches the engine.
    EXPECT_TRUE(press(p, Qt::Key_A, true));  // a held key's repeat does nothing
    EXPECT_TRUE(bar.engine->calls.isEmpty());
    EXPECT_TRUE(press(p, Qt::Key_A));
    // The play result arrives through the event loop, so the session's playing side is read only
    // after draining it.
    drainEvents();
    EXPECT_EQ(bar.engine->calls.size(), 1);
    EXPECT_EQ(bar.session.playing(), ToneAbSide::a);
    EXPECT_EQ(p.sideButton(ToneAbSide::a)->look().status, QStringLiteral("Tocando agora"));
    EXPECT_EQ(p.sideButton(ToneAbSide::a)->look().playing, true);

    QTest::mouseClick(p.exitButton(), Qt::LeftButton);
    EXPECT_EQ(bar.closes, 1);
}

TEST(ToneAbPanel, TwoAmpsWithTrimsThenBlindUntilRevealed)
{
    const auto a = abItem(QStringLiteral("a"), ToneFileKind::nam, QStringLiteral("Deluxe Reverb 65 — captura limpa do canal vibrato"), -20.0);
    const auto b = abItem(QStringLiteral("b"), ToneFileKind::nam, QStringLiteral("Marshall Plexi <crunch> & boost"), -26.0);
    const auto c = abItem(QStringLiteral("c"), ToneFileKind::nam, QStringLiteral("Vox AC30 Top Boost"), -19.0);
    Bar bar(a, {b, c});
    ToneAbPanel& p = *bar.panel;
    EXPECT_EQ(p.picker()->count(), 2);
    // Nothing is preselected: the index is -1 and the placeholder text shows until the user picks
    // a candidate.
    EXPECT_EQ(p.picker()->currentIndex(), -1);
    EXPECT_EQ(p.picker()->placeholderText(), QStringLiteral("Escolha com o que comparar"));
    // The activated signal is emitted directly, standing in for a user choosing the first entry,
    // which is b.
    p.picker()->activated(0);
    drainEvents();
    ASSERT_TRUE(bar.session.itemB().has_value());
    EXPECT_EQ(bar.session.itemB()->id, b.id);
    EXPECT_EQ(p.picker()->currentText(), b.displayName);  // shown as written, '<' and '&' included
    EXPECT_TRUE(p.blindSwitch()->isEnabled());
    // A measures -20 dB and B -26 dB, a 6.0 dB gap that is split in half: the louder A is trimmed
    // by -3.0 dB and the quieter B raised by +3.0 dB.
    EXPECT_EQ(p.levelNoteLabel()->text(), QStringLiteral("Nível igualado: diferença medida de 6,0 dB compensada (metade em cada lado)."));
    EXPECT_EQ(p.sideButton(ToneAbSide::a)->look().trim, QStringLiteral("Ajuste de nível -3,0 dB"));
    EXPECT_EQ(p.sideButton(ToneAbSide::b)->look().trim, QStringLiteral("Ajuste de nível +3,0 dB"));

    // Space alternates: A first, then B.
    EXPECT_TRUE(press(p, Qt::Key_Space));
    drainEvents();
    EXPECT_TRUE(press(p, Qt::Key_Space));
    drainEvents();
    EXPECT_EQ(bar.session.playing(), ToneAbSide::b);
    EXPECT_TRUE(press(p, Qt::Key_A));
    drainEvents();
    EXPECT_EQ(bar.session.playing(), ToneAbSide::a);
    // The reveal button exists only in blind mode.
    EXPECT_FALSE(p.revealButton()->isVisible());
    // The grab must produce a non-empty image; the test checks nothing about its content.
    EXPECT_FALSE(quillo::test::grabPng(bar.page, QStringLiteral("library_ab_bar_amps"), QSize(980, 330)).isEmpty());

    // Blind: names and trims hidden until "Revelar".
    QTest::mouseClick(p.blindSwitch(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(bar.session.blind());
    for (ToneAbSide side : {ToneAbSide::a, ToneAbSide::b}) {
        EXPECT_EQ(p.sideButton(side)->look().title, QStringLiteral("Oculto (teste cego)"));
        EXPECT_TRUE(p.sideButton(side)->look().trim.isEmpty());
    }
    EXPECT_TRUE(p.revealButton()->isVisible());
    EXPECT_EQ(p.picker()->currentText(), b.displayName);  // the picker still names B
    EXPECT_FALSE(quillo::test::grabPng(bar.page, QStringLiteral("library_ab_bar_blind"), QSize(980, 330)).isEmpty());
    QTest::mouseClick(p.revealButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(p.revealButton()->isVisible());
    // The first draw put B on side A.
    EXPECT_EQ(p.sideButton(ToneAbSide::a)->look().title, b.displayName);
    EXPECT_EQ(p.sideButton(ToneAbSide::b)->look().title, a.displayName);

    // A failed load shows its text in red.
    bar.engine->answer = false;
    QTest::mouseClick(p.sideButton(ToneAbSide::b), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(p.errorLabel()->text(), ToneAbSession::loadErrorText());
    EXPECT_FALSE(p.errorLabel()->isHidden());
}

TEST(ToneAbPanel, CabinetsNeverShowATrimAndASideTakesNoTapDuringALoad)
{
    const auto a = abItem(QStringLiteral("a"), ToneFileKind::impulseResponse, QStringLiteral("Caixa 2x12"));
    const auto b = abItem(QStringLiteral("b"), ToneFileKind::impulseResponse, QStringLiteral("Caixa 4x12"));
    Bar bar(a, {b});
    ToneAbPanel& p = *bar.panel;
    // The title follows the file kind of item A, here cabinet impulse responses.
    EXPECT_EQ(p.titleLabel()->text(), QStringLiteral("COMPARAÇÃO A/B · GABINETES"));
    p.picker()->activated(0);
    drainEvents();
    // Cabinets are not level-matched, so neither side shows a trim line.
    EXPECT_TRUE(p.sideButton(ToneAbSide::a)->look().trim.isEmpty());
    EXPECT_TRUE(p.sideButton(ToneAbSide::b)->look().trim.isEmpty());
    // Hold keeps the fake engine's load pending until release is called, which leaves the session
    // busy in the meantime.
    bar.engine->hold = true;
    EXPECT_TRUE(press(p, Qt::Key_B));
    EXPECT_TRUE(bar.session.busy());
    EXPECT_FALSE(p.sideButton(ToneAbSide::a)->isEnabled());
    // While busy, the A key is still taken but starts no second load, so the engine has seen only
    // the B call.
    EXPECT_TRUE(press(p, Qt::Key_A));  // consumed; the load under way goes on alone
    EXPECT_EQ(bar.engine->calls.size(), 1);
    // Finishing the held load clears busy, marks B as playing and enables the side buttons again.
    bar.engine->release();
    drainEvents();
    EXPECT_EQ(bar.session.playing(), ToneAbSide::b);
    EXPECT_TRUE(p.sideButton(ToneAbSide::a)->isEnabled());
}

TEST(ToneSharedElements, EachShowsItsFieldsWithTheirTextsAndColours)
{
    QWidget page;
    darkPage(page);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(20, 4, 20, 16);
    column->setSpacing(6);

    auto* pillsFull = new QHBoxLayout;
    auto* pillsCompact = new QHBoxLayout;
    for (ToneCompatibility v : {ToneCompatibility::compatible, ToneCompatibility::compatibleWithLimits,
                                ToneCompatibility::notVerified, ToneCompatibility::incompatible}) {
        pillsFull->addWidget(new ToneStatusPill(v, false, &page));
        pillsCompact->addWidget(new ToneStatusPill(v, true, &page));
    }
    pillsFull->addStretch(1);
    pillsCompact->addStretch(1);
    auto* badges = new QHBoxLayout;
    for (ToneFileKind k : {ToneFileKind::nam, ToneFileKind::impulseResponse, ToneFileKind::unknown})
        badges->addWidget(new ToneKindBadge(k, &page));
    badges->addStretch(1);

    // A section title takes an optional accessory widget, here a kind badge; the later titles pass
    // nullptr and show none.
    column->addWidget(new ToneSectionTitle(QStringLiteral("COMPATIBILIDADE"), new ToneKindBadge(ToneFileKind::nam, &page), &page));
    column->addLayout(pillsFull);
    column->addLayout(pillsCompact);
    column->addLayout(badges);
    column->addWidget(new ToneSectionTitle(QStringLiteral("DADOS TÉCNICOS"), nullptr, &page));
    auto* rate = new ToneKeyValue(QStringLiteral("Taxa de amostragem"), QStringLiteral("44,1 kHz"), &page);
    column->addWidget(rate);
    column->addWidget(new ToneKeyValue(QStringLiteral("Origem"),
                                       QStringLiteral("/home/músico/Downloads/IRs de <teste> & outros/uma pasta com nome bem "
                                                      "comprido que precisa quebrar a linha/caixa 2x12.wav"),
                                       &page));
    column->addWidget(new ToneSectionTitle(QStringLiteral("ACHADOS"), nullptr, &page));
    // Info and unverifiable findings carry empty guidance, while the limitation and blocking
    // findings carry some.
    const ToneFinding info{QStringLiteral("i"), ToneFindingSeverity::info, QStringLiteral("Arquivo de 24 bits, convertido para 32 bits."), {}};
    const ToneFinding limit{QStringLiteral("l"), ToneFindingSeverity::limitation, QStringLiteral("Resposta mais longa que 8192 amostras."),
                            QStringLiteral("O final será cortado; em geral não se ouve.")};
    const ToneFinding unsure{QStringLiteral("u"), ToneFindingSeverity::unverifiable, QStringLiteral("Versão do modelo desconhecida."), {}};
    const ToneFinding block{QStringLiteral("b"), ToneFindingSeverity::blocking, QStringLiteral("Arquivo corrompido."),
                            QStringLiteral("Baixe o arquivo de novo.")};
    auto* limitTile = new ToneFindingTile(limit, &page);
    column->addWidget(new ToneFindingTile(info, &page));
    column->addWidget(limitTile);
    column->addWidget(new ToneFindingTile(unsure, &page));
    column->addWidget(new ToneFindingTile(block, &page));
    column->addWidget(new ToneBanner(ToneIcon::science, tone_colors::amber(),
                                     QStringLiteral("O teste no motor não está disponível: os modelos são julgados só pela estrutura."), &page));
    column->addWidget(new ToneBanner(ToneIcon::healing, tone_colors::teal(),
                                     QStringLiteral("Ao abrir: índice recuperado da cópia de segurança."), &page));
    column->addWidget(new ToneBanner(ToneIcon::info, tone_colors::accent(),
                                     QStringLiteral("Grave 30 segundos tocando e compare com a referência."), &page));
    column->addStretch(1);

    EXPECT_EQ(ToneStatusPill::textOf(ToneCompatibility::compatibleWithLimits), QStringLiteral("Compatível com limitações"));
    EXPECT_EQ(ToneStatusPill::colorOf(ToneCompatibility::incompatible), tone_colors::red());
    EXPECT_EQ(ToneKindBadge::textOf(ToneFileKind::impulseResponse), QStringLiteral("GABINETE · IR"));
    EXPECT_EQ(ToneFindingTile::colorOf(ToneFindingSeverity::unverifiable), tone_colors::greyBlue());
    // A tile prefixes its guidance with "O que fazer: " ahead of the finding's own text.
    EXPECT_EQ(limitTile->guidanceLabel()->text(), QStringLiteral("O que fazer: O final será cortado; em geral não se ouve."));
    // Every key-value row uses the same fixed label width, so the values line up in one column.
    EXPECT_EQ(rate->labelLabel()->width(), ToneKeyValue::kLabelWidth);
    // Values such as paths can be selected with the mouse so they can be copied.
    EXPECT_TRUE(rate->valueLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(quillo::test::grabPng(page, QStringLiteral("library_shared_elements"), QSize(760, 860)).isEmpty());
}

}  // namespace
