#pragma once
// Test helper: the codes of a list of findings, in order, for one-line comparisons.
#include "features/tone_library/domain/tone_records.h"

#include <QStringList>

#include <vector>

namespace quillo::app::test {

inline QStringList codesOf(const std::vector<ToneFinding>& findings)
{
    QStringList codes;
    for (const ToneFinding& f : findings) codes.append(f.code);
    return codes;
}

}  // namespace quillo::app::test
