#pragma once

#include "core/types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace pelmora {

// Why a person should look at a recording. Detection finds the first nine; the review
// rules add the last three.
enum class Reason {
    IsolatedSound,
    NegativeMargin,
    OpeningSound,
    ClosingSound,
    LittleSilence,
    EdgeActivity,
    ShortRegion,
    SeparatedRegions,
    CloseLevels,
    NotDetected,
    LowPeak,
    Clipping,
};

// The reason's sentence as the analysis, the batch command's JSON, the export report and
// the saved review carry it: English, and marked for translation in "pelmora::Core", so
// that a window shows it in the user's language through core_text.
QString text(Reason reason);

// Whether confirming the selection settles the reason: every doubt about the boundaries
// does; a low peak and clipping stay until the level changes.
bool cleared_by_confirm(Reason reason);

// The reason whose text() this is, or none for a sentence that is not a review reason.
std::optional<Reason> reason_of(const QString& text);

// The analysis's own review sentences (detection's) that a confirmation keeps: the
// reasons cleared_by_confirm does not settle. Detection writes nothing else there.
QStringList kept_by_confirm(const QStringList& review);

// The reasons the review rules add to detection's for `a`, in the order they are shown:
// no sentence, a low peak, clipping.
QList<Reason> rule_reasons(const Analysis& a);

// What still flags `a` after the user confirmed its boundaries, in the order shown.
QList<Reason> reasons_after_confirm(const Analysis& a);

// The single source of review texts: counters, row badges, filters, panels and export
// notices all ask this, so a reason never shows in one place and not in another.
QStringList review_reasons(const Analysis& a);

// Whether the sentence peak is below the floor under which a recording is flagged for
// review and never boosted, whether or not a sentence was detected.
bool low_peak(const Analysis& a);

// Whether the recording reaches the 16-bit limit somewhere (possible clipping).
bool clipping(const Analysis& a);

// Whether export changes the sentence's level (boost or reduction).
bool volume_eligible(const Analysis& a);

// The range export picks the new sentence peak from: (low, high), or none.
std::optional<std::pair<int, int>> target_range(const Analysis& a);

// Status text of the export record when the level stays as it is.
QString action(const Analysis& a);

} // namespace pelmora
