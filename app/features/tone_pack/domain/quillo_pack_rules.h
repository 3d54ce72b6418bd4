#pragma once
// The pack's text-cleaning and entry-name rules. Texts are counted in UTF-16
// code units, as QString counts them; a cut never splits a surrogate pair.
// Entry names are matched by hand: no regular-expression anchor can let a
// trailing line feed or anything else through.
#include "features/tone_pack/domain/quillo_pack_manifest_types.h"

#include <QString>

#include <optional>

namespace quillo::app {

struct QuilloPackResourceName {
    QString digest;
    QuilloPackResourceType type;
};

class QuilloPackRules {
public:
    static inline const QString defaultFallback = QStringLiteral("SOM IMPORTADO");

    // Control characters become blanks, runs of white space one blank, trimmed;
    // empty gives `fallback`; longer than 40 is cut and trimmed again.
    static QString cleanName(const QString& text, const QString& fallback = defaultFallback);
    // Control characters except tab, line feed and carriage return removed,
    // trimmed, cut to `max` (not trimmed again).
    static QString cleanText(const QString& text, int max = 500);
    // The first `max` code units, one fewer when that would split a surrogate pair.
    static QString cutAt(const QString& text, int max);

    static QString resourceFileName(const QString& digest, QuilloPackResourceType type);
    // "presets/p" + 1 to 3 digits + ".json".
    static bool isPresetFile(const QString& name);
    // 64 lower-case hexadecimal digits.
    static bool isDigest(const QString& text);
    // "resources/" + digest + ".nam" or ".wav".
    static std::optional<QuilloPackResourceName> resourceFile(const QString& name);
};

}  // namespace quillo::app
