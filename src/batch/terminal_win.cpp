/*
 * Asks the C runtime whether a stream is a terminal; holding the standard streams does nothing
 * here.
 */
#include "batch/progress.h"

#include <io.h>

namespace pelmora {

bool is_terminal(std::FILE* stream) {
    return ::_isatty(::_fileno(stream)) != 0;
}

void hold_standard_streams() {}

} // namespace pelmora
