/*
 * Builds the full-screen morph page on top of a MorphEditorController that the page creates and
 * owns. The page has a title bar, a listen A/B bar with a refusal line, and a scrolling list: amp,
 * drive and cabinet choices, a guitar section, the slider and switch rows from morphEditorRows(),
 * the momentary switch, the two transition times, and the reset and remove buttons. Each control
 * calls the controller through guarded(kPrefix, ...). The controller's changed signal runs
 * refresh(), which reads everything back from the controller, so widgets never hold their own copy
 * of B. openMorphEditor places a page over a host and deletes it on closeRequested.
 */
#include "features/morph_editor/morph_editor_screen.h"

#include "design_system/number_format.h"
#include "design_system/plain_label.h"
#include "design_system/quillo_dialogs.h"
#include "design_system/quillo_icons.h"
#include "design_system/quillo_switch.h"
#include "design_system/snack_bar.h"
#include "features/rig/guitar_catalogue.h"
#include "features/setup_editor/live_setup_screen.h"
#include "shared/event_guard.h"
#include "shared/page_close.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace quillo::app {

namespace {

// Prefix handed to every guarded(...) and runGuarded(...) call in this file.
constexpr const char* kPrefix = "QUILLO MORPH:";
const QColor kRed(0xFFFF4D4Fu);

// Tool buttons for the page: they never take keyboard focus, and they show a pointing cursor.
QPushButton* flatButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// The controller is created first because the row closures below capture it by reference. It is
// parented to this page, so it shares the page's lifetime.
MorphEditorScreen::MorphEditorScreen(QuilloEngineBridge& bridge, const QuilloPresetValues& a, MorphEditorArgs args,
                                     QWidget* parent)
    : QWidget(parent), m_accent(args.presetColor)
{
    // The controller sends the first table now, before anything is drawn.
    m_controller = new MorphEditorController(bridge, a, std::move(args), this);
    // Local alias used by the closures; they capture the controller object, not this page.
    MorphEditorController& c = *m_controller;
    const QString accent = m_accent.name();

    setObjectName(QStringLiteral("morphEditorScreen"));
    // Opened over the live screen: the page's own colour under every part of
    // it, or the live panel would show through the bars without a background.
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    // The selector names this page's object name, so the background rule does not cascade into the
    // child widgets.
    setStyleSheet(QStringLiteral("QWidget#morphEditorScreen { background: #0B0E13; }"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Title bar.
    auto* header = new QWidget(this);
    header->setStyleSheet(QStringLiteral("background: #10141B;"));
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(12, 10, 18, 10);
    head->setSpacing(12);
    m_back = flatButton({}, header);
    m_back->setIcon(quilloIcon(QuilloIcon::chevronLeft, QColor(0xFFF5F6F8u), 22));
    m_back->setFixedSize(40, 40);
    m_back->setToolTip(QStringLiteral("Voltar"));
    m_back->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    head->addWidget(m_back);
    setPageCloseControl(this, m_back);
    m_title = plainLabel(c.title(), QStringLiteral("color: #F5F6F8; font-size: 18px; font-weight: 700;"), header);
    head->addWidget(m_title, 1);
    m_test = flatButton(QStringLiteral("TESTAR SEM SALVAR"), header);
    m_test->setToolTip(QStringLiteral("Usa o MORPH neste card, que o guarda também depois de fechar o app (o banco de "
                                      "fábrica não muda). Para um preset novo com ele, use SALVAR COMO PRESET."));
    m_test->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                         " padding: 8px 12px; font-size: 13px; font-weight: 700; }")
                              .arg(accent));
    head->addWidget(m_test);
    m_saveAs = flatButton(QStringLiteral("SALVAR COMO PRESET"), header);
    m_saveAs->setStyleSheet(QStringLiteral("QPushButton { color: #000000; background: %1; border: none; border-radius: 10px;"
                                           " padding: 9px 16px; font-size: 13px; font-weight: 700; }")
                                .arg(accent));
    head->addWidget(m_saveAs);
    page->addWidget(header);
    // leave() calls none of the opener's callbacks; the page closes only through the controller's
    // closeRequested, forwarded below.
    connect(m_back, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->leave(); }));
    connect(m_test, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->testWithoutSaving(); }));
    // Each click builds a new dialog, which deletes itself when closed (see openSaveAsDialog).
    connect(m_saveAs, &QPushButton::clicked, this, guarded(kPrefix, [this] { openSaveAsDialog()->open(); }));

    // Listen bar, refusal line and hint stay above the scrolling rows.
    auto* top = new QWidget(this);
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(18, 12, 18, 6);
    topColumn->setSpacing(8);
    auto* listen = new QHBoxLayout;
    listen->setSpacing(0);
    m_listenA = flatButton(QStringLiteral("OUVIR A"), top);
    m_listenB = flatButton(QStringLiteral("OUVIR B"), top);
    for (QPushButton* b : {m_listenA, m_listenB}) {
        b->setMinimumHeight(44);
        listen->addWidget(b, 1);
    }
    // Which button looks selected is not set here: refresh() styles both from listeningB() after
    // the controller emits changed.
    connect(m_listenA, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->listen(false); }));
    connect(m_listenB, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->listen(true); }));
    topColumn->addLayout(listen);
    // Hidden or shown by refresh() according to the controller's refused().
    m_refused = plainLabel(QStringLiteral("Motor ocupado: ajuste de novo para reenviar."),
                           QStringLiteral("color: %1; font-size: 13px; font-weight: 700;").arg(kRed.name()), top);
    topColumn->addWidget(m_refused);
    auto* hint = plainLabel(QStringLiteral("Ajuste aqui como o preset deve soar no estado B. Amp, drive e gabinete "
                                           "diferentes trocam sem corte; o resto desliza no tempo de subida."),
                            QStringLiteral("color: #9AA3B2; font-size: 12px;"), top);
    hint->setWordWrap(true);
    topColumn->addWidget(hint);
    page->addWidget(top);

    // The rows.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: #0B0E13; }"));
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("morphBody"));
    content->setStyleSheet(QStringLiteral("QWidget#morphBody { background: #0B0E13; }"));
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(18, 6, 18, 24);
    body->setSpacing(6);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);

    // The three boxes start empty and are filled by refresh().
    body->addWidget(sectionLabel(QStringLiteral("AMP / DRIVE / GABINETE EM B (MORPH M2)"), content));
    m_amp = addChoice(QStringLiteral("Amp em B"), body);
    m_drive = addChoice(QStringLiteral("Drive em B"), body);
    m_cabinet = addChoice(QStringLiteral("Gabinete em B"), body);
    // activated fires only on a user's pick, not when refresh() sets the index. Each item's data
    // is the model's int value, cast back to its enum id here.
    connect(m_amp, &QComboBox::activated, this, guarded(kPrefix, [this](int i) {
                m_controller->chooseAmp(static_cast<QuilloNamModelId>(m_amp->itemData(i).toInt()));
            }));
    connect(m_drive, &QComboBox::activated, this, guarded(kPrefix, [this](int i) {
                m_controller->chooseDrive(static_cast<QuilloDriveModelId>(m_drive->itemData(i).toInt()));
            }));
    connect(m_cabinet, &QComboBox::activated, this,
            guarded(kPrefix, [this](int i) { m_controller->chooseCabinet(m_cabinet->itemData(i).toString()); }));

    // Empty holder, filled by buildGuitarSection(). refresh() calls it whenever the guitar model
    // differs from m_guitarModelShown.
    m_guitarBox = new QWidget(content);
    m_guitarLayout = new QVBoxLayout(m_guitarBox);
    m_guitarLayout->setContentsMargins(0, 0, 0, 0);
    m_guitarLayout->setSpacing(6);
    body->addWidget(m_guitarBox);

    for (const MorphEditorRow& row : morphEditorRows()) {
        // The table returned by morphEditorRows() is static, so this pointer stays valid for the
        // page's life. It serves as the key of m_sliders and is captured by the row's closures.
        const MorphEditorRow* r = &row;  // the table is static
        const QString label = QString::fromUtf8(row.label);
        switch (row.kind) {
        case MorphRowKind::section: body->addWidget(sectionLabel(label, content)); break;
        case MorphRowKind::toggle: {
            // A click writes the flag into B. The getter stored in m_switchValues lets refresh()
            // set the switch back from B.
            QuilloSwitch* s = addSwitch(label, body, [&c, r](bool on) { c.setRowFlag(*r, on); });
            m_switchValues[s] = [&c, r] { return c.rowFlag(*r); };
            break;
        }
        case MorphRowKind::slider:
            // The row pulls its 0..1 position and its text from the controller on each refresh. A
            // move sets B through setRowPosition.
            m_sliders[r] = addSlider(
                label, [&c, r] { return c.rowPosition(*r); }, [&c, r] { return c.rowText(*r); },
                [&c, r](double p) { c.setRowPosition(*r, p); }, body);
            break;
        }
    }

    body->addWidget(sectionLabel(QStringLiteral("BOTÃO"), content));
    QuilloSwitch* momentary = addSwitch(QStringLiteral("Momentâneo (segurou = B, soltou = A)"), body,
                                        [&c](bool on) { c.setMomentary(on); });
    m_switchValues[momentary] = [&c] { return c.settings().momentary; };

    body->addWidget(sectionLabel(QStringLiteral("TEMPO DA TRANSIÇÃO"), content));
    const auto timeRow = [&](const QString& label, bool rise) {
        // Maps a time onto 0..1 over 50..5000 ms. For a time inside that range, 1000 ms gives
        // (1000 - 50) / 4950 ≈ 0.19.
        auto position = [&c, rise] { return (clampForDisplay(rise ? c.settings().riseMs : c.settings().fallMs, 50, 5000) - 50) / 4950; };
        auto text = [&c, rise] { return formatWhole(clampForDisplay(rise ? c.settings().riseMs : c.settings().fallMs, 50, 5000)); };
        auto moved = [&c, rise](double p) {
            // Inverse of the mapping above: position 0.19 gives about 50 + 0.19 * 4950 ≈ 990 ms.
            // Any position at or past 1 gives exactly 5000.
            const double ms = p >= 1.0 ? 5000.0 : 50.0 + p * 4950.0;
            if (rise) c.setRiseMs(ms);
            else c.setFallMs(ms);
        };
        // These rows have no table row, so they are kept in m_otherSliders for refresh() and
        // sliderRow().
        m_otherSliders << addSlider(label, position, text, moved, body);
    };
    timeRow(QStringLiteral("A para B (ms)"), true);
    timeRow(QStringLiteral("B para A (ms)"), false);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_sameAsA = flatButton(QStringLiteral("B IGUAL A A"), content);
    m_remove = flatButton(QStringLiteral("REMOVER MORPH"), content);
    m_sameAsA->setStyleSheet(QStringLiteral("QPushButton { color: #F5F6F8; background: transparent; border: 1px solid #3A4150;"
                                            " border-radius: 12px; padding: 12px; font-size: 14px; font-weight: 700; }"));
    // The disabled look shows when canRemove() is false, that is, when the opener passed no morph.
    m_remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                                           " border-radius: 12px; padding: 12px; font-size: 14px; font-weight: 700; }"
                                           "QPushButton:disabled { color: #4A3034; border-color: #3A2A2E; }")
                                .arg(kRed.name()));
    buttons->addWidget(m_sameAsA, 1);
    buttons->addWidget(m_remove, 1);
    body->addSpacing(10);
    body->addLayout(buttons);
    body->addStretch(1);
    connect(m_sameAsA, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->resetBToA(); }));
    connect(m_remove, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->removeMorph(); }));

    // refresh() is the only way controller state reaches the widgets. closeRequested is forwarded
    // to this page's signal. Messages go to the shared snack bar.
    connect(m_controller, &MorphEditorController::changed, this, [this] { refresh(); });
    connect(m_controller, &MorphEditorController::closeRequested, this, &MorphEditorScreen::closeRequested);
    connect(m_controller, &MorphEditorController::message, this, [](const QString& text) { SnackBar::shared().show(text); });
    // First fill: the choice lists, the listen highlight, the guitar section and every row, before
    // the page is shown.
    refresh();
}

