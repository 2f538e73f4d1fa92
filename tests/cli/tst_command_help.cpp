/*
 * Checks the help text and manual page built from a HelpPage, the options that print them, and the
 * desktop program's own command line. The first tests work in process on sample_page(), whose
 * texts are chosen to strain wrapping and escaping. The later ones start the real program as a
 * child process with its own settings file and no display in its environment, then judge it by
 * exit code, output and stored settings.
 */
#include "cli/command_help.h"
#include "updates/version.h"
#include "wav_fixture.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace pelmora;

namespace {

HelpPage sample_page() {
    HelpPage page;
    page.program = "tool";
    page.summary = "does things";
    page.synopsis = {"tool FILE [--fast]", "tool --help"};
    // The first paragraph is 199 characters long and has to wrap at 79 columns. The blank line
    // starts a second paragraph, whose leading dot and backslash both have a meaning in manual
    // page source.
    page.description =
        QString("word ").repeated(40).trimmed() + "\n\n.starts with a dot and has a back\\slash";
    // The three terms cover the cases of the two-column layout: one that fits beside its text, one
    // of 31 characters that runs past the text column at 22, and one whose text is a single word
    // of 91 characters.
    page.sections = {{"Options",
                      {},
                      {{"--fast", "Quick."},
                       {"--a-very-long-option-name VALUE", "Text after a long term."},
                       {"--wide", "x" + QString("y").repeated(90)}}}};
    return page;
}

QString printed(const HelpPage& page, const QStringList& args, std::optional<int>* status) {
    std::FILE* f = std::tmpfile();
    *status = answer_information_option(page, args, f);
    // A stream opened for update must be repositioned between writing and reading, and this also
    // brings the reading back to the first byte.
    std::rewind(f);
    QByteArray bytes;
    char buffer[4096];
    // fread returns 0 at the end of the file, which ends the loop. The bytes are decoded only
    // after the last block, so a UTF-8 character split between two blocks survives.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, qsizetype(n));
    // Closing the stream also deletes the file made by tmpfile.
    std::fclose(f);
    return QString::fromUtf8(bytes);
}

} // namespace

class TestCommandHelp : public QObject {
    Q_OBJECT

  private slots:
    void help_text_layout() {
        const QString text = help_text(sample_page());
        const QStringList lines = text.split('\n');
        QCOMPARE(lines[0], QString("usage: tool FILE [--fast]"));
        // Seven spaces, the width of "usage: ", line up the second form under the first.
        QCOMPARE(lines[1], QString("       tool --help"));
        // Wrapped to 79 columns without losing or splitting a word, except one that is
        // longer than a line by itself.
        for (const QString& line : lines)
            QVERIFY2(line.size() <= 79 || line.contains("yyyy"), qPrintable(line));
        // A word that was lost or broken across two lines would lower this count.
        QCOMPARE(text.count("word"), 40);
        QVERIFY(lines.contains("  --fast              Quick."));
        const qsizetype term = lines.indexOf("  --a-very-long-option-name VALUE");
        // indexOf gives -1 for a missing line, so this check has to come before the next line is
        // looked up.
        QVERIFY(term > 0);
        QCOMPARE(lines[term + 1], QString(22, ' ') + "Text after a long term.");
        // The long word stays beside its term although the line then reaches 113 columns, since
        // moving it could not make it fit.
        QVERIFY(lines.contains("  --wide              x" + QString("y").repeated(90)));
    }

