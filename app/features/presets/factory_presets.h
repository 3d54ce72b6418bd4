#pragma once
// The eight live cards and the built-in bank. The cards are eight preset
// objects built once, shared by reference with every screen that shows or edits
// them and changed in place; an untouched snapshot of them hands out fresh
// copies for the bank. UI thread only.
#include "features/presets/preset_values.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace quillo::app {

class QuilloSongBoard;

enum class QuilloBankType { factory, user };

struct QuilloBank {
    QString id;    // "violao_bank1", or "song:" + a song board's id
    QString name;  // what the header and the bank picker show
    QuilloBankType type = QuilloBankType::factory;
};

struct QuilloFactoryBankContent {
    QuilloBank bank;
    std::vector<QuilloPresetValues> presets;  // eight fresh copies, owned by the caller
    QStringList displayNames;                 // what each card shows while this bank is loaded
};

// The eight card objects in card order, built on first use and never rebuilt.
std::vector<std::shared_ptr<QuilloPresetValues>>& quilloFactoryPresets();

// What each live card is called now, in card order: the names of the bank or
// song board last loaded into the cards (the built-in bank's at first). Every
// screen that loads the cards writes it; the Studio tab reads it.
QStringList& quilloLiveCardNames();

// A song board into the cards: each filled slot's values and base preset's
// name into its card; an empty slot leaves its card as it is.
void loadSongBoardIntoCards(const QuilloSongBoard& board);

// Eight new copies of the presets as they were built; new objects on every call.
std::vector<QuilloPresetValues> originalFactoryPresetsCopy();

// The built-in banks of this platform: the one bank "BANK 1 VIOLÃO", made anew on every call.
std::vector<QuilloFactoryBankContent> factoryBankContentsForPlatform();

}  // namespace quillo::app