QWidget* MorphEditorScreen::sectionLabel(const QString& text, QWidget* parent)
{
    auto* l = plainLabel(text, QStringLiteral("color: #9AA3B2; font-size: 12px; font-weight: 700; letter-spacing: 1px;"
                                              " padding-top: 14px;"),
                         parent);
    return l;
}

// Adds a label plus combo box row to the widget that owns `into`. The chevron label sits inside
// the box's right edge and lets mouse events through, so a press on it still opens the box.
QComboBox* MorphEditorScreen::addChoice(const QString& label, QVBoxLayout* into)
{
    auto* holder = new QWidget(into->parentWidget());
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);
    auto* name = plainLabel(label, QStringLiteral("color: #C9D1DC; font-size: 13px; font-weight: 700;"), holder);
    name->setFixedWidth(200);
    row->addWidget(name);
    auto* box = new QComboBox(holder);
    box->setFocusPolicy(Qt::NoFocus);
    box->setMinimumHeight(34);
    box->setStyleSheet(QStringLiteral("QComboBox { color: #F5F6F8; background: #141922; border: 1px solid %1;"
                                      " border-radius: 8px; padding: 4px 10px; font-size: 13px; font-weight: 700; }"
                                      // The style's own drop-down button painted square over the rounded
                                      // right edge; our chevron below stands in for it.
                                      "QComboBox::drop-down { border: none; background: transparent; width: 28px; }"
                                      "QComboBox QAbstractItemView { color: #F5F6F8; background: #141922;"
                                      " selection-background-color: %1; }")
                           .arg(m_accent.name()));
    // The layout is set on the combo box itself, so its stretch pushes the arrow to the box's
    // right edge, 10 px in.
    auto* arrowRow = new QHBoxLayout(box);
    arrowRow->setContentsMargins(0, 0, 10, 0);
    arrowRow->addStretch(1);
    auto* arrow = new QLabel(box);
    arrow->setPixmap(quilloIcon(QuilloIcon::chevronDown, QColor(0xFFC9D1DCu), 16).pixmap(16, 16));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrowRow->addWidget(arrow);
    row->addWidget(box, 1);
    into->addWidget(holder);
    return box;
}

