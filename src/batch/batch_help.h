#pragma once

#include "cli/command_help.h"

#include <QString>

#include <optional>

namespace pelmora {

// The help of pelmora-batch as a whole: every command and every option.
HelpPage batch_help_page();

// The help of one command (`pelmora-batch analyze --help`), or nothing for a name that
// is not a command.
std::optional<HelpPage> command_help_page(const QString& command);

// The one usage line of a command, "usage: pelmora-batch COMMAND …", printed with a
// usage error. Empty for a name that is not a command.
QString command_usage(const QString& command);

} // namespace pelmora
