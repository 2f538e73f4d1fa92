/*
 * Turns a version text into three numbers, throwing the same Failure for a wrong count of groups
 * or a bad group.
 */
#include "updates/version.h"

#include "core/types.h"

#include <QStringList>

namespace pelmora {

VersionTuple version_tuple(const QString& text) {
    const Failure invalid(QStringLiteral("Invalid release version."));
    const QStringList groups = text.split(QLatin1Char('.'));
    if (groups.size() != 3) throw invalid;
    VersionTuple result{};
    for (int i = 0; i < 3; ++i) {
        const QString& group = groups[i];
        if (group.isEmpty() || group.size() > 4) throw invalid;
        int value = 0;
        for (QChar c : group) {
            // ASCII digits only: Unicode digits of other scripts are not version numbers.
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) throw invalid;
            // Builds the number digit by digit, "12" giving 1, then 12; four digits at most keep
            // it within 9999.
            value = value * 10 + (c.unicode() - '0');
        }
        result[std::size_t(i)] = value;
    }
    return result;
}

} // namespace pelmora
