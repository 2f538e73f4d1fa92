#pragma once

#include <QStringList>

#include <cstdio>

namespace pelmora {

// `pelmora-batch measure FOLDER [--sensitivity X] [--margin MS]`: the Volume library's
// measurement of every listed file, one JSON object per file in listing order, with
// the full outside-sentence metering beside it. Returns the process exit status.
int measure_command(const QStringList& args, std::FILE* out, std::FILE* err);

} // namespace pelmora