    void manual_page_escapes() {
        // In the expected strings "\\-" stands for the roff escape \-, which prints a plain minus,
        // and "\\e" for \e, which prints a backslash. The program name and section titles appear
        // in capitals.
        const QString m = man_page(sample_page());
        QVERIFY(m.startsWith(QString(".TH TOOL 1 \"\" \"Pelmora ") + VERSION + "\" \"User Commands\"\n"));
        QVERIFY(m.contains(".SH NAME\ntool \\- does things\n"));
        // The forms stand between .nf and .fi, which switch off filling, so each keeps its own
        // line.
        QVERIFY(m.contains(".SH SYNOPSIS\n.nf\ntool FILE [\\-\\-fast]\ntool \\-\\-help\n.fi\n"));
        // A paragraph starting with a dot would be read as a request.
        QVERIFY(m.contains(".PP\n\\&.starts with a dot and has a back\\eslash\n"));
        QVERIFY(m.contains(".SH OPTIONS\n.TP\n.B \"\\-\\-fast\"\nQuick.\n"));
        // Every request line is one the page means to make.
        static const QRegularExpression request(R"(^\.(TH|SH|PP|TP|B|nf|fi)( |$))");
        // A line of text that begins with an unescaped dot fails here, unless it happens to look
        // like one of the listed requests.
        for (const QString& line : m.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(!line.startsWith('.') || request.match(line).hasMatch(), qPrintable(line));
    }

    void information_options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status"); // -1: not answered
        QTest::addColumn<QString>("starts");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "usage: tool FILE";
        QTest::newRow("-h after others") << QStringList{"x", "-h"} << 0 << "usage: tool FILE";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QString("tool ") + VERSION + "\n";
        QTest::newRow("--man-page") << QStringList{"--man-page"} << 0 << ".TH TOOL 1";
        // "-help" with a single dash is not an information option, so the call gives no status and
        // prints nothing.
        QTest::newRow("other") << QStringList{"--fast", "-help"} << -1 << "";
    }
    void information_options() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, starts);
        std::optional<int> answered;
        const QString out = printed(sample_page(), args, &answered);
        QCOMPARE(answered.value_or(-1), status);
        // Every text starts with an empty prefix, so the unanswered case needs its own check that
        // nothing was printed.
        if (status < 0)
            QVERIFY(out.isEmpty());
        else
            QVERIFY2(out.startsWith(starts), qPrintable(out));
    }

    // The desktop program: help and version on standard output without starting Qt, so
    // without a display; an unknown argument is a usage error on standard error, found
    // without a display too.
    void program_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QString("pelmora ") + VERSION + "\n"
                                   << "";
        QTest::newRow("--help") << QStringList{"--help"} << 0
                                << "usage: pelmora [--smoke-test] [FOLDER | FILE]\n"
                                << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "usage: pelmora [--smoke-test] [FOLDER | FILE]\n"
                            << "";
        QTest::newRow("--man-page") << QStringList{"--man-page"} << 0 << ".TH PELMORA 1"
                                    << "";
        QTest::newRow("unknown")
            << QStringList{"--smoke-test", "--frobnicate"} << 2 << ""
            << "Unexpected argument: --frobnicate\nusage: pelmora [--smoke-test] [FOLDER | FILE]\n";
        QTest::newRow("two paths") << QStringList{"one", "two"} << 2 << ""
                                   << "Unexpected argument: two\n";
        QTest::newRow("unknown with a value") << QStringList{"--bogus=1"} << 2 << ""
                                              << "Unexpected argument: --bogus=1\nusage: pelmora ";
        QTest::newRow("flag with a value") << QStringList{"--smoke-test=1"} << 2 << ""
                                           << "--smoke-test takes no value.\nusage: pelmora ";
        // Qt's options are accepted with one dash, but the message names them with two.
        QTest::newRow("Qt option without its value") << QStringList{"-platform"} << 2 << ""
                                                     << "--platform needs a value.\nusage: pelmora ";
        // After "--" both arguments count as paths: "--smoke-test" is the first and "--help" one
        // too many, so no help is printed.
        QTest::newRow("options after --") << QStringList{"--", "--smoke-test", "--help"} << 2 << ""
                                          << "Unexpected argument: --help\n";
    }
    void program() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Gives the child a settings file inside the temporary folder, which disappears with it.
        env.insert("PELMORA_SETTINGS", dir.filePath("settings.ini"));
        // Nothing to draw on: must not matter, for a mistake least of all (over ssh a typo
        // must not look like a crash).
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PELMORA_APP_PATH), args);
        // After a minute without an exit the test fails, and the destructor of QProcess kills the
        // child.
        QVERIFY(p.waitForFinished(60000));
        // The exit code has a meaning only after a normal exit, so a crash has to be ruled out
        // first.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), code);
        const QString stdout_text = QString::fromUtf8(p.readAllStandardOutput());
        // Qt may add its own notes (such as a missing runtime folder) to standard error.
        const QString stderr_text = QString::fromUtf8(p.readAllStandardError());
        if (out.isEmpty())
            QCOMPARE(stdout_text, QString());
        else
            QVERIFY2(stdout_text.startsWith(out), qPrintable(stdout_text));
        // The rows for help, version and manual page require an empty standard error. The others
        // look for their message anywhere in it, which leaves room for notes from Qt.
        if (err.isEmpty())
            QCOMPARE(stderr_text, QString());
        else
            QVERIFY2(stderr_text.contains(err), qPrintable(stderr_text));
    }

    // A path beside Qt's own options: a folder of recordings is analysed, which keeps it
    // among the recent folders; one without recordings is not, and the window starts all
    // the same.
    void program_opens_a_folder_data() {
        QTest::addColumn<bool>("recordings");
        QTest::newRow("folder of recordings") << true;
        QTest::newRow("folder without recordings") << false;
    }
    void program_opens_a_folder() {
        QFETCH(bool, recordings);
        QTemporaryDir dir;
        // The settings file lives in a folder of its own, so the one being opened holds a
        // recording or nothing at all.
        QTemporaryDir home;
        if (recordings) test::write_wav(dir.filePath("1.wav"), test::Signal(16000, 1, 16000).noise(30));
        const QString ini = home.filePath("settings.ini");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELMORA_SETTINGS", ini);
        // Only -platform can give the program a display.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PELMORA_APP_PATH), {"-platform", "offscreen", "--smoke-test", dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), QString());
        // Read only after the child has exited, when its settings are on disk. A missing entry
        // gives an empty list, as expected for the folder without recordings.
        const QStringList stored =
            QSettings(ini, QSettings::IniFormat).value("recent/folders").toStringList();
        // The program is expected to store the canonical path, which differs from dir.path() where
        // the temporary folder is reached through a symbolic link.
        QCOMPARE(stored, recordings ? QStringList{QFileInfo(dir.path()).canonicalFilePath()} : QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCommandHelp)
#include "tst_command_help.moc"
