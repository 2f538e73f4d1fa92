/*
 * Formats numbers as text that no locale can alter, and trims sentences so they can be embedded in
 * others. The functions share no state and may be called in any order.
 */
#include "core/text_format.h"

#include <charconv>
#include <cmath>

namespace pelmora {

QString grouped(qint64 n) {
    const bool negative = n < 0;
    // Work on the magnitude as unsigned so that the smallest qint64 has one too.
    quint64 magnitude = negative ? quint64(0) - quint64(n) : quint64(n);
    QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    const qsizetype lead = digits.size() % 3;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // With 12345 the lead is 2, so the comma falls before index 2; with 123456 it is 0, and
        // the i > 0 test prevents a leading comma.
        if (i > 0 && (i - lead) % 3 == 0) out.append(QLatin1Char(','));
        out.append(digits[i]);
    }
    return negative ? QLatin1Char('-') + out : out;
}

QString fixed(double x, int decimals) {
    // The largest double needs 309 integer digits, a sign and a point, which leaves room for 89
    // decimals. Longer results take the QString fallback.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return QString::number(x, 'f', decimals);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString shortest_real(double x) {
    if (!std::isfinite(x)) return QStringLiteral("null");
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString as_clause(const QString& sentence) {
    QString clause = sentence.trimmed();
    // A closing ellipsis is kept whole, while "Done.." loses both stops.
    while (clause.endsWith(QLatin1Char('.')) && !clause.endsWith(QStringLiteral("...")))
        clause.chop(1);
    return clause;
}

} // namespace pelmora
