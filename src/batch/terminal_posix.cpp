#include "batch/progress.h"

#include <unistd.h>

namespace pelmora {

bool is_terminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

} // namespace pelmora