// The switch reacts to clicked, which a user's tap emits and setChecked does not. It is registered
// in m_switches under its label so switchOf can find it; a second switch with the same label
// replaces the first entry.
QuilloSwitch* MorphEditorScreen::addSwitch(const QString& label, QVBoxLayout* into, std::function<void(bool)> changed)
{
    auto* holder = new QWidget(into->parentWidget());
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(plainLabel(label, QStringLiteral("color: #F5F6F8; font-size: 13px; font-weight: 700;"), holder), 1);
    auto* s = new QuilloSwitch(m_accent, holder);
    s->setCheckable(true);
    s->setFocusPolicy(Qt::NoFocus);
    row->addWidget(s);
    into->addWidget(holder);
    connect(s, &QuilloSwitch::clicked, this, guarded(kPrefix, std::move(changed)));
    m_switches[label] = s;
    return s;
}

// Slider rows hold no value of their own. Each refresh asks `position` and `text` again, and a
// user's move calls `moved`.
SetupSliderRow* MorphEditorScreen::addSlider(const QString& label, std::function<double()> position,
                                             std::function<QString()> text, std::function<void(double)> moved,
                                             QVBoxLayout* into)
{
    auto* row = new SetupSliderRow(label, std::move(position), std::move(text), std::move(moved), m_accent,
                                   into->parentWidget());
    // Let go of a slider: its last position goes out now, not after the gap.
    connect(row->slider(), &QSlider::sliderReleased, this, guarded(kPrefix, [this] { m_controller->flushSend(); }));
    into->addWidget(row);
    return row;
}

