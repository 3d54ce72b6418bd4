/*
 * Builds the settings page as one scrolling column and keeps it in step with a SettingsController.
 * The constructor creates every widget once and routes each click or combo-box activation to a
 * controller call. render() copies the controller's current state back into the widgets whenever
 * the controller emits changed. Combo boxes are refreshed through fill(), which leaves an
 * unchanged list untouched. ChannelMeters paints the input channel's levels straight from the
 * controller's InputChannelWatch on each repaint that render() requests, and controller notices go
 * to the shared snack bar.
 */
#include "features/settings/settings_screen.h"

#include "features/settings/scrolling_page.h"
#include "design_system/quillo_brand_mark.h"
#include "design_system/snack_bar.h"
#include "l10n/quillo_locale_notifier.h"
#include "shared/event_guard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace quillo::app {
namespace {

// Passed to every guarded() wrapper in this file.
constexpr const char* kPrefix = "QUILLO DEBUG:";
const QColor kAccent = QColor::fromRgb(0xFF6A2B);

// Builds a word-wrapped label that shows its text literally, so markup characters are not
// interpreted, styled by one of the style sheets below.
QLabel* label(const QString& text, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

const QString kHeading = QStringLiteral("color: #8A93A3; font-size: 12px; font-weight: 800; letter-spacing: 2px;");
const QString kBody = QStringLiteral("color: #C9CED8; font-size: 13px;");
const QString kButton = QStringLiteral(
    "QPushButton { color: white; background: #1C222D; border: 1px solid #2E3644; border-radius: 10px; padding: 10px 14px;"
    " font-weight: 700; } QPushButton:hover { border-color: #FF6A2B; }");

// One language chip: the locale it selects, plus the flag and native name shown on the button.
struct LocaleChipInfo {
    QuilloLocale locale;
    const char* flag;
    const char* name;
};
// The order here is the order of the chips on screen; each entry's locale also indexes m_chips,
// which has four slots.
constexpr LocaleChipInfo kLocales[] = {{QuilloLocale::pt, "🇧🇷", "Português"},
                                       {QuilloLocale::en, "🇺🇸", "English"},
                                       {QuilloLocale::fr, "🇫🇷", "Français"},
                                       {QuilloLocale::es, "🇪🇸", "Español"}};

}  // namespace

// One bar per capture channel, filled from the bottom; red above 0.9.
class ChannelMeters : public QWidget {
public:
    // Keeps a reference to the watch, so the watch must outlive the widget; here it belongs to the
    // controller, which is a child of the screen.
    explicit ChannelMeters(const InputChannelWatch& watch, QWidget* parent) : QWidget(parent), m_watch(watch)
    {
        setMinimumHeight(72);
    }
    // Asks for 30 px per channel, matching the bar spacing in paintEvent; four channels ask for
    // 120 x 72.
    QSize sizeHint() const override { return {int(m_watch.meterLevels().size()) * 30, 72}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<double>& levels = m_watch.meterLevels();
        // Each channel i gets a 14 x 48 outline starting at x = 8 + 30 i, with its 1-based number
        // centred in a 30 px box beneath it. The highlighted channel gets a thicker accent outline
        // and a bold accent number.
        for (int i = 0; i < levels.size(); ++i) {
            const bool lit = m_watch.meterHighlighted(i);
            const QRectF bar(8 + i * 30, 4, 14, 48);
            p.setPen(QPen(lit ? kAccent : QColor(0x3A4150), lit ? 2 : 1));
            p.setBrush(QColor(0x12161E));
            p.drawRoundedRect(bar, 3, 3);
            // The level is clamped to 0..1 and fills up to 46 px of the 48 px bar, anchored 1 px
            // above its bottom edge (y = 52). A level of 0.5 gives a 23 px fill from y = 28 to 51.
            const double level = std::clamp(levels[i], 0.0, 1.0);
            p.setPen(Qt::NoPen);
            p.setBrush(level > InputChannelWatch::kRedAbove ? QColor(0xFF4D4D) : kAccent);
            p.drawRect(QRectF(bar.left() + 1, bar.bottom() - 1 - 46 * level, 12, 46 * level));
            QFont f = font();
            f.setBold(lit);
            p.setFont(f);
            p.setPen(lit ? kAccent : QColor(0xC9CED8));
            p.drawText(QRectF(bar.left() - 8, 54, 30, 16), Qt::AlignCenter, QString::number(i + 1));
        }
    }

private:
    const InputChannelWatch& m_watch;
};

// The controller is a child of this widget, so it lives as long as the screen and every lambda
// below can use m_controller directly.
SettingsScreen::SettingsScreen(SettingsController::Options options, Pages pages, QWidget* parent)
    : QWidget(parent), m_controller(new SettingsController(std::move(options), this))
{
    // makeScrollingPage returns the page's column layout; its parent widget is the page that owns
    // every widget created below.
    QVBoxLayout* column = makeScrollingPage(*this);
    QWidget* page = column->parentWidget();

    m_title = new QLabel(page);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: 800; letter-spacing: 2px;"));
    column->addWidget(m_title);

    // Language.
    m_languageHeading = label({}, kHeading, page);
    column->addWidget(m_languageHeading);
    auto* chips = new QHBoxLayout;
    // Each chip's lambda captures its locale by value, so a click always chooses that chip's
    // language.
    for (const LocaleChipInfo& info : kLocales) {
        auto* chip = new QPushButton(QString::fromUtf8(info.flag) + QStringLiteral("  ") + QString::fromUtf8(info.name), page);
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this,
                guarded(kPrefix, [this, locale = info.locale] { m_controller->chooseLocale(locale); }));
        // Stored by the locale's integer value so that render() and localeChip() can find a chip
        // from its locale.
        m_chips[static_cast<int>(info.locale)] = chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    // Audio.
    column->addSpacing(8);
    column->addWidget(label(QStringLiteral("ÁUDIO (LINUX)"), kHeading, page));
    column->addWidget(label(QStringLiteral("Padrão: Automático (usa o dispositivo padrão do sistema). Escolha um "
                                           "dispositivo específico da lista se quiser fixar uma interface em particular."),
                            kBody, page));
    column->addWidget(label(QStringLiteral("Audio Input"), kBody, page));
    m_capture = new QComboBox(page);
    m_capture->setMinimumHeight(36);
    column->addWidget(m_capture);
    // activated is emitted only on a user choice, not when fill() sets the index, so rebuilding a
    // list never sends a choice back to the controller. The item data holds the device id.
    connect(m_capture, &QComboBox::activated, this, guarded(kPrefix, [this](int i) {
                m_controller->chooseCapture(m_capture->itemData(i).toString());
            }));

    column->addWidget(label(QStringLiteral("Canal de entrada (onde a guitarra está plugada)"), kBody, page));
    m_channel = new QComboBox(page);
    m_channel->setMinimumHeight(36);
    column->addWidget(m_channel);
    // Channel ids are stored as strings in the item data and turned back into a number here; a
    // non-numeric id becomes 0 through toInt().
    connect(m_channel, &QComboBox::activated, this, guarded(kPrefix, [this](int i) {
                m_controller->chooseChannel(m_channel->itemData(i).toString().toInt());
            }));
    m_meters = new ChannelMeters(m_controller->channel(), page);
    column->addWidget(m_meters);
    m_status = label({}, kBody, page);
    column->addWidget(m_status);
    // The hint and its button sit in their own row widget so render() can show or hide both
    // together.
    m_hintRow = new QWidget(page);
    auto* hintRow = new QHBoxLayout(m_hintRow);
    hintRow->setContentsMargins(0, 0, 0, 0);
    m_hint = label({}, QStringLiteral("color: #FFC53D; font-size: 13px; font-weight: 700;"), m_hintRow);
    hintRow->addWidget(m_hint, 1);
    m_useAutomatic = new QPushButton(QStringLiteral("Usar Automático"), m_hintRow);
    m_useAutomatic->setStyleSheet(kButton);
    connect(m_useAutomatic, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->chooseChannel(-1); }));
    hintRow->addWidget(m_useAutomatic);
    column->addWidget(m_hintRow);

    column->addWidget(label(QStringLiteral("Audio Output"), kBody, page));
    m_render = new QComboBox(page);
    m_render->setMinimumHeight(36);
    column->addWidget(m_render);
    connect(m_render, &QComboBox::activated, this, guarded(kPrefix, [this](int i) {
                m_controller->chooseRender(m_render->itemData(i).toString());
            }));

    // Helper for the remaining buttons. It captures page by reference, so it is only usable inside
    // this constructor.
    const auto button = [&](const QString& text, std::function<void()> action) {
        auto* b = new QPushButton(text, page);
        b->setStyleSheet(kButton);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, guarded(kPrefix, std::move(action)));
        return b;
    };
    column->addWidget(button(QStringLiteral("Atualizar lista de dispositivos"), [this] { m_controller->reloadDevices(); }),
                      0, Qt::AlignLeft);
    // Each page button exists only when the caller supplied that callback, which is moved into the
    // button's handler.
    if (pages.openStagePro)
        column->addWidget(button(QStringLiteral("QUILLO STAGE PRO  ·  saídas de palco, monitor e metrônomo"),
                                 std::move(pages.openStagePro)));
    if (pages.openToneLibrary)
        column->addWidget(button(QStringLiteral("BIBLIOTECA DE TIMBRES  ·  importar e organizar NAM e IR"),
                                 std::move(pages.openToneLibrary)));

    // Diagnostics.
    column->addSpacing(8);
    column->addWidget(label(QStringLiteral("DIAGNÓSTICO"), kHeading, page));
    // The diagnostic hint is read once here; render() does not update this label.
    column->addWidget(label(m_controller->diagnosticHint(), kBody, page));
    auto* diagnostics = new QHBoxLayout;
    diagnostics->addWidget(button(QStringLiteral("Abrir pasta do diagnóstico"), [this] { m_controller->openDiagnosticFolder(); }));
    diagnostics->addWidget(button(QStringLiteral("Copiar e-mail do suporte"), [this] { m_controller->copySupportEmail(); }));
    diagnostics->addWidget(button(QStringLiteral("Escrever e-mail"), [this] { m_controller->writeEmail(); }));
    diagnostics->addStretch(1);
    column->addLayout(diagnostics);

    column->addSpacing(12);
    column->addWidget(new QuilloBrandMark(44, page), 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Every controller change redraws the whole screen through render().
    connect(m_controller, &SettingsController::changed, this, guarded(kPrefix, [this] { render(); }));
    connect(m_controller, &SettingsController::notice, this,
            guarded(kPrefix, [](const QString& text) { SnackBar::shared().show(text); }));
    // The first render fills the combo boxes, texts and chip styles before the screen is shown.
    render();
}

