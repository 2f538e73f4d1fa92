/*
 * Turns an analysis into the reasons a person should look at it and into the level change export
 * would make. A reason travels as its English sentence: text() writes it, and reason_of() finds
 * the reason again by comparing whole sentences, so the wording doubles as the key. The rules on
 * peak and detection are worked out afresh from the analysis on every call, while detection's own
 * doubts are read from its stored review list. Nothing here keeps state.
 */
#include "core/review.h"

namespace pelmora {

namespace {

// Sentence peaks at or below this are never boosted; those below it are flagged.
constexpr int PEAK_FLOOR = 1000;

} // namespace

QString text(Reason reason) {
    switch (reason) {
    case Reason::IsolatedSound:
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "pelmora::Core", "Isolated sound excluded outside the sentence; check the boundaries."));
    case Reason::NegativeMargin:
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "pelmora::Core",
            "Negative margin limited because the detected sentence is too short; check the selection."));
    case Reason::OpeningSound:
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "pelmora::Core", "Opening sound excluded before the sentence; check for quiet speech."));
    case Reason::ClosingSound:
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "pelmora::Core", "Closing sound excluded after the sentence; check the ending."));
    case Reason::LittleSilence:
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "pelmora::Core", "Little surrounding silence; check both sentence boundaries."));
    case Reason::EdgeActivity:
        return QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "Activity touches a recording edge; speech may be cut off."));
    case Reason::ShortRegion:
        return QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "Very short detected region; confirm it is speech."));
    case Reason::SeparatedRegions:
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "pelmora::Core", "Separated sound regions remain; check for pauses or extra noises."));
    case Reason::CloseLevels:
        return QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "Speech and background levels are close; check detection."));
    case Reason::NotDetected:
        return QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "No reliable sentence detected."));
    case Reason::LowPeak:
        return QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "Sentence peak is below 1,000; check the recording."));
    case Reason::Clipping:
        return QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "Recording reaches the 16-bit limit; possible clipping."));
    }
    // Reached only by a value outside the enumerators, since each case returns; the empty string
    // then stands for no reason.
    return QString();
}

bool cleared_by_confirm(Reason reason) {
    return reason != Reason::LowPeak && reason != Reason::Clipping;
}

std::optional<Reason> reason_of(const QString& sentence) {
    // Relies on the enumerators running from 0 without gaps and on Clipping being the last: a
    // reason added after it would not be found here.
    for (int r = 0; r <= int(Reason::Clipping); ++r)
        if (text(Reason(r)) == sentence) return Reason(r);
    return std::nullopt;
}

QStringList kept_by_confirm(const QStringList& review) {
    QStringList kept;
    for (const QString& sentence : review) {
        // A sentence that reason_of does not know is dropped too, not kept as a doubt.
        const std::optional<Reason> reason = reason_of(sentence);
        if (reason && !cleared_by_confirm(*reason)) kept.append(sentence);
    }
    return kept;
}

// The rules are independent of each other: an undetected recording with a peak of 500 gets both
// NotDetected and LowPeak.
QList<Reason> rule_reasons(const Analysis& a) {
    QList<Reason> reasons;
    if (!a.detected) reasons.append(Reason::NotDetected);
    if (low_peak(a)) reasons.append(Reason::LowPeak);
    if (clipping(a)) reasons.append(Reason::Clipping);
    return reasons;
}

QList<Reason> reasons_after_confirm(const Analysis& a) {
    QList<Reason> kept;
    for (const QString& sentence : kept_by_confirm(a.review))
        if (const std::optional<Reason> reason = reason_of(sentence)) kept.append(*reason);
    // A confirmed selection is a detected sentence.
    Analysis confirmed = a;
    confirmed.detected = true;
    // The stored sentences may already have given the same reason, so only those still absent are
    // added.
    for (Reason r : rule_reasons(confirmed))
        if (!cleared_by_confirm(r) && !kept.contains(r)) kept.append(r);
    return kept;
}

QStringList review_reasons(const Analysis& a) {
    QStringList reasons = a.review;
    for (Reason r : rule_reasons(a))
        reasons.append(text(r));
    reasons.removeDuplicates(); // keeps the first occurrence and the order of the rest
    return reasons;
}

bool low_peak(const Analysis& a) {
    return a.peak < PEAK_FLOOR;
}

// Covers both ends of the 16-bit range: 32767, and 32768 as the magnitude of a sample of -32768.
bool clipping(const Analysis& a) {
    return a.file_peak >= 32767;
}

bool volume_eligible(const Analysis& a) {
    return target_range(a).has_value();
}

// All limits are exclusive: peaks 1001 to 3999 are boosted and those from 23001 up are reduced,
// while 1000, 4000 and 23000 give no range and stay as they are.
std::optional<std::pair<int, int>> target_range(const Analysis& a) {
    if (!a.detected) return std::nullopt;
    if (a.peak > PEAK_FLOOR && a.peak < 4000) return std::make_pair(4500, 6500);
    if (a.peak > 23000) return std::make_pair(15000, 23000);
    return std::nullopt;
}

QString action(const Analysis& a) {
    // The low peak is tested first, so a recording that is also undetected reports its peak.
    // Further down, comparing with the range's lower end tells the two changes apart: a boosted
    // peak is under 4000 and so below 4500, a reduced one is over 23000 and so above 15000.
    if (low_peak(a)) return QStringLiteral("CHECK: peak below 1000");
    if (!a.detected) return QStringLiteral("CHECK: no sentence detected");
    if (const auto range = target_range(a))
        return (a.peak < range->first ? QStringLiteral("Boost to %1–%2") : QStringLiteral("Reduce to %1–%2"))
            .arg(range->first)
            .arg(range->second);
    return QStringLiteral("Keep unchanged");
}

} // namespace pelmora