// Replaces the guitar section with one for the current model. The old piezo switch's entries are
// dropped first; otherwise refresh() would call the getter of a switch that is being deleted.
void MorphEditorScreen::buildGuitarSection()
{
    if (m_piezo != nullptr) {
        m_switchValues.erase(m_piezo);
        m_switches.erase(QStringLiteral("PIEZO COM EFEITOS em B"));
    }
    // Each old widget is hidden and detached at once, so it leaves the box and guitarTexts() right
    // away. deleteLater defers its destruction to the event loop, so a widget whose own signal led
    // here is not destroyed inside that signal.
    for (QWidget* w : m_guitarBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    while (QLayoutItem* item = m_guitarLayout->takeAt(0)) delete item;
    m_chips.clear();
    m_piezo = nullptr;
    m_guitarSliders.clear();

    MorphEditorController& c = *m_controller;
    const MorphGuitar g = c.guitar();
    m_guitarModelShown = g.model;
    // Model 0 gets only a heading and a hint: no chips, no piezo switch and no knobs. m_chips and
    // m_guitarSliders stay empty.
    if (g.model == 0) {
        m_guitarLayout->addWidget(sectionLabel(QStringLiteral("GUITARRA EM B"), m_guitarBox));
        auto* hint = plainLabel(QStringLiteral("Escolha uma guitarra virtual no botão GUITARRA para mudar a chave "
                                               "(ex.: PIEZO) no estado B."),
                                QStringLiteral("color: #9AA3B2; font-size: 12px;"), m_guitarBox);
        hint->setWordWrap(true);
        m_guitarLayout->addWidget(hint);
        return;
    }
    const QuilloGuitarModel& model = GuitarCatalogue::modelOrFirst(g.model);
    m_guitarLayout->addWidget(sectionLabel(QStringLiteral("GUITARRA EM B (") + model.name + QStringLiteral(")"), m_guitarBox));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (int i = 0; i < static_cast<int>(model.pickupOptions.size()); ++i) {
        auto* chip = flatButton(model.pickupOptions[static_cast<std::size_t>(i)].label, m_guitarBox);
        chip->setCheckable(true);
        // Positions are 1-based: the first chip (i = 0) chooses position 1, and refresh() checks
        // it when position == i + 1.
        const int place = i + 1;
        connect(chip, &QPushButton::clicked, this, guarded(kPrefix, [this, place] { m_controller->chooseGuitarPosition(place); }));
        chips->addWidget(chip);
        m_chips << chip;
    }
    chips->addStretch(1);
    m_guitarLayout->addLayout(chips);
    // The piezo switch is built only for model id 5. Its getter reads the resolved guitar each
    // time.
    if (g.model == 5) {
        m_piezo = addSwitch(QStringLiteral("PIEZO COM EFEITOS em B"), m_guitarLayout,
                            [&c](bool on) { c.setGuitarPiezoFx(on); });
        m_switchValues[m_piezo] = [&c] { return c.guitar().piezoFx; };
    }
    const auto knob = [&](const QString& label, bool volume) {
        auto value = [&c, volume] { return volume ? c.guitar().volume : c.guitar().tone; };
        // Volume and tone are 0..10 shown on a 0..1 slider. For a value in range, 7.5 shows at
        // 0.75 with the text "7.5", and moving to 0.75 sets 7.5.
        m_guitarSliders << addSlider(
            label, [value] { return clampForDisplay(value(), 0, 10) / 10.0; },
            [value] { return formatFixed(clampForDisplay(value(), 0, 10), 1); },
            [&c, volume](double p) {
                if (volume) c.setGuitarVolume(p * 10.0);
                else c.setGuitarTone(p * 10.0);
            },
            m_guitarLayout);
    };
    knob(QStringLiteral("Volume da guitarra"), true);
    knob(QStringLiteral("Tone da guitarra"), false);
}

// Signals are blocked for the whole fill. The items are rebuilt only when their count, data or
// text differ, so an unchanged list is not cleared on every refresh. findData gives -1 when
// `current` is not among the items, which leaves the box with no selection.
void MorphEditorScreen::fillChoice(QComboBox* box, const QList<QPair<QVariant, QString>>& items, const QVariant& current)
{
    const QSignalBlocker block(box);
    bool same = box->count() == items.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = box->itemData(i) == items[i].first && box->itemText(i) == items[i].second;
    if (!same) {
        box->clear();
        for (const auto& [value, text] : items) box->addItem(text, value);
    }
    box->setCurrentIndex(box->findData(current));
}

// Reads every shown value back from the controller. Call it after any change; the changed signal
// already does.
void MorphEditorScreen::refresh()
{
    MorphEditorController& c = *m_controller;
    const QString on = QStringLiteral("QPushButton { color: #FFFFFF; background: %1; border: none; padding: 10px;"
                                      " font-size: 14px; font-weight: 700; }")
                           .arg(m_accent.name());
    const QString off = QStringLiteral("QPushButton { color: #8A93A2; background: #161B24; border: none; padding: 10px;"
                                       " font-size: 14px; font-weight: 700; }");
    m_listenA->setStyleSheet(c.listeningB() ? off : on);
    m_listenB->setStyleSheet(c.listeningB() ? on : off);
    m_refused->setVisible(c.refused());

    // One list is reused for the three boxes. Amp and drive items carry int values; cabinet items
    // carry the id string, labelled through cabinetLabel.
    QList<QPair<QVariant, QString>> items;
    for (const MorphChoiceItem& i : c.ampItems()) items.append({i.value, i.label});
    fillChoice(m_amp, items, c.ampValue());
    items.clear();
    for (const MorphChoiceItem& i : c.driveItems()) items.append({i.value, i.label});
    fillChoice(m_drive, items, c.driveValue());
    items.clear();
    for (const QString& id : c.cabinetItems()) items.append({id, c.cabinetLabel(id)});
    fillChoice(m_cabinet, items, c.currentCabinet());

    // The rebuild has to come before the chip and guitar-slider loops below, since it replaces
    // m_chips and m_guitarSliders.
    if (c.guitar().model != m_guitarModelShown) buildGuitarSection();
    const int position = c.guitar().position;
    for (int i = 0; i < m_chips.size(); ++i) {
        const bool chosen = position == i + 1;
        m_chips[i]->setChecked(chosen);
        m_chips[i]->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                                                 " border-radius: 14px; padding: 6px 14px; font-size: 12px; font-weight: 700; }")
                                      .arg(chosen ? QStringLiteral("#000000") : QStringLiteral("#C9D1DC"),
                                           chosen ? m_accent.name() : QStringLiteral("#141922"),
                                           chosen ? m_accent.name() : QStringLiteral("#2A3140")));
    }
    for (SetupSliderRow* row : m_guitarSliders) row->refresh();
    for (auto& [row, widget] : m_sliders) widget->refresh();
    for (SetupSliderRow* row : m_otherSliders) row->refresh();
    // Blocked so that setting a switch from B is not taken as a new change.
    for (auto& [s, value] : m_switchValues) {
        const QSignalBlocker block(s);
        s->setChecked(value());
    }
    m_remove->setEnabled(c.canRemove());
}