// Rewrites a combo box to list the entries and select current, with the box's signals blocked for
// the duration.
void SettingsScreen::fill(QComboBox* box, const std::vector<ChoiceEntry>& entries, const QString& current)
{
    const QSignalBlocker quiet(box);
    // Unchanged entries are left alone: the poll redraws every 80 ms and an open list must stay open.
    bool same = box->count() == int(entries.size());
    // The list counts as unchanged only if the count, every label and every id match, in order.
    for (int i = 0; same && i < box->count(); ++i)
        same = box->itemText(i) == entries[size_t(i)].label && box->itemData(i).toString() == entries[size_t(i)].id;
    if (same) {
        // findData returns -1 when current is not listed, so the first item is selected instead.
        // With ids {"a", "b"} and current "c", index 0 is selected.
        box->setCurrentIndex(std::max(0, box->findData(current)));
        return;
    }
    box->clear();
    for (const ChoiceEntry& e : entries) box->addItem(e.label, e.id);
    box->setCurrentIndex(std::max(0, box->findData(current)));
}

// Pulls everything from the controller in one pass: texts in the current locale, chip highlight,
// the three combo boxes, meters, status line and wrong-input hint.
void SettingsScreen::render()
{
    const QuilloStrings& strings = quilloStringsFor(m_controller->locale());
    m_title->setText(strings.settingsTitle);
    m_languageHeading->setText(strings.languageItem);
    // The chip for the current locale gets the accent style and every other chip gets the plain
    // one.
    for (const LocaleChipInfo& info : kLocales) {
        const bool current = info.locale == m_controller->locale();
        m_chips[static_cast<int>(info.locale)]->setStyleSheet(
            current ? QStringLiteral("QPushButton { color: #FF6A2B; background: rgba(255,106,43,40);"
                                     " border: 2px solid #FF6A2B; border-radius: 16px; padding: 8px 14px; font-weight: 800; }")
                    : QStringLiteral("QPushButton { color: #E6E9EF; background: #1C222D; border: 1px solid #2E3644;"
                                     " border-radius: 16px; padding: 8px 14px; }"));
    }
    fill(m_capture, m_controller->captureEntries(), m_controller->selectedCaptureId());
    fill(m_render, m_controller->renderEntries(), m_controller->selectedRenderId());
    const InputChannelWatch& watch = m_controller->channel();
    // Channel ids are compared as strings, so the selected channel is turned into its decimal text
    // first.
    fill(m_channel, watch.channelEntries(), QString::number(watch.selectedChannel()));
    // Meters are hidden when the watch reports no levels. updateGeometry is needed because
    // sizeHint grows with the channel count.
    m_meters->setVisible(!watch.meterLevels().isEmpty());
    m_meters->updateGeometry();
    m_meters->update();
    m_status->setText(watch.statusLine());
    const auto hint = m_controller->wrongInputHint();
    // The hint text is replaced only when a hint exists; a hidden row keeps its old text.
    m_hintRow->setVisible(hint.has_value());
    if (hint) m_hint->setText(*hint);
}

}  // namespace quillo::app
