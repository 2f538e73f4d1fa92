/*
 * Checks parse_arguments against a table of command lines, each paired with the expected result
 * written as one string. The parser returns either the parsed arguments or a sentence naming the
 * problem, and outcome() turns both into text that parse() can compare. Options are accepted with
 * one dash only where a row sets single_dash.
 */
#include "cli/arguments.h"

#include <QtTest>

using namespace pelmora;

namespace {

// The bool tells whether the option takes a value. With true, the next argument or the text after
// "=" is consumed; with false, "--progress=yes" is refused.
const QList<OptionSpec> OPTIONS{{"--margin", true}, {"--progress", false}, {"--platform", true}};

// The parts as one line of text, so that a table row can say all of them at once:
// positionals, then "name=value" and flags, or the problem sentence.
QString outcome(const QStringList& args, bool single_dash) {
    // Positionals come first whatever their place on the command line, so "--margin=100 F" reads
    // "[F] --margin=100". The brackets make empty arguments and trailing spaces visible, and "! "
    // marks a problem.
    const auto parsed = parse_arguments(args, OPTIONS, single_dash);
    if (const QString* problem = std::get_if<QString>(&parsed)) return "! " + *problem;
    const ParsedArguments& p = std::get<ParsedArguments>(parsed);
    QStringList parts;
    for (const QString& a : p.positionals)
        parts.append('[' + a + ']');
    for (const auto& [name, value] : p.values)
        parts.append(name + '=' + value);
    parts.append(p.flags);
    return parts.join(' ');
}

} // namespace

class TestArguments : public QObject {
    Q_OBJECT

  private slots:
    void parse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("single_dash");
        QTest::addColumn<QString>("parts");
        QTest::newRow("value after a space")
            << QStringList{"F", "--margin", "100"} << false << "[F] --margin=100";
        QTest::newRow("value after =") << QStringList{"--margin=100", "F"} << false << "[F] --margin=100";
        QTest::newRow("empty value after =") << QStringList{"--margin=", "F"} << false << "[F] --margin=";
        // An argument that starts with a dash is still taken as the value when an option is
        // waiting for one.
        QTest::newRow("negative value") << QStringList{"--margin", "-25", "F"} << false << "[F] --margin=-25";
        // Only the first "=" separates name and value; the rest belongs to the value.
        QTest::newRow("value with =") << QStringList{"--margin=a=b"} << false << "--margin=a=b";
        QTest::newRow("last value wins")
            << QStringList{"--margin=1", "--margin", "2"} << false << "--margin=2";
        QTest::newRow("flag") << QStringList{"--progress", "F", "--progress"} << false << "[F] --progress";
        // The first "--" is dropped and everything after it is positional, including an option
        // name that would otherwise need a value and a second "--".
        QTest::newRow("-- ends the options") << QStringList{"--progress", "--", "--margin", "-x", "--"}
                                             << false << "[--margin] [-x] [--] --progress";
        QTest::newRow("lone dash is an argument") << QStringList{"-"} << false << "[-]";
        QTest::newRow("arguments kept as given") << QStringList{"two ", " ", ""} << false << "[two ] [ ] []";
        QTest::newRow("unknown option")
            << QStringList{"F", "--bogus"} << false << "! Unexpected argument: --bogus";
        QTest::newRow("unknown with value")
            << QStringList{"--bogus=1"} << false << "! Unexpected argument: --bogus=1";
        QTest::newRow("single dash refused")
            << QStringList{"-margin", "1"} << false << "! Unexpected argument: -margin";
        QTest::newRow("missing value")
            << QStringList{"F", "--margin"} << false << "! --margin needs a value.";
        QTest::newRow("flag with a value")
            << QStringList{"--progress=yes"} << false << "! --progress takes no value.";
        // The single-dash spelling is stored under the name from OPTIONS, with two dashes.
        QTest::newRow("single dash accepted")
            << QStringList{"-platform", "offscreen", "F"} << true << "[F] --platform=offscreen";
        QTest::newRow("single dash with =") << QStringList{"-platform=xcb"} << true << "--platform=xcb";
        // An unknown option is reported as it was typed, with its one dash.
        QTest::newRow("single dash, unknown")
            << QStringList{"-bogus"} << true << "! Unexpected argument: -bogus";
    }
    void parse() {
        QFETCH(QStringList, args);
        QFETCH(bool, single_dash);
        QFETCH(QString, parts);
        QCOMPARE(outcome(args, single_dash), parts);
    }
};

QTEST_GUILESS_MAIN(TestArguments)
#include "tst_arguments.moc"
