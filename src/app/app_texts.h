#pragma once

#include "core/audio_core.h"
#include "core/export_format.h"
#include "core/folder_listing.h"
#include "core/silence.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The window's own wording of sentences core also writes for the batch command: the same
// English, made from translatable whole sentences, so that the window can say them in the
// user's language while the batch output stays English.
namespace pelmora {

// "a", "a and b", "a, b and c".
QString shown_list(QStringList parts);

// "3 FLAC files and 2 subfolders were not read.", or empty (as not_read_sentence).
QString shown_not_read(const SkippedEntries& skipped);

// "2 recordings are FLAC; Pelmora works on 16-bit PCM WAV.", or empty (as convertible_notice).
QString shown_convertible_notice(const std::vector<std::pair<QString, int>>& kinds);

// "The saved review work of 7.wav was not used: …", or empty (as unfit_summary).
QString shown_unfit_summary(const QStringList& names);

// "trimmed · 16,000 Hz · mono", or empty for whole copies as recorded (as export_format_label).
QString shown_export_format(const ExportFormat& format);

// "threshold 3.00 · margin +50 ms · whole words on" (as detection_summary).
QString shown_detection(const DetectionSettings& settings);

// "Room tone 9 dB quieter than this recording's own", or empty when the section matched
// the recording's room (as SilenceEdit::level_sentence).
QString shown_level_sentence(const SilenceEdit& edit);

} // namespace pelmora
