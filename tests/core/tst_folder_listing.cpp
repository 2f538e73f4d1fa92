#include "core/audio_core.h"
#include "core/folder_listing.h"
#include "core/types.h"
#include "wav_fixture.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace pelmora;

namespace {

// An empty file is enough, because the listing goes by name and kind and does not look inside. A
// QVERIFY that fails here leaves only this helper; the calling test is marked as failed but runs
// on.
void touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Drops the folder part and keeps the order, so expected lists need not know the temporary path.
QStringList names(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths)
        out.append(QFileInfo(p).fileName());
    return out;
}

// Drops the listing and keeps only the error text. An empty result means that the folder was
// accepted.
QString failure_of(const QString& text) {
    try {
        folder_paths(text);
    } catch (const Failure& f) {
        return f.text();
    }
    return {};
}

} // namespace

class TestFolderListing : public QObject {
    Q_OBJECT
  private slots:
    // The compact list gives back each path as the folder and the name joined once, in
    // the order asked for, names of any text (a lone surrogate too) unchanged.
    void path_list_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("folder") << "/data/takes"
                                << "/data/takes/";
        QTest::newRow("root") << "/"
                              << "/";
    }
    void path_list() {
        QFETCH(QString, folder);
        QFETCH(QString, prefix);
        const QString stray = QStringLiteral("x") + QChar(0xDC80) + QStringLiteral(".wav");
        const QStringList names{"10.wav", "", stray, "2.wav"};
        const PathList list(folder, names, {3, 0, 2, 1});
        QCOMPARE(list.size(), 4);
        QCOMPARE(list.toList(), (QStringList{prefix + "2.wav", prefix + "10.wav", prefix + stray, prefix}));
        QCOMPARE(list.name(2), stray);
        QCOMPARE(list.name(3), QString());
        QStringList walked;
        for (const QString& p : list)
            walked.append(p);
        QCOMPARE(walked, list.toList());
        QCOMPARE(PathList(folder, names).name(0), QString("10.wav"));
        QVERIFY(PathList().isEmpty());
    }

    void numeric_stems_first_then_names() {
        QTemporaryDir dir;
        for (const char* n :
             {"10.wav", "2.wav", "b.wav", "A.WAV", "notes.txt", "x.wav.bak", "007.Wav", ".wav"})
            touch(dir.filePath(n));
        QDir(dir.path()).mkdir("sub");
        touch(dir.filePath("sub/1.wav"));
        QDir(dir.path()).mkdir("folder.wav");

        const FolderListing listing = folder_paths("  " + dir.path() + "\t");
        QCOMPARE(names(listing.paths), (QStringList{"2.wav", "007.Wav", "10.wav", "A.WAV", "b.wav"}));
        // What was passed over: folders, even one named like a recording; text is not audio.
        QCOMPARE(listing.skipped.subfolders, 2);
        QVERIFY(listing.skipped.audio.empty());
        QCOMPARE(listing.folder, QFileInfo(dir.path()).canonicalFilePath());
        for (const QString& p : listing.paths)
            QVERIFY(QFileInfo(p).isAbsolute());
    }

    void links_count_as_files() {
        QTemporaryDir dir, other;
        touch(other.filePath("target.wav"));
        QVERIFY(QFile::link(other.filePath("target.wav"), dir.filePath("3.wav")));
        // The entry has a valid name but leads nowhere, so it is left out, while 3.wav is listed
        // under the name of the link and not as target.wav.
        QVERIFY(QFile::link(other.filePath("missing.wav"), dir.filePath("4.wav"))); // dangling
        const FolderListing listing = folder_paths(dir.path());
        QCOMPARE(names(listing.paths), QStringList{"3.wav"});
    }

    void names_that_are_not_utf8_are_listed() {
        // Such a name cannot be given to the rest of the program, but leaving it out would
        // make the run look complete: it becomes a row whose reading fails with a sentence.
        // Its stray byte is kept apart from any real character: read as U+FFFD it would
        // name the real file "2�.wav" beside it, which would then be read twice.
        QTemporaryDir dir;
        const QList<QByteArray> undecodable{QByteArray("2\xff.wav"), QByteArray("notes\xfe.txt")};
        // Qt cannot name these files to remove them with the folder: they go by their bytes.
        const auto remove_undecodable = qScopeGuard([&] {
            for (const QByteArray& name : undecodable)
                ::unlink((QFile::encodeName(dir.path()) + '/' + name).constData());
        });
        touch(dir.filePath("1.wav"));
        const QString real = QString("2") + QChar::ReplacementCharacter + ".wav";
        test::write_wav(dir.filePath(real), test::Signal(8000, 1, 800));
        for (const QByteArray& name : undecodable) {
            const int fd =
                ::open((QFile::encodeName(dir.path()) + '/' + name).constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        const FolderListing listing = folder_paths(dir.path());
        // The byte 0xFF is mapped to 0xDC00 + 0xFF = 0xDCFF, a lone surrogate that valid UTF-8
        // cannot produce. It therefore cannot collide with a real name.
        const QString stray = QString("2") + QChar(0xDCFF) + ".wav";
        // Neither stem starting with 2 is a number, so both come after 1.wav, and U+DCFF sorts
        // before U+FFFD. The stray .txt name is not a WAV file and is missing.
        QCOMPARE(names(listing.paths), (QStringList{"1.wav", stray, real}));
        // The 800 frames prove that this path opens the real file and not its undecodable
        // neighbour.
        QCOMPARE(read_audio(listing.paths[2]).frames(), qint64(800));
        try {
            read_audio(listing.paths[1]);
            QFAIL("no failure");
        } catch (const Failure& f) {
            QCOMPARE(f.text(), QString("The file name is not valid UTF-8; rename the file to read it."));
        }
    }

    void ordering_data() {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected");
        // Both long numbers exceed the 64-bit range of about 1.8e19, so they cannot be compared as
        // integers. Compared as plain text, the one starting with 1 would wrongly come first.
        QTest::newRow("numbers longer than 64 bits")
            << QStringList{"99999999999999999999999.wav", "100000000000000000000000.wav", "5.wav"}
            << QStringList{"5.wav", "99999999999999999999999.wav", "100000000000000000000000.wav"};
        // All three stems are worth 1, so the sort has to be stable.
        QTest::newRow("equal numbers keep their order")
            << QStringList{"01.wav", "1.wav", "001.wav"} << QStringList{"01.wav", "1.wav", "001.wav"};
        // The stem is 1.2, which is not all digits, so it counts as a name and goes after 3.
        QTest::newRow("only the last extension is cut")
            << QStringList{"1.2.wav", "3.wav"} << QStringList{"3.wav", "1.2.wav"};
        QTest::newRow("case folded names")
            << QStringList{"b.wav", "C.wav", "a.wav"} << QStringList{"a.wav", "b.wav", "C.wav"};
        // Only 0 is numeric here. The other two are compared as text, where + comes before -.
        QTest::newRow("signs are not digits")
            << QStringList{"-1.wav", "+2.wav", "0.wav"} << QStringList{"0.wav", "+2.wav", "-1.wav"};
    }
    void ordering() {
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        sort_numeric_stem(input);
        QCOMPARE(input, expected);
    }

    // A folder's listing is ordered where its names lie, not as a list of strings: the
    // same order, and names equal under it ordered by their text, whatever the directory's
    // own order.
    void listing_order_data() {
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("numbers of any length first") << QStringList{
            "0.wav", "5.wav", "99999999999999999999999.wav", "100000000000000000000000.wav", "a.wav"};
        QTest::newRow("equal numbers by their text")
            << QStringList{"0.wav", "00.wav", "001.wav", "01.wav", "1.wav", "2.WAV", "2.wav", "10.wav"};
        QTest::newRow("names folded, equal ones by their text")
            << QStringList{"3.wav", "1.2.wav", "A.wav", "a.wav", "ab.WAV", "B.wav", "b.wav", "x.y.wav"};
        QTest::newRow("signs and letters are not digits")
            << QStringList{"7.wav", "+2.wav", "-1.wav", "1a.wav", "_1.wav"};
    }
    void listing_order() {
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        // Made in reverse, so that the directory's own order is not already the answer.
        for (qsizetype i = expected.size() - 1; i >= 0; --i)
            touch(dir.filePath(expected[i]));
        const FolderListing listing = folder_paths(dir.path());
        QCOMPARE(names(listing.paths), expected);
    }

    void failures_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("empty") << ""
                               << "Choose a valid source folder.";
        QTest::newRow("spaces only") << "   "
                                     << "Choose a valid source folder.";
        QTest::newRow("missing") << "/no/such/folder/anywhere"
                                 << "Choose a valid source folder.";
    }
    void failures() {
        QFETCH(QString, text);
        QFETCH(QString, sentence);
        QCOMPARE(failure_of(text), sentence);
    }

    // A name needs at least one character before the final .wav. In ..wav that character is a dot,
    // which is enough; .wav alone has none.
    void wav_name_rule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("wav");
        QTest::newRow("plain") << "1.wav" << true;
        QTest::newRow("any case") << "Take.WaV" << true;
        QTest::newRow("dots in the stem") << "a..wav" << true;
        QTest::newRow("stem of a dot") << "..wav" << true;
        QTest::newRow("no stem") << ".wav" << false;
        QTest::newRow("trailing dot") << "1.wav." << false;
        QTest::newRow("other suffix") << "1.wav.bak" << false;
        QTest::newRow("suffix only in the stem") << "wav" << false;
        QTest::newRow("longer suffix") << "1.wave" << false;
    }
    void wav_name_rule() {
        QFETCH(QString, name);
        QFETCH(bool, wav);
        QCOMPARE(is_wav_name(name), wav);
    }

    // The folder's WAV files in name order, whatever order a caller sorts them into later.
    void wav_names_in_name_order() {
        QTemporaryDir dir;
        for (const char* n : {"b.wav", "10.wav", "2.wav", "notes.txt", ".wav"})
            touch(dir.filePath(n));
        QDir(dir.path()).mkdir("folder.wav");
        // Compared as text, 10.wav comes before 2.wav because 1 sorts before 2. folder_paths()
        // would give them the other way round.
        QCOMPARE(wav_names(QDir(dir.path())), (QStringList{"10.wav", "2.wav", "b.wav"}));
    }

    void resolution_data() {
        QTest::addColumn<QString>("given");    // relative to the temporary folder
        QTest::addColumn<QString>("expected"); // relative to its canonical path
        QTest::newRow("existing file") << "sub/1.wav"
                                       << "sub/1.wav";
        QTest::newRow("dot segments") << "sub/./../sub/1.wav"
                                      << "sub/1.wav";
        QTest::newRow("through a link") << "link/1.wav"
                                        << "sub/1.wav";
        QTest::newRow("link to a file") << "file-link.wav"
                                        << "sub/1.wav";
        // Qt returns an empty canonical path for a file that does not exist, so this case needs
        // the absolute path instead.
        QTest::newRow("missing file keeps its absolute path") << "sub/gone.wav"
                                                              << "sub/gone.wav";
    }
    void resolution() {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("sub");
        touch(dir.filePath("sub/1.wav"));
        QVERIFY(QFile::link(dir.filePath("sub"), dir.filePath("link")));
        QVERIFY(QFile::link(dir.filePath("sub/1.wav"), dir.filePath("file-link.wav")));
        // The temporary folder may itself be reached through a link. Starting from its canonical
        // path keeps that out of the comparison.
        const QDir canonical(QFileInfo(dir.path()).canonicalFilePath());
        QCOMPARE(resolved(canonical.filePath(given)), QDir::cleanPath(canonical.filePath(expected)));
        // A relative path is taken from the working folder.
        const QString here = QDir::currentPath();
        QVERIFY(QDir::setCurrent(canonical.path()));
        const QString relative = resolved(given);
        // The working folder belongs to the whole process. It is put back before the comparison,
        // which may leave the test early, and before the temporary folder is deleted.
        QVERIFY(QDir::setCurrent(here));
        QCOMPARE(relative, QDir::cleanPath(canonical.filePath(expected)));
    }

    // Audio of other types and subfolders are counted by kind, in any letter case; hidden
    // entries and the export's own folder are not.
    void counts_what_is_not_read() {
        QTemporaryDir dir;
        for (const char* n : {"1.wav", "a.flac", "b.FLAC", "c.Flac", "d.mp3", "e.ogg", "f.opus", "g.aiff",
                              "notes.txt", ".hidden.flac", "cover.jpg"})
            touch(dir.filePath(n));
        for (const char* n : {"old", "new takes", "output", ".git"})
            QDir(dir.path()).mkdir(n);
        QVERIFY(QFile::link(dir.filePath("old"), dir.filePath("link to old")));
        const FolderListing listing = folder_paths(dir.path());
        QCOMPARE(listing.skipped.subfolders, 3);
        QCOMPARE(listing.skipped.audio,
                 (std::map<QString, int>{{"AIFF", 1}, {"FLAC", 3}, {"MP3", 1}, {"Ogg", 1}, {"Opus", 1}}));
        QCOMPARE(pelmora::not_read_sentence(listing.skipped),
                 QString("1 AIFF file, 3 FLAC files, 1 MP3 file, 1 Ogg file, 1 Opus file and 3 subfolders "
                         "were not read."));
    }

    void not_read_sentence_data() {
        QTest::addColumn<int>("flac");
        QTest::addColumn<int>("subfolders");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("nothing") << 0 << 0 << QString();
        QTest::newRow("one file") << 1 << 0 << "1 FLAC file was not read.";
        QTest::newRow("one folder") << 0 << 1 << "1 subfolder was not read.";
        QTest::newRow("example") << 3 << 2 << "3 FLAC files and 2 subfolders were not read.";
        QTest::newRow("thousands") << 1200 << 0 << "1,200 FLAC files were not read.";
    }
    void not_read_sentence() {
        QFETCH(int, flac);
        QFETCH(int, subfolders);
        QFETCH(QString, sentence);
        SkippedEntries skipped;
        if (flac) skipped.audio["FLAC"] = flac;
        skipped.subfolders = subfolders;
        QCOMPARE(pelmora::not_read_sentence(skipped), sentence);
    }

    void folder_without_wav_files() {
        QTemporaryDir dir;
        touch(dir.filePath("readme.txt"));
        // A valid folder without recordings gets a sentence of its own, apart from the one for a
        // wrong path.
        QCOMPARE(failure_of(dir.path()), QString("No WAV files found directly in this folder."));
        // A file is not a folder.
        QCOMPARE(failure_of(dir.filePath("readme.txt")), QString("Choose a valid source folder."));
    }
};

// Runs the tests with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folder_listing.moc"
