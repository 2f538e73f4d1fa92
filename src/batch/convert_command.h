#pragma once

#include <QStringList>

#include <cstdio>

namespace pelmora {

// `pelmora-batch convert SOURCE DEST [--rate HZ] [--mono] [--jobs N] [--progress]`: a
// 16-bit PCM WAV working copy in DEST of every audio file directly in SOURCE, one JSON
// line per file and a closing summary.
int convert_command(const QStringList& args, std::FILE* out, std::FILE* err);

} // namespace pelmora
