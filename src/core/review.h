#pragma once

#include "core/types.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace pelmora {

// The single source of review texts: counters, row badges, filters, panels and export
// notices all ask this, so a reason never shows in one place and not in another.
QStringList review_reasons(const Analysis& a);

// Whether the sentence peak is below the floor under which a recording is flagged for
// review and never boosted, whether or not a sentence was detected.
bool low_peak(const Analysis& a);

// Whether export changes the sentence's level (boost or reduction).
bool volume_eligible(const Analysis& a);

// The range export picks the new sentence peak from: (low, high), or none.
std::optional<std::pair<int, int>> target_range(const Analysis& a);

// Status text of the export record when the level stays as it is.
QString action(const Analysis& a);

} // namespace pelmora
