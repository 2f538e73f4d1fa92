#pragma once

#include <QStringList>

#include <cstdio>

namespace pelmora {

// `pelmora-batch spectrum FILE OUT.png`: writes the recording's spectrogram as a
// lossless 8-bit RGB PNG and prints {"width":W,"height":H,"window":M,"hop":H}.
// Returns the process exit status: 0, or 2 with the reason on `err`.
int spectrum_command(const QStringList& args, std::FILE* out, std::FILE* err);

} // namespace pelmora
