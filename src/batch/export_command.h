#pragma once

#include <QStringList>

#include <cstdio>

namespace pelmora {

// `pelmora-batch export FOLDER [--sensitivity X] [--margin MS] [--no-review]`: analyses
// the folder, puts back the review work the application saved for it and exports it into
// FOLDER/output, one JSON line per recording and a closing summary.
int export_command(const QStringList& args, std::FILE* out, std::FILE* err);

// `pelmora-batch review FOLDER`: the review work saved for FOLDER, one JSON line per
// recording.
int review_command(const QStringList& args, std::FILE* out, std::FILE* err);

// `pelmora-batch room-tone FILE --side left|right [--sensitivity X] [--margin MS]`.
int room_tone_command(const QStringList& args, std::FILE* out, std::FILE* err);

} // namespace pelmora
