#pragma once
// Finding a choice in the block editor's open bottom sheet by its text.
#include "design_system/bottom_sheet.h"
#include "features/setup_editor/setup_sheets.h"

#include <QLabel>
#include <QString>
#include <QWidget>

namespace quillo::app::test {

// The row reading `text` in the sheet open over `host`; null when no sheet is
// open or none reads so.
inline SetupPickRow* rowNamed(const QWidget* host, const QString& text)
{
    const BottomSheet* sheet = BottomSheet::openOn(host);
    if (sheet == nullptr) return nullptr;
    for (SetupPickRow* row : sheet->content()->findChildren<SetupPickRow*>())
        if (row->textLabel()->text() == text) return row;
    return nullptr;
}

}  // namespace quillo::app::test