// Table rows are found by the address of morphEditorRow(label, section). Time and guitar sliders
// are found by their name label's text. Gives nullptr when neither matches.
SetupSliderRow* MorphEditorScreen::sliderRow(const char* label, const char* section) const
{
    const auto found = m_sliders.find(&morphEditorRow(label, section));
    if (found != m_sliders.end()) return found->second;
    for (SetupSliderRow* row : m_otherSliders + m_guitarSliders)
        if (row->nameLabel()->text() == QString::fromUtf8(label)) return row;
    return nullptr;
}

QuilloSwitch* MorphEditorScreen::switchOf(const QString& label) const
{
    const auto found = m_switches.find(label);
    return found == m_switches.end() ? nullptr : found->second;
}

// Collects the texts of every label and button under the guitar box, at any depth. Widgets of a
// rebuilt section are already detached, so only the current ones appear.
QStringList MorphEditorScreen::guitarTexts() const
{
    QStringList texts;
    for (QWidget* w : m_guitarBox->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
        else if (auto* b = qobject_cast<QPushButton*>(w)) texts << b->text();
    }
    return texts;
}

// The name field starts as the card's preset name plus " A-B"; for example, "Clean" gives "Clean
// A-B". The QPointer stops the accepted handler from reaching the controller if this page is gone
// by then.
QuilloTextDialog* MorphEditorScreen::openSaveAsDialog()
{
    auto* dialog = new QuilloTextDialog(
        {QStringLiteral("SALVAR COMO PRESET"), QStringLiteral("Nome do preset"),
         m_controller->args().presetName + QStringLiteral(" A-B"), QStringLiteral("SALVAR"), QStringLiteral("CANCELAR"),
         QStringLiteral("Vai para MEUS PRESETS com o MORPH (A e B) dentro. Depois é só colocar numa música.")},
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MorphEditorScreen> alive(this);
    connect(dialog, &QDialog::accepted, this, guarded(kPrefix, [alive, dialog] {
                if (alive) alive->m_controller->saveAsPreset(dialog->text());
            }));
    return dialog;
}

// Shows the page over the host's current rect and raises it above the host's other children. On
// closeRequested the page is hidden and deleted later, because the signal is still being emitted
// from inside it. onClosed then runs guarded, and only when one was given.
MorphEditorScreen* openMorphEditor(QWidget* host, QuilloEngineBridge& bridge, const QuilloPresetValues& a,
                                   MorphEditorArgs args, std::function<void()> onClosed)
{
    auto* page = new MorphEditorScreen(bridge, a, std::move(args), host);
    page->setGeometry(host->rect());
    page->show();
    page->raise();
    QObject::connect(page, &MorphEditorScreen::closeRequested, page, [page, onClosed = std::move(onClosed)] {
        page->hide();
        page->deleteLater();
        if (onClosed) runGuarded(kPrefix, onClosed);
    });
    return page;
}

}  // namespace quillo::app
