/*
 * Builds the base-preset sheet as one column: the factory cards first, then the user's presets,
 * each a tappable row. A row's index is its place in m_rowTexts, and tapRow() maps it back either
 * to a live factory card or to a user preset. showBasePresetPicker() loads the user presets, opens
 * the sheet, dismisses it on a tap, and reports the choice (or nothing) once it has closed.
 */
#include "features/song_boards/base_preset_picker.h"

#include "design_system/bottom_sheet.h"
#include "design_system/quillo_icons.h"
#include "features/presets/factory_presets.h"
#include "features/presets/preset_stores.h"
#include "features/song_boards/song_board_rows.h"
#include "shared/event_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <stdexcept>

namespace quillo::app {
namespace {

const QStringList& factoryCardNames()
{
    // The names are computed once, on first use, from the first factory bank. If that throws, the
    // static is left uninitialized and the next call tries again.
    static const QStringList names = [] {
        const auto banks = factoryBankContentsForPlatform();
        if (banks.empty()) throw std::logic_error("no built-in bank");
        return banks.front().displayNames;
    }();
    return names;
}

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    auto* label = songBoardText(text, 12, 800, QColor(0xFF9AA3B2u), parent);
    label->setContentsMargins(4, 8, 0, 2);
    return label;
}

}  // namespace

BasePresetChoice factoryBaseChoice(int index)
{
    const auto& cards = quilloFactoryPresets();
    // at() throws for an index outside the live cards. The card's current values are copied, so
    // later edits to the card do not reach the choice.
    const QuilloPresetValues& card = *cards.at(static_cast<std::size_t>(index));
    return {QuilloSongPresetBaseSource::factory, card.id(), factoryCardNames().at(index), card.copy()};
}

BasePresetChoice userBaseChoice(const QuilloUserPreset& preset)
{
    QuilloPresetValues values = preset.values.copy();
    // A cabinet response stored on the user preset takes precedence over the one in its values.
    if (preset.cabinetIrId) values.cabinetIrId = preset.cabinetIrId;
    return {QuilloSongPresetBaseSource::myPreset, preset.id, preset.name, std::move(values)};
}

BasePresetPickerSheet::BasePresetPickerSheet(QList<QuilloUserPreset> userPresets, QWidget* parent)
    : QWidget(parent), m_userPresets(std::move(userPresets))
{
    setObjectName(QStringLiteral("basePresetPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 4, 18, 18);
    column->setSpacing(8);
    column->addWidget(songBoardText(QStringLiteral("ESCOLHER PRESET BASE"), 16, 800, Qt::white, this));

    const auto addRow = [&](const QString& text) {
        // The index is taken before the text is appended, so each row's index equals its position:
        // factory rows come first, and user presets follow in list order.
        const int index = static_cast<int>(m_rowTexts.size());
        m_rowTexts << text;
        auto* row = new SongBoardRow(this);
        row->row()->addWidget(songBoardText(text, 14, 700, Qt::white, row), 1);
        auto* chevron = new QLabel(row);
        chevron->setPixmap(quilloIcon(QuilloIcon::chevronRight, QColor(255, 255, 255, 140), 20).pixmap(20, 20));
        chevron->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        row->row()->addWidget(chevron);
        connect(row, &SongBoardRow::tapped, this, guarded("QUILLO DEBUG:", [this, index] { tapRow(index); }));
        column->addWidget(row);
    };

    column->addWidget(sectionLabel(QStringLiteral("FACTORY PRESETS"), this));
    const int cards = static_cast<int>(quilloFactoryPresets().size());
    for (int i = 0; i < cards; ++i) addRow(factoryCardNames().at(i));
    column->addSpacing(10);
    column->addWidget(sectionLabel(QStringLiteral("MY PRESETS"), this));
    if (m_userPresets.isEmpty())
        column->addWidget(songBoardText(QStringLiteral("Nenhum My Preset salvo ainda."), 13, 400, QColor(0xFF9AA3B2u), this));
    for (const QuilloUserPreset& preset : m_userPresets) addRow(preset.name);
    column->addStretch(1);
}

QStringList BasePresetPickerSheet::rowTexts() const { return m_rowTexts; }

void BasePresetPickerSheet::tapRow(int row)
{
    const int cards = static_cast<int>(quilloFactoryPresets().size());
    if (row < 0 || row >= m_rowTexts.size()) throw std::out_of_range("no such row");
    // Example: with 8 cards and 2 user presets, row 9 selects m_userPresets[1]. The choice is
    // stored before rowTapped is emitted, so the close handler can read it.
    m_chosen = row < cards ? factoryBaseChoice(row) : userBaseChoice(m_userPresets.at(row - cards));
    emit rowTapped();
}

BasePresetPickerSheet* showBasePresetPicker(QWidget* context, PreferencesStore& preferences,
                                            std::function<void(std::optional<BasePresetChoice>)> done)
{
    // The presets are loaded before the visibility check, so a read failure throws before anything
    // opens.
    const QList<QuilloUserPreset> userPresets = QuilloUserPresetStore(preferences).loadAll();
    if (!context || !context->isVisible()) {
        done(std::nullopt);
        return nullptr;
    }
    auto* content = new BasePresetPickerSheet(userPresets);
    BottomSheetOptions options;
    options.initialFraction = 0.75;
    options.minFraction = 0.40;
    options.maxFraction = 0.92;
    BottomSheet* sheet = BottomSheet::open(context, content, options);
    QObject::connect(content, &BasePresetPickerSheet::rowTapped, sheet, [sheet] { sheet->dismiss(); });
    QPointer<BasePresetPickerSheet> guard(content);
    // The QPointer turns a content widget that is already gone into "no choice", and any close
    // without a tap also gives nothing because m_chosen is still empty.
    QObject::connect(sheet, &BottomSheet::closed, sheet, guarded("QUILLO DEBUG:", [guard, done = std::move(done)] {
                         done(guard ? guard->chosen() : std::nullopt);
                     }));
    return content;
}

}  // namespace quillo::app
