#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <variant>

namespace pelmora {

// One option a program accepts: its name with the leading dashes ("--margin"), and
// whether it takes a value.
struct OptionSpec {
    QString name;
    bool takes_value = false;
};

// A command line taken apart, the way command lines go: "--name=value" or "--name value",
// flags without a value, and "--" ending the options so that whatever follows is an
// argument even when it starts with a dash. A lone "-" is an argument.
struct ParsedArguments {
    QStringList positionals;           // in the order given
    std::map<QString, QString> values; // option name → its value; the last one given wins
    QStringList flags;                 // flags given, each once, in the order first given

    bool has(const QString& name) const { return flags.contains(name) || values.count(name) > 0; }
    QString value(const QString& name) const {
        const auto it = values.find(name);
        return it == values.end() ? QString() : it->second;
    }
};

// Parses `args` (without the program name) against `options`. Returns the parts, or the
// one sentence that says what is wrong: "Unexpected argument: --bogus", "--margin needs a
// value.", "--progress takes no value.". `single_dash` also accepts "-name" for every
// option (Qt's own options are spelt that way); otherwise an argument starting with one
// dash is an unknown option.
std::variant<ParsedArguments, QString>
parse_arguments(const QStringList& args, const QList<OptionSpec>& options, bool single_dash = false);

} // namespace pelmora
