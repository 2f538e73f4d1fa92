#include "core/review.h"

namespace pelmora {

namespace {

// Sentence peaks at or below this are never boosted; those below it are flagged.
constexpr int PEAK_FLOOR = 1000;

} // namespace

QStringList review_reasons(const Analysis& a) {
    QStringList reasons = a.review;
    if (!a.detected)
        reasons.append(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "No reliable sentence detected.")));
    if (low_peak(a))
        reasons.append(QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "Sentence peak is below 1,000; check the recording.")));
    if (a.file_peak >= 32767)
        reasons.append(QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "Recording reaches the 16-bit limit; possible clipping.")));
    reasons.removeDuplicates(); // keeps the first occurrence and the order of the rest
    return reasons;
}

bool low_peak(const Analysis& a) {
    return a.peak < PEAK_FLOOR;
}

bool volume_eligible(const Analysis& a) {
    return target_range(a).has_value();
}

std::optional<std::pair<int, int>> target_range(const Analysis& a) {
    if (!a.detected) return std::nullopt;
    if (a.peak > PEAK_FLOOR && a.peak < 4000) return std::make_pair(4500, 6500);
    if (a.peak > 23000) return std::make_pair(15000, 23000);
    return std::nullopt;
}

QString action(const Analysis& a) {
    if (low_peak(a)) return QStringLiteral("CHECK: peak below 1000");
    if (!a.detected) return QStringLiteral("CHECK: no sentence detected");
    if (const auto range = target_range(a))
        return (a.peak < range->first ? QStringLiteral("Boost to %1–%2") : QStringLiteral("Reduce to %1–%2"))
            .arg(range->first)
            .arg(range->second);
    return QStringLiteral("Keep unchanged");
}

} // namespace pelmora
