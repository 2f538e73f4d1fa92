#include "review.h"

namespace pelmora {

QStringList review_reasons(const Analysis& a) {
    QStringList reasons = a.review;
    if (!a.detected) reasons.append(QStringLiteral("No reliable sentence detected."));
    if (a.peak < 1000) reasons.append(QStringLiteral("Sentence peak is below 1,000; check the recording."));
    if (a.file_peak >= 32767) reasons.append(QStringLiteral("Recording reaches the 16-bit limit; possible clipping."));
    reasons.removeDuplicates(); // keeps the first occurrence and the order of the rest
    return reasons;
}

bool volume_eligible(const Analysis& a) {
    return a.detected && ((a.peak > 1000 && a.peak < 4000) || a.peak > 23000);
}

std::optional<std::pair<int, int>> target_range(const Analysis& a) {
    if (!a.detected) return std::nullopt;
    if (a.peak > 1000 && a.peak < 4000) return std::make_pair(4500, 6500);
    if (a.peak > 23000) return std::make_pair(15000, 23000);
    return std::nullopt;
}

QString action(const Analysis& a) {
    if (a.peak < 1000) return QStringLiteral("CHECK: peak below 1000");
    if (!a.detected) return QStringLiteral("CHECK: no sentence detected");
    if (a.peak > 1000 && a.peak < 4000) return QStringLiteral("Boost to 4500–6500");
    if (a.peak > 23000) return QStringLiteral("Reduce to 15000–23000");
    return QStringLiteral("Keep unchanged");
}

} // namespace pelmora
