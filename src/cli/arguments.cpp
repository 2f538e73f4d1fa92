/*
 * Takes a command line apart in one pass from left to right: an argument is a positional, the "--"
 * marker, or an option looked up in the caller's list and kept as a flag or a value. The first
 * mistake ends the pass, and its sentence is returned in place of the parts.
 */
#include "cli/arguments.h"

namespace pelmora {

namespace {

const OptionSpec* find_option(const QList<OptionSpec>& options, const QString& name) {
    for (const OptionSpec& o : options)
        if (o.name == name) return &o;
    return nullptr;
}

} // namespace

std::variant<ParsedArguments, QString> parse_arguments(const QStringList& args,
                                                       const QList<OptionSpec>& options, bool single_dash) {
    ParsedArguments parsed;
    bool options_ended = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool looks_like_option = a.size() > 1 && a.startsWith(QLatin1Char('-'));
        if (options_ended || !looks_like_option) {
            parsed.positionals.append(a);
            continue;
        }
        if (a == QLatin1String("--")) {
            options_ended = true;
            continue;
        }
        // Split at the first equals sign only: "--name=a=b" gives the value "a=b", and "--name="
        // gives an empty value that still counts as given.
        const qsizetype equals = a.indexOf(QLatin1Char('='));
        QString name = equals < 0 ? a : a.left(equals);
        // "-platform" and "--platform" are one option where single dashes are accepted.
        if (single_dash && !name.startsWith(QLatin1String("--"))) name.prepend(QLatin1Char('-'));
        const OptionSpec* spec = find_option(options, name);
        if (!spec) return QStringLiteral("Unexpected argument: ") + a;
        if (!spec->takes_value) {
            if (equals >= 0) return name + QStringLiteral(" takes no value.");
            if (!parsed.flags.contains(name)) parsed.flags.append(name);
            continue;
        }
        if (equals >= 0) {
            parsed.values[name] = a.mid(equals + 1);
        } else {
            // The next argument is the value whatever it looks like: "--margin -25".
            if (i + 1 >= args.size()) return name + QStringLiteral(" needs a value.");
            // Stepping i past the value keeps the loop from reading it again as an argument; even
            // "--" is taken as a value here.
            parsed.values[name] = args[++i];
        }
    }
    return parsed;
}

} // namespace pelmora
