/*
 * Builds the short texts the window shows about unread files, convertible recordings, export
 * formats, detection settings and room tone. The functions keep no state and need no order of
 * calls; the two notices that count several kinds of file pass their parts through shown_list. An
 * empty result means there is nothing to say, and callers use it to hide or skip the text.
 */
#include "app/app_texts.h"

#include "app/tr.h"
#include "core/numeric.h"
#include "core/text_format.h"

#include <cmath>

namespace pelmora {

// Works on its own copy, so takeLast leaves the caller's list alone: "a", "b", "c" splits into "a,
// b" and "c", then joins as "a, b and c".
QString shown_list(QStringList parts) {
    if (parts.isEmpty()) return {};
    const QString last = parts.takeLast();
    if (parts.isEmpty()) return last;
    return Tr::tr("%1 and %2").arg(parts.join(Tr::tr(", ")), last);
}

QString shown_not_read(const SkippedEntries& skipped) {
    QStringList parts;
    // Picks the singular or plural of the closing sentence: 3 files and 2 subfolders give 5.
    int total = 0;
    // A kind is a format's name ("FLAC", "24-bit WAV"), the same in every language.
    for (const auto& [kind, n] : skipped.audio) {
        parts.append(Tr::tr("%1 %2 file(s)", nullptr, n).arg(grouped(n), kind));
        total += n;
    }
    if (skipped.subfolders > 0)
        parts.append(Tr::tr("%1 subfolder(s)", nullptr, skipped.subfolders).arg(grouped(skipped.subfolders)));
    total += skipped.subfolders;
    if (parts.isEmpty()) return {};
    return Tr::tr("%1 was/were not read.", nullptr, total).arg(shown_list(parts));
}

QString shown_convertible_notice(const std::vector<std::pair<QString, int>>& kinds) {
    if (kinds.empty()) return {};
    QStringList parts;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const auto& [kind, n] = kinds[i];
        // Only the first part carries the noun; later ones lean on it, as in "2 recordings are
        // FLAC and 1 is 24-bit WAV".
        parts.append(i == 0 ? Tr::tr("%1 recording(s) is/are %2", nullptr, n).arg(grouped(n), kind)
                            : Tr::tr("%1 is/are %2", nullptr, n).arg(grouped(n), kind));
    }
    return Tr::tr("%1; Pelmora works on 16-bit PCM WAV.").arg(shown_list(parts));
}

QString shown_unfit_summary(const QStringList& names) {
    if (names.isEmpty()) return QString();
    if (names.size() == 1)
        return Tr::tr("The saved review work of %1 was not used: its selection does not fit the recording.")
            .arg(names.front());
    // Names at most three files: with five, three and an ellipsis; with exactly three, no
    // ellipsis. The count still covers them all.
    const QStringList shown = names.mid(0, 3);
    const QString list =
        shown.join(QStringLiteral(", ")) + (names.size() > shown.size() ? QStringLiteral(", …") : QString());
    return Tr::tr(
               "The saved review work of %1 recordings was not used: their selections do not fit them (%2).",
               nullptr, int(names.size()))
        .arg(grouped(qint64(names.size())), list);
}

QString shown_export_format(const ExportFormat& format) {
    QStringList parts;
    if (format.trimmed) parts.append(Tr::tr("trimmed"));
    if (format.rate > 0) parts.append(Tr::tr("%1 Hz").arg(grouped(format.rate)));
    if (format.mono) parts.append(Tr::tr("mono"));
    return parts.join(QStringLiteral(" · "));
}

QString shown_detection(const DetectionSettings& settings) {
    const int m = settings.margin_ms;
    // QString::number writes a minus itself, so only the plus is added: 50 gives "+50", -20 gives
    // "-20", 0 stays "0".
    const QString margin = (m > 0 ? QStringLiteral("+") : QString()) + QString::number(m);
    const QString threshold = fixed(settings.sensitivity, 2);
    return settings.refine ? Tr::tr("threshold %1 · margin %2 ms · whole words on").arg(threshold, margin)
                           : Tr::tr("threshold %1 · margin %2 ms · whole words off").arg(threshold, margin);
}

QString shown_level_sentence(const SilenceEdit& edit) {
    if (!edit.level_offset_db()) return {};
    const double db = *edit.level_offset_db();
    // The sign goes into the choice of sentence, so the number is the rounded magnitude: -8.6
    // reads "9 dB quieter".
    const QString amount = QString::number(qint64(round_half_even(std::abs(db))));
    return db < 0 ? Tr::tr("Room tone %1 dB quieter than this recording's own").arg(amount)
                  : Tr::tr("Room tone %1 dB louder than this recording's own").arg(amount);
}

} // namespace pelmora
