// The window started in German: its own texts, a message box and the review reasons of
// the table speak German, while the export report of the same sitting stays English.

#include "app/app.h"
#include "app/app_texts.h"
#include "app/translations.h"
#include "app_parts.h"
#include "core/audio_core.h"
#include "core/folder_listing.h"
#include "core/silence.h"
#include "sample_folder.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelmora;
using namespace pelmora::test;

class TestGerman : public QObject {
    Q_OBJECT

    QTemporaryDir settings_home;
    std::unique_ptr<App> app;
    QList<App::MessageRequest> messages;

  private slots:
    void initTestCase() {
        qputenv("PELMORA_SETTINGS", settings_home.filePath("settings.ini").toLocal8Bit());
        qputenv("XDG_DATA_HOME", settings_home.filePath("data").toLocal8Bit());
        // A language without a translation of ours leaves the window in English.
        QCOMPARE(install_translations(*qApp, QLocale(QLocale::French, QLocale::France)), QString("en"));
        QCOMPARE(QCoreApplication::translate("pelmora::App", "Analyze folder"), QString("Analyze folder"));
        // As the program's entry does it, from the translation beside the executable.
        QCOMPARE(install_translations(*qApp, QLocale(QLocale::German, QLocale::Germany)), QString("de"));
        app = std::make_unique<App>();
        app->set_message_box([this](const App::MessageRequest& m) { messages.append(m); });
        app->set_close_question([](const QString&, const QString&) { return true; });
    }
    void cleanupTestCase() { app.reset(); }

    void main_window_texts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("analyze") << "analyze"
                                 << "Ordner analysieren";
        QTest::newRow("browse") << "browse"
                                << "Ordner wählen";
        QTest::newRow("export") << "export"
                                << "Kopien exportieren  ↗";
        QTest::newRow("settings") << "settings"
                                  << "Einstellungen";
        QTest::newRow("filter") << "showReview"
                                << "Zu prüfen";
        QTest::newRow("copies") << "makeCopies"
                                << "16-Bit-Kopien erstellen…";
    }
    void main_window_texts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(app_button(*app, name.toLatin1().constData())->text(), text);
    }

    // The window's wording of what the batch command also writes: German in the window,
    // while the batch command's own sentence stays English.
    void listing_notes_are_german() {
        SkippedEntries skipped;
        skipped.audio = {{"FLAC", 3}};
        skipped.subfolders = 1;
        QCOMPARE(shown_not_read(skipped), QString("3 FLAC-Dateien und 1 Unterordner wurden nicht gelesen."));
        QCOMPARE(not_read_sentence(skipped), QString("3 FLAC files and 1 subfolder were not read."));
        QCOMPARE(shown_convertible_notice({{"FLAC", 1}, {"MP3", 2}}),
                 QString("1 Aufnahme ist FLAC und 2 sind MP3; Pelmora arbeitet mit 16-Bit-PCM-WAV."));
    }

    // The settings a run used and how far a room tone lies from the take's room: German in
    // the window, English in what core writes for the batch command.
    void detection_and_room_tone_are_german() {
        QCOMPARE(shown_detection(DetectionSettings{3.0, 50, false}),
                 QString("Schwelle 3.00 · Rand +50 ms · ganze Wörter aus"));
        QCOMPARE(detection_summary(DetectionSettings{3.0, 50, false}),
                 QString("threshold 3.00 · margin +50 ms · whole words off"));
        const SilenceEdit edit(Side::Left, 0, 100, nullptr, QString(), "donor.wav", 0, 100, 16000, QString(),
                               -9.2);
        QCOMPARE(shown_level_sentence(edit), QString("Raumton 9 dB leiser als der eigene dieser Aufnahme"));
        QCOMPARE(edit.level_sentence(), QString("Room tone 9 dB quieter than this recording's own"));
    }

    // A huge run hands over its first lines: they, the lowered copy's notice among them,
    // and the count of those left out are German.
    void huge_run_box_is_german() {
        messages.clear();
        app->jobs().set_busy(true);
        app->jobs().queue()->post(ExportDoneEvent{
            5,
            {{"k.wav",
              "at %1 Hz the copy would pass full scale between its samples; it was lowered by %2 dB to fit.",
              false,
              {"44,100", "1.50"}}},
            {},
            false,
            3001,
            0});
        app->poll();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(
            messages[0].details,
            QString("k.wav: bei 44,100 Hz würde die Kopie zwischen ihren Samples die Vollaussteuerung "
                    "überschreiten; sie wurde um 1.50 dB passend abgesenkt.\n\n3,000 weitere Einträge in "
                    "pelmora-export.csv im Ausgabeordner."));
    }

    void reasons_are_german_and_the_report_english() {
        QTemporaryDir dir;
        // Recording 3 is quiet (peak below 1,000); 2 and 5 start with their sentence.
        write_flagged_folder(dir.path(), 3);
        app_folder(*app)->setText(dir.path());
        app->scan();
        QTRY_VERIFY_WITH_TIMEOUT(!app->jobs().busy(), 30000);
        QCOMPARE(app->table_model().headerData(0, Qt::Horizontal).toString(), QString("AUFNAHME"));
        QCOMPARE(app->table_model().headerData(5, Qt::Horizontal).toString(), QString("PRÜFUNG"));
        QCOMPARE(app_cell(*app, 2, 5).toString(),
                 QString("⚑ Die Satzspitze liegt unter 1,000; die Aufnahme prüfen."));

        messages.clear();
        app->export_copies();
        QTRY_VERIFY_WITH_TIMEOUT(!app->jobs().busy(), 30000);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].title, QString("Exporthinweise"));
        QVERIFY2(
            messages[0].text.startsWith("6 Aufnahmen exportiert. Die Originalaufnahmen blieben erhalten."),
            qPrintable(messages[0].text));
        QVERIFY2(messages[0].details.contains(
                     "Die Aufnahme „3.wav“ erreicht keinen Pegel von 1000, bitte prüfen."),
                 qPrintable(messages[0].details));

        QFile report(dir.filePath("output/pelmora-export.csv"));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QString csv = QString::fromUtf8(report.readAll());
        QVERIFY(csv.contains("Sentence peak is below 1,000; check the recording."));
        QVERIFY(csv.contains("That recording \"\"3.wav\"\" doesn’t reach 1000 sample volume, please check."));
        QVERIFY(!csv.contains("Satzspitze") && !csv.contains("Aufnahme"));
    }
};

QTEST_MAIN(TestGerman)
#include "tst_german.moc"
