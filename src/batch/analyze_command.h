#pragma once

#include <QStringList>

#include <cstdio>

namespace pelmora {

// `pelmora-batch analyze FOLDER [--sensitivity X] [--margin MS]`: one JSON object per
// listed file, in listing order. Returns the process exit status.
int analyze_command(const QStringList& args, std::FILE* out, std::FILE* err);

} // namespace pelmora
