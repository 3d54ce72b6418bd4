#pragma once
// The import, export and undo flows of the tool: the steps of the app's flows,
// with the dialogs answered by the arguments. Each returns the JSON line
// {"ok":true,"presets":[…],"levels":[…],"notes":[…]} or {"ok":false,"message":…}.
#include "features/tone_pack/domain/quillo_pack_manifest.h"

#include <QString>

#include <optional>

namespace quillo::tool {

app::QuilloPackJson importPack(const QString& path, bool originalVolume);
app::QuilloPackJson exportPreset(const QString& name, const QString& out, const std::optional<QString>& license,
                                 const QString& credit);
app::QuilloPackJson undoNewest();

}  // namespace quillo::tool
