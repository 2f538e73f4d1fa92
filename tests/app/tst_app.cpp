#include "analysis_builder.h"
#include "app/app.h"
#include "app_parts.h"
#include "core/audio_core.h"
#include "core/export_run.h"
#include "core/files.h"
#include "gui/editor/editor_window.h"
#include "gui/editor/wave_panel.h"
#include "gui/editor/waveform.h"
#include "gui/look/ui.h"
#include "gui/playback/playback.h"
#include "gui/settings/preferences.h"
#include "gui/settings/settings_dialog.h"
#include "sample_folder.h"
#include "sound_fixture.h"
#include "tone_folder.h"
#include "wav_fixture.h"
#include "widget_parts.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStringListModel>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// A 2.5 s recording at 48 kHz with its sentence at 0.5–2.0005 s.
Analysis analysis(const QString& name, int peak, QStringList review = {}, bool detected = true) {
    return AnalysisBuilder(name)
        .format(48000)
        .seconds(2.5)
        .sentence(24000, 96024)
        .peak(peak)
        .detected(detected)
        .review(review)
        .note(review.join(' '));
}

const QString EDGE = "Activity touches a recording edge; speech may be cut off.";
const QString LOW = "Sentence peak is below 1,000; check the recording.";

QStringList make_flagged_folder(const QTemporaryDir& dir) {
    return write_flagged_folder(dir.path());
}

} // namespace

class TestApp : public QObject {
    Q_OBJECT

    std::unique_ptr<App> app;
    QList<App::MessageRequest> messages;

    void post(const AppEvent& e) { app->jobs().queue()->post(e); }
    int exported_rows() const {
        int n = 0;
        for (const auto& [key, row] : app->session().rows())
            n += row.exported ? 1 : 0;
        return n;
    }
    QString cell(int r, int c) const { return app_cell(*app, r, c).toString(); }

    void finish_scan() { QTRY_VERIFY_WITH_TIMEOUT(!app->jobs().busy(), 30000); }

    // The folder analysed by the main window, the way "Analyze folder" does it.
    void analyse(const QTemporaryDir& dir) {
        app_folder(*app)->setText(dir.path());
        app->jobs().resume();
        app->scan();
        finish_scan();
    }

    // Selects a row and waits for the panel's recording, which loads off the GUI thread.
    void select_row(int r) {
        app_select(*app, r);
        QTRY_VERIFY_WITH_TIMEOUT(!app_panel(*app)->loading(), 30000);
    }

    // Puts 2.0 s of room tone (at 16 kHz) before IN of `path` into the session, as chosen
    // for audio with `digest`, and returns the edits.
    EditsMap give_left_room_tone(const QString& path, qint64 in, const QString& digest) {
        SampleBuffer section{16000, 1, std::vector<std::int16_t>(32000, 1)};
        EditSnapshot edited = app->session().snapshot(path);
        edited.edits.set(Side::Left,
                         SilenceEdit(Side::Left, 0, in, std::make_shared<const SampleBuffer>(section), digest,
                                     "/d/9.wav", 0, 32000, 16000));
        app->session().restore(path, edited);
        return edited.edits;
    }

    QTemporaryDir settings_home;

  private slots:
    void initTestCase() {
        // Never the user's own settings.
        QVERIFY(settings_home.isValid());
        qputenv("PELMORA_SETTINGS", settings_home.filePath("settings.ini").toLocal8Bit());
        // Review work is saved in the application data folder: never the user's own.
        qputenv("XDG_DATA_HOME", settings_home.filePath("data").toLocal8Bit());
    }
    void init() {
        // Every window starts from an empty store: no recent folder of an earlier test.
        QFile::remove(settings_home.filePath("settings.ini"));
        app = std::make_unique<App>();
        app->jobs().pause(); // tests drive poll() themselves unless a real run needs it
        messages.clear();
        app->set_message_box([this](const App::MessageRequest& m) { messages.append(m); });
        // Closing after a failed save would ask; tests that close say so.
        app->set_close_question([](const QString&, const QString&) { return true; });
    }
    void cleanup() { app.reset(); }

    // A folder straight from the studio: its 24-bit WAV rows keep their sentence, the source
    // card says what the folder holds, and "Make 16-bit copies…" converts it into a new
    // folder beside it on the job channel and analyses the copies.
    void converts_a_folder_it_cannot_read() {
        QTemporaryDir dir;
        const QString studio = dir.filePath("Studio");
        QDir().mkpath(studio + "/older");
        for (int i = 1; i <= 3; ++i) {
            Signal s(48000, 2, 48000 * 2);
            s.noise(30, unsigned(i)).speech(s.at(0.5), s.at(1.5), 8000, unsigned(i));
            std::vector<double> samples;
            for (std::int16_t v : s.samples)
                samples.push_back(v / 32768.0);
            write_sound(studio + QString("/%1.%2").arg(i).arg(i == 3 ? "flac" : "wav"),
                        (i == 3 ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_24, 48000, 2, samples);
        }
        app_folder(*app)->setText(studio);
        app->jobs().resume();
        app->scan();
        finish_scan();
        QCOMPARE(app->session().failed_count(), 2);
        QCOMPARE(cell(0, 5),
                 QString("⚑ Unreadable: Requires uncompressed 16-bit PCM WAV; file was not converted."));
        QVERIFY2(app_status(*app)->text().endsWith("1 FLAC file and 1 subfolder were not read."),
                 qPrintable(app_status(*app)->text()));
        auto* notice = part<QLabel>(app.get(), "convertText");
        QVERIFY(notice->isVisibleTo(app.get()));
        QCOMPARE(notice->text(),
                 QString("2 recordings are 24-bit WAV and 1 is FLAC; Pelmora works on 16-bit PCM WAV."));

        QString proposed;
        app->set_copies_folder_question([&](const QString& p) -> std::optional<QString> {
            proposed = p;
            return p;
        });
        QSignalSpy busy(app.get(), &App::busyChanged);
        app_button(*app, "makeCopies")->click();
        const QString copies = QFileInfo(studio).canonicalPath() + "/Studio (16-bit)";
        QCOMPARE(proposed, copies);
        QVERIFY(app->jobs().busy());
        QVERIFY(!app_button(*app, "cancel")->isHidden());
        QVERIFY(!app_button(*app, "makeCopies")->isEnabled());
        // The conversion, then the analysis of the copies.
        QTRY_VERIFY_WITH_TIMEOUT(busy.size() >= 4 && !app->jobs().busy(), 30000);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].title, QString("Copies made"));
        QVERIFY2(messages[0].text.startsWith("3 16-bit copies made in"), qPrintable(messages[0].text));
        QCOMPARE(QDir(copies).entryList(QDir::Files), (QStringList{"1.wav", "2.wav", "3.wav"}));
        QCOMPARE(app_folder(*app)->text(), QDir::toNativeSeparators(copies));
        QCOMPARE(*app->jobs().source(), copies);
        QCOMPARE(app->session().analysed_count(), 3);
        QCOMPARE(app->session().failed_count(), 0);
        QVERIFY(!notice->isVisibleTo(app.get()));
        QCOMPARE(app->settings_store().recent_folders().front(), copies);
        // The originals are as they were.
        QCOMPARE(QDir(studio).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"1.wav", "2.wav", "3.flac", "older"}));
    }

    // A conversion that failed for some files lists them as export does; one the user
    // stopped analyses nothing.
    void conversion_failures_and_stop() {
        app->jobs().set_busy(true);
        QStringList errors;
        for (int i = 1; i <= 8; ++i)
            errors.append(
                QString("%1.flac: The file ends after 10 of its 20 frames; it may be truncated.").arg(i));
        post(ConvertDoneEvent{2, 1, errors, true});
        app->poll();
        QVERIFY(!app->jobs().busy());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        QCOMPARE(messages[0].title, QString("Copies made with errors"));
        QVERIFY(messages[0].text.contains("1 already there was kept"));
        QVERIFY(messages[0].text.contains("Stopped by user"));
        QVERIFY(messages[0].text.contains(errors[6]) && !messages[0].text.contains(errors[7]));
        QVERIFY(messages[0].text.endsWith("Open Show Details for all notices."));
        QCOMPARE(messages[0].details, errors.join('\n'));
        QVERIFY2(app_status(*app)->text().startsWith("Stopped · 2 copies · 1 already there · 8 errors"),
                 qPrintable(app_status(*app)->text()));
        QVERIFY(!app->jobs().source()); // no analysis was started
    }

    // A folder of other formats alone holds no WAV: the Part's refusal, and the way on.
    void a_folder_without_wav_offers_copies() {
        QTemporaryDir dir;
        write_sound(dir.filePath("take.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1,
                    sine_frames(4800, 1, 440, 48000, 0.3));
        app_folder(*app)->setText(dir.path());
        app->scan();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QString("No WAV files found directly in this folder."));
        QCOMPARE(app_status(*app)->text(), QString("1 FLAC file was not read."));
        QCOMPARE(part<QLabel>(app.get(), "convertText")->text(),
                 QString("1 recording is FLAC; Pelmora works on 16-bit PCM WAV."));
        QVERIFY(part<QLabel>(app.get(), "convertText")->isVisibleTo(app.get()));
        // A folder Pelmora reads whole says nothing of copies.
        QTemporaryDir plain;
        make_folder(plain, 2);
        analyse(plain);
        QVERIFY(!part<QLabel>(app.get(), "convertText")->isVisibleTo(app.get()));
    }

    void construction() {
        QCOMPARE(app->windowTitle(), QString("Pelmora"));
        QCOMPARE(app->size(), QSize(1250, 930));
        QCOMPARE(app->minimumSize(), QSize(980, 740));
        QCOMPARE(app->styleSheet(), QString::fromUtf8(STYLE));
        auto* sidebar = app->findChild<QFrame*>("sidebar");
        QVERIFY(sidebar);
        QCOMPARE(sidebar->minimumWidth(), 178);
        QCOMPARE(sidebar->maximumWidth(), 178);

        QVERIFY(!app->windowIcon().availableSizes().isEmpty());
        QLabel* logo = nullptr;
        for (QLabel* l : sidebar->findChildren<QLabel*>())
            if (l->toolTip() == "Pelmora") logo = l;
        QVERIFY(logo);
        QCOMPARE(logo->pixmap().width(), 136);

        QTableView* t = app_table(*app);
        QCOMPARE(t->model()->columnCount(), 6);
        QCOMPARE(t->model()->rowCount(), 0);
        const QStringList headers{"RECORDING", "LENGTH", "IN", "OUT", "PEAK", "REVIEW"};
        const int widths[] = {70, 70, 70, 85, 190};
        for (int c = 0; c < 6; ++c)
            QCOMPARE(t->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
        // At least the usual widths; wider where the painting font needs it.
        for (int c = 1; c < 6; ++c)
            QVERIFY(t->columnWidth(c) >= widths[c - 1]);
        QCOMPARE(t->columnWidth(5), widths[4]);
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        QVERIFY(t->verticalHeader()->isHidden());
        QCOMPARE(t->verticalHeader()->defaultSectionSize(), 37);
        QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!t->showGrid());
        QVERIFY(t->alternatingRowColors());

        for (QLabel* l : app_counts(*app))
            QCOMPARE(l->text(), QString("—"));
        QCOMPARE(
            app_card(*app, 1)->toolTip(),
            QString("Selected peak is 1,001–3,999 for a boost, or above 23,000 for a reduction. May also "
                    "need review."));
        QCOMPARE(app_button(*app, "export")->text(), QString("Export copies  ↗"));
        QVERIFY(app_button(*app, "export")->primary());
        QVERIFY(!app_button(*app, "export")->isEnabled());
        QVERIFY(app_button(*app, "cancel")->isHidden());
        QVERIFY(!app_button(*app, "outputFolder")->isEnabled());
        QCOMPARE(app_folder(*app)->text(), application_folder());
        QCOMPARE(app_folder(*app)->placeholderText(),
                 QString("Choose a folder containing 16-bit WAV recordings"));
        QCOMPARE(app_status(*app)->text(),
                 QString("App folder selected. Analyze sentences or scan volume; Browse "
                         "folder to choose another location."));
        QCOMPARE(app_progress(*app)->value(), 0);
        QVERIFY(!app_progress(*app)->isTextVisible());
        QCOMPARE(part<QLabel>(app.get(), "heroTitle")->text(), QString("Give every sentence its space."));
        QCOMPARE(app->session().detection().sensitivity, 3.0);
        QCOMPARE(app->session().detection().margin_ms, 0);
        QVERIFY(app->session().detection().refine);
    }

    void compact_height_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("shown");
        QTest::newRow("839") << 839 << false;
        QTest::newRow("840") << 840 << true;
        QTest::newRow("930") << 930 << true;
    }
    void compact_height() {
        QFETCH(int, height);
        QFETCH(bool, shown);
        app->show();
        app->resize(1100, height);
        QTRY_COMPARE(app->height(), height);
        for (QFrame* c : app_cards(*app))
            QCOMPARE(c->isVisible(), shown);
        QCOMPARE(part<QLabel>(app.get(), "heroTitle")->isVisible(), shown);
        QCOMPARE(part<QLabel>(app.get(), "heroSubtitle")->isVisible(), shown);
    }

    void analysis_row() {
        post(AnalysisEvent{0, "/x/1.wav", analysis("1.wav", 12345)});
        post(AnalysisEvent{1, "/x/2.wav", analysis("2.wav", 800, {EDGE})});
        QSignalSpy changed(app.get(), &App::audioChanged);
        app->poll();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed[0][0].toString(), QString("/x/1.wav"));
        QCOMPARE(app->session().state("/x/2.wav").analysis->peak, 800);

        const QStringList clean{"1.wav", "2.50s", "0.500s", "2.001s", "12,345", "—"};
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(app_cell(*app, 0, c).toString(), clean[c]);
            QCOMPARE(app_cell(*app, 0, c, Qt::UserRole).toString(), QString("0"));
            QCOMPARE(app_cell(*app, 0, c, Qt::ToolTipRole).toString(),
                     QString("Drag the waveform handles to adjust this sentence."));
            const bool centred = c >= 1 && c <= 4;
            QCOMPARE(app_cell(*app, 0, c, Qt::TextAlignmentRole).toInt() == int(Qt::AlignCenter), centred);
            QCOMPARE(app_cell(*app, 0, c, Qt::BackgroundRole).value<QBrush>().style(), Qt::NoBrush);
        }
        // A flagged row: first reason in REVIEW, all reasons in the tool tip, warm colours
        // on the name and the badge only.
        QCOMPARE(cell(1, 5), "⚑ " + EDGE);
        QCOMPARE(app_cell(*app, 1, 3, Qt::ToolTipRole).toString(), EDGE + "\n" + LOW);
        for (int c : {0, 5}) {
            QCOMPARE(app_cell(*app, 1, c, Qt::ForegroundRole).value<QBrush>().color(), QColor("#a25e0b"));
            QCOMPARE(app_cell(*app, 1, c, Qt::BackgroundRole).value<QBrush>().color(), QColor("#fff5e3"));
        }
        QCOMPARE(app_cell(*app, 1, 2, Qt::BackgroundRole).value<QBrush>().style(), Qt::NoBrush);
        QCOMPARE(app_count(*app, 0)->text(), QString("2"));
        QCOMPARE(app_count(*app, 1)->text(), QString("0"));
        QCOMPARE(app_count(*app, 2)->text(), QString("1"));
        QCOMPARE(app_progress(*app)->value(), 2);
    }

    void error_row() {
        post(ErrorEvent{2, "/x/3.wav", "Incomplete WAV data."});
        app->poll();
        QCOMPARE(app_rows(*app), 3);
        const QStringList expected{"3.wav", "—", "—", "—", "—", "⚑ Unreadable: Incomplete WAV data."};
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(cell(2, c), expected[c]);
            QCOMPARE(app_cell(*app, 2, c, Qt::ToolTipRole).toString(), QString("Incomplete WAV data."));
            QVERIFY(!app_cell(*app, 2, c, Qt::UserRole).isValid());
            QCOMPARE(app_cell(*app, 2, c, Qt::BackgroundRole).value<QBrush>().style(), Qt::NoBrush);
        }
        QCOMPARE(app->session().rows().at(2).error, QString("Incomplete WAV data."));
        QCOMPARE(app->session().rows().at(2).path, QString("/x/3.wav"));
        // Error rows count as recordings and as needing review, never as eligible.
        QCOMPARE(app_count(*app, 0)->text(), QString("1"));
        QCOMPARE(app_count(*app, 1)->text(), QString("0"));
        QCOMPARE(app_count(*app, 2)->text(), QString("1"));
        app->set_filter(RecordingFilter::Mode::Eligible);
        QVERIFY(app_hidden(*app, 2));
        app->set_filter(RecordingFilter::Mode::Review);
        QVERIFY(!app_hidden(*app, 2));
        // Selecting an error row selects nothing usable.
        select_row(2);
        QVERIFY(!app->selected());
    }

    void poll_takes_at_most_120() {
        app_progress(*app)->setRange(0, 300); // as a run of 300 files sets it
        for (int i = 0; i < 300; ++i)
            post(AnalysisEvent{i, QString("/x/%1.wav").arg(i), analysis("n.wav", 5000)});
        app->poll();
        QCOMPARE(app->session().analysed_count(), 120);
        QCOMPARE(app_progress(*app)->value(), 120);
        QCOMPARE(app_count(*app, 0)->text(), QString("120"));
        app->poll();
        app->poll();
        QCOMPARE(app->session().analysed_count(), 300);
        QCOMPARE(app_rows(*app), 300);
        QCOMPARE(app_count(*app, 0)->text(), QString("300"));
    }

    void filters() {
        post(AnalysisEvent{0, "/x/1.wav", analysis("1.wav", 5000)});         // clean
        post(AnalysisEvent{1, "/x/2.wav", analysis("2.wav", 2000, {EDGE})}); // eligible and flagged
        post(AnalysisEvent{2, "/x/3.wav", analysis("3.wav", 600)});          // flagged
        post(ScanDoneEvent{false, DetectionSettings{}});
        app->poll();
        QCOMPARE(part<QLabel>(app.get(), "filterSummary")->text(),
                 QString("All recordings · 3 shown. Volume eligibility and review can overlap."));
        QCOMPARE(app->selected(), std::optional<RowKey>(0)); // first visible row selected at the end of a run
        QCOMPARE(app_count(*app, 1)->text(), QString("1"));
        QCOMPARE(app_count(*app, 2)->text(), QString("2"));

        app->set_filter(RecordingFilter::Mode::Review);
        QCOMPARE(app_button(*app, "showReview")->text(), QString("Needs review ✓"));
        QCOMPARE(part<QLabel>(app.get(), "filterSummary")->text(),
                 QString("Needs review — flagged filenames and reasons · 2 shown. "
                         "Volume eligibility and review can overlap."));
        QCOMPARE(app->selected(), std::optional<RowKey>(1)); // moved off the hidden clean row
        QVERIFY(app_hidden(*app, 0));

        app->set_filter(RecordingFilter::Mode::Eligible);
        QCOMPARE(app_button(*app, "showReview")->text(), QString("Needs review"));
        QCOMPARE(app->selected(), std::optional<RowKey>(1)); // still visible: kept
        QVERIFY(app_hidden(*app, 2));

        app->set_filter(RecordingFilter::Mode::All);
        QCOMPARE(app_button(*app, "showAll")->text(), QString("All"));
        for (int r = 0; r < 3; ++r)
            QVERIFY(!app_hidden(*app, r));
    }

    void eligible_filter_with_nothing_eligible() {
        post(AnalysisEvent{0, "/x/1.wav", analysis("1.wav", 5000)});
        post(ScanDoneEvent{false, DetectionSettings{}});
        app->poll();
        QVERIFY(app->selected());
        app->set_filter(RecordingFilter::Mode::Eligible);
        QCOMPARE(part<QLabel>(app.get(), "filterSummary")->text(),
                 QString("Volume eligible (may include review flags) · 0 shown. "
                         "Volume eligibility and review can overlap."));
        QVERIFY(!app->selected());
        QVERIFY(app_table(*app)->selectionModel()->selectedRows().isEmpty());
        QVERIFY(!app_panel(*app)->path());
    }

    void counter_cards_filter_on_click() {
        post(AnalysisEvent{0, "/x/1.wav", analysis("1.wav", 5000)});
        post(AnalysisEvent{1, "/x/2.wav", analysis("2.wav", 600)});
        app->poll();
        app->show();
        QTest::mouseClick(app_card(*app, 2), Qt::LeftButton);
        QCOMPARE(app->table_filter().mode(), RecordingFilter::Mode::Review);
        QVERIFY(app_hidden(*app, 0));
        QTest::mouseClick(app_card(*app, 1), Qt::LeftButton);
        QCOMPARE(app->table_filter().mode(), RecordingFilter::Mode::Eligible);
        QTest::mouseClick(app_card(*app, 0), Qt::LeftButton);
        QCOMPARE(app->table_filter().mode(), RecordingFilter::Mode::All);
        QCOMPARE(app_card(*app, 0)->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(app_button(*app, "showReview"), Qt::LeftButton);
        QCOMPARE(app->table_filter().mode(), RecordingFilter::Mode::Review);
        QTest::mouseClick(app_button(*app, "showAll"), Qt::LeftButton);
        QCOMPARE(app->table_filter().mode(), RecordingFilter::Mode::All);
    }

    void scan_done_status() {
        QTemporaryDir dir;
        const QString path = make_folder(dir, 1)[0];
        post(AnalysisEvent{0, path, analyze(path)});
        // The status names the settings the run used, not those of the next run.
        post(ScanDoneEvent{true, DetectionSettings{2.5, -40}});
        app->jobs().set_busy(true);
        app->poll();
        QVERIFY(!app->jobs().busy());
        QCOMPARE(app_status(*app)->text(),
                 QString("Stopped · 1 analyzed · threshold 2.50 · margin -40 ms · whole words on · drag the "
                         "waveform handles to refine a sentence."));
        QVERIFY(app_button(*app, "export")->isEnabled()); // a stopped run's rows can still be exported

        // Files that could not be read are counted too.
        post(ErrorEvent{1, "/x/2.wav", "The file is not a RIFF/WAVE recording."});
        post(ScanDoneEvent{false, DetectionSettings{}});
        app->jobs().set_busy(true);
        app->poll();
        QCOMPARE(app_status(*app)->text(),
                 QString("1 analyzed · 1 could not be read · threshold 3.00 · margin 0 ms · whole words on · "
                         "drag the waveform handles to refine a sentence."));
    }

    void folder_failures_data() {
        QTest::addColumn<bool>("volume");
        QTest::addColumn<bool>("with_text_file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("analyze, no folder") << false << false << "Cannot analyze"
                                            << "Choose a valid source folder.";
        QTest::newRow("analyze, no wav") << false << true << "Cannot analyze"
                                         << "No WAV files found directly in this folder.";
        QTest::newRow("volume, no folder") << true << false << "Cannot scan volume"
                                           << "Choose a valid source folder.";
        QTest::newRow("volume, no wav") << true << true << "Cannot scan volume"
                                        << "No WAV files found directly in this folder.";
    }
    void folder_failures() {
        QFETCH(bool, volume);
        QFETCH(bool, with_text_file);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QTemporaryDir dir;
        if (with_text_file) {
            write_file(dir.filePath("notes.txt"), "x");
            app_folder(*app)->setText(dir.path());
        } else {
            app_folder(*app)->setText("   ");
        }
        post(AnalysisEvent{0, "/x/1.wav", analysis("1.wav", 5000)});
        app->poll();
        if (volume)
            app->scan_volume();
        else
            app->scan();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        QCOMPARE(messages[0].title, title);
        QCOMPARE(messages[0].text, text);
        // Nothing changed before the problem was shown.
        QVERIFY(!app->jobs().busy());
        QCOMPARE(app_rows(*app), 1);
        QCOMPARE(app->session().analysed_count(), 1);
    }

    void analysis_run() {
        QTemporaryDir dir;
        const QStringList files = make_folder(dir, 4);
        write_file(dir.filePath("10.wav"), "not a wave file");
        app_folder(*app)->setText(dir.path());
        app->jobs().resume();
        QSignalSpy busy(app.get(), &App::busyChanged);

        app->scan();
        QVERIFY(app->jobs().busy());
        QCOMPARE(busy.count(), 1);
        QVERIFY(busy[0][0].toBool());
        QVERIFY(!app_button(*app, "analyze")->isEnabled());
        QVERIFY(!app_folder(*app)->isEnabled());
        QVERIFY(!app_button(*app, "settings")->isEnabled());
        QVERIFY(!app_button(*app, "export")->isEnabled());
        QVERIFY(!app_button(*app, "cancel")->isHidden());
        QCOMPARE(app_progress(*app)->maximum(), 5);
        QCOMPARE(app_status(*app)->text(), QString("Finding sentences in 5 recordings…"));
        QCOMPARE(app->jobs().source(), std::optional<QString>(QFileInfo(dir.path()).canonicalFilePath()));

        finish_scan();
        QCOMPARE(busy.count(), 2);
        QVERIFY(!busy[1][0].toBool());
        QVERIFY(app_button(*app, "analyze")->isEnabled());
        QVERIFY(app_button(*app, "export")->isEnabled());
        QVERIFY(app_button(*app, "cancel")->isHidden());
        QCOMPARE(app_status(*app)->text(),
                 QString("4 analyzed · 1 could not be read · threshold 3.00 · margin 0 ms · whole words on · "
                         "drag the waveform handles to refine a sentence."));
        QCOMPARE(app_progress(*app)->value(), 5);
        const QStringList order{"1.wav", "2.wav", "3.wav", "4.wav", "10.wav"};
        for (int r = 0; r < 5; ++r)
            QCOMPARE(cell(r, 0), order[r]);
        QCOMPARE(cell(4, 5), QString("⚑ Unreadable: The file is not a RIFF/WAVE recording."));
        // The tone starts at 0.4 s, abruptly: no margin by default, and nothing before it that
        // the word-safe refinement would take in.
        QCOMPARE((*app->session().rows().at(0).analysis).start_seconds(), 0.4);
        QCOMPARE(app_count(*app, 0)->text(), QString("5"));
        QCOMPARE(app_count(*app, 2)->text(), QString("1"));

        // A second run starts from scratch.
        QFile::remove(dir.filePath("10.wav"));
        app->scan();
        QCOMPARE(app_rows(*app), 0);
        QVERIFY(app->session().failed_count() == 0);
        finish_scan();
        QCOMPARE(app_rows(*app), 4);
        QVERIFY(app->session().failed_count() == 0);
    }

    void cancel_and_close_while_busy() {
        QTemporaryDir dir;
        make_folder(dir, 40, 3.0);
        app_folder(*app)->setText(dir.path());
        app->jobs().resume();
        app->show();
        app->scan();
        QTest::mouseClick(app_button(*app, "cancel"), Qt::LeftButton);
        QVERIFY(!app->close()); // still busy: refused
        QCOMPARE(app_status(*app)->text(),
                 QString("Finishing the current file. Close again after the batch stops."));
        QVERIFY(app->isVisible());
        finish_scan();
        QVERIFY(app_status(*app)->text().startsWith("Stopped · "));
        // The user who pressed close learns that a second close now quits.
        QVERIFY(app_status(*app)->text().endsWith(" · The batch has stopped; close again to quit."));
        QVERIFY(app->session().analysed_count() < 40);
        QCOMPARE(app_rows(*app), app->session().analysed_count());
        QVERIFY(app->close());
    }

    void export_run() {
        QTemporaryDir dir;
        make_folder(dir, 3);
        Signal quiet(16000, 1, 24000);
        quiet.noise(30, 8).tone(6400, 17600, 1000, 700);
        write_wav(dir.filePath("4.wav"), quiet);
        write_file(dir.filePath("5.wav"), "broken");
        analyse(dir);
        QVERIFY(app_button(*app, "export")->isEnabled());
        QVERIFY(!app_button(*app, "outputFolder")->isEnabled());

        int progress_when_shown = -1;
        app->set_message_box([&](const App::MessageRequest& m) {
            messages.append(m);
            progress_when_shown = app_progress(*app)->value();
        });
        app->export_copies();
        QVERIFY(app->jobs().busy());
        QCOMPARE(app_status(*app)->text(), QString("Exporting 4 copies…"));
        QCOMPARE(app_progress(*app)->maximum(), 4);
        finish_scan();
        QCOMPARE(app_status(*app)->text(), QString("Complete · 4 exported · 1 notice · 1 error"));
        QVERIFY(app_button(*app, "outputFolder")->isEnabled());
        QCOMPARE(exported_rows(), 4);
        QCOMPARE(app->jobs().output(),
                 std::optional<QString>(QFileInfo(dir.path()).canonicalFilePath() + "/output"));
        for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "pelmora-export.csv"})
            QVERIFY(QFile::exists(dir.filePath(QString("output/") + name)));

        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        QCOMPARE(messages[0].title, QString("Export notices"));
        const QString notice = "That recording \"4.wav\" doesn’t reach 1000 sample volume, please check.";
        const QString error = "5.wav: The file is not a RIFF/WAVE recording.";
        // Errors come first and are counted in the main text.
        QCOMPARE(messages[0].text,
                 "4 recordings exported. Original recordings were preserved. 1 error, listed "
                 "first.\n\n" +
                     error + "\n" + notice);
        QCOMPARE(messages[0].details, error + "\n" + notice);
        QCOMPARE(progress_when_shown, 4); // full under the box

        // After the folder field moves elsewhere nothing is exported.
        QTemporaryDir other;
        app_folder(*app)->setText(other.path());
        app->export_copies();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1].title, QString("Cannot export"));
        QCOMPARE(messages[1].text, QString("The source folder changed. Analyze it before exporting."));
        QVERIFY(!app->jobs().busy());
    }

    // The export options: chosen on the Settings dialog's Export page (which a click on
    // the label beside the export button opens), shown in that label, used by the export.
    void export_options() {
        QTemporaryDir dir;
        make_folder(dir, 2);
        analyse(dir);
        QLabel* shape = part<QLabel>(app.get(), "exportFormat");
        QVERIFY(shape->isHidden()); // nothing to say at the defaults

        int opened_on = -1;
        app->set_settings_runner([&](SettingsDialog& d) {
            opened_on = part<QStackedWidget>(&d, "settingsSections")->currentIndex();
            part<QComboBox>(&d, "exportCopies")->setCurrentIndex(1);
            auto* rate = part<QComboBox>(&d, "exportRate");
            rate->setCurrentIndex(rate->findText("22,050 Hz"));
            part<QComboBox>(&d, "exportChannels")->setCurrentIndex(1);
            d.save();
            return d.result();
        });
        app->settings();
        QCOMPARE(opened_on, int(SettingsDialog::Detection));
        QVERIFY(!shape->isHidden());
        QCOMPARE(shape->text(), QString("trimmed · 22,050 Hz · mono"));
        // A click on the label opens the Export page.
        app->set_settings_runner([&](SettingsDialog& d) {
            opened_on = part<QStackedWidget>(&d, "settingsSections")->currentIndex();
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(shape, Qt::LeftButton);
        QCOMPARE(opened_on, int(SettingsDialog::Export));

        app->set_message_box([&](const App::MessageRequest& m) { messages.append(m); });
        app->export_copies();
        finish_scan();
        QCOMPARE(exported_rows(), 2);
        const SampleBuffer copy = read_audio(dir.filePath("output/1.wav"));
        QCOMPARE(copy.rate, 22050);
        QCOMPARE(copy.channels, 1);
        QFile report(dir.filePath("output/pelmora-export.csv"));
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(report.readLine().trimmed().endsWith(",messages,output_rate,output_channels,trimmed"));
    }

    // Refusals before anything is written: the box names the problem, the window stays idle.
    void export_refusals_data() {
        QTest::addColumn<bool>("file_named_output");
        QTest::newRow("a file named output") << true;
        QTest::newRow("another export writing into the folder") << false;
    }
    void export_refusals() {
        QFETCH(bool, file_named_output);
        QTemporaryDir dir;
        make_folder(dir, 2);
        analyse(dir);
        const QString output = QFileInfo(dir.path()).canonicalFilePath() + "/output";
        std::shared_ptr<FolderHandle> running;
        QString text = "Another export is writing to this output folder. Wait for it to finish.";
        if (file_named_output) {
            write_file(output, "x");
            text = "Cannot create the output folder \"" + output + "\": File exists.";
        } else {
            QVERIFY(QDir().mkdir(output));
            running = open_output_folder(output);
        }
        app->export_copies();
        QVERIFY(!app->jobs().busy());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].title, QString("Cannot export"));
        QCOMPARE(messages[0].text, text);
        QVERIFY(!QFile::exists(output + "/1.wav"));
    }

    void clean_export_box() {
        QTemporaryDir dir;
        make_folder(dir, 2);
        analyse(dir);
        app->export_copies();
        finish_scan();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Information);
        QCOMPARE(messages[0].title, QString("Export complete"));
        QCOMPARE(messages[0].text,
                 QString("2 recordings exported. Original recordings were preserved.\n\nAudio copies "
                         "saved in the output folder. Export again to replace them."));
    }

    void long_notice_lists_are_cut() {
        QStringList notices;
        std::vector<SummaryLine> notice_lines;
        for (int i = 1; i <= 9; ++i) {
            notices.append(QString("%1.wav: reason").arg(i));
            notice_lines.push_back({QString("%1.wav").arg(i), "reason"});
        }
        app->jobs().set_busy(true);
        post(ExportDoneEvent{
            1234,
            notice_lines,
            {{"x.wav", "failed"}, {"", "Stopped by user. Only completed recordings were exported."}},
            true,
            9,
            2});
        app->poll();
        QCOMPARE(app_status(*app)->text(), QString("Stopped · 1,234 exported · 9 notices · 2 errors"));
        QCOMPARE(messages.size(), 1);
        const QStringList lines = messages[0].text.split('\n');
        QCOMPARE(lines[0],
                 QString("1,234 recordings exported. Original recordings were preserved. 2 errors, listed "
                         "first."));
        // The failures, the stop included, come before the notices.
        QCOMPARE(lines.mid(2, 2),
                 (QStringList{"x.wav: failed", "Stopped by user. Only completed recordings were exported."}));
        QCOMPARE(lines.mid(4, 5), notices.mid(0, 5));
        QCOMPARE(lines.mid(9), (QStringList{"", "Open Show Details for all notices."}));
        QCOMPARE(messages[0].details.split('\n').size(), 11);
    }

    void huge_runs_hand_over_their_first_lines() {
        // What run_export hands over for a folder with more notices than it keeps.
        app->jobs().set_busy(true);
        post(ExportDoneEvent{
            5, {{"1.wav", "reason"}, {"2.wav", "reason"}}, {{"3.wav", "failed"}}, false, 3001, 1200});
        app->poll();
        QCOMPARE(app_status(*app)->text(), QString("Complete · 5 exported · 3,001 notices · 1,200 errors"));
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].text.contains("1,200 errors, listed first."));
        QCOMPARE(messages[0].details, QString("3.wav: failed\n1.wav: reason\n2.wav: reason\n\n"
                                              "4,198 more in pelmora-export.csv in the output folder."));
    }

    void fatal_export() {
        app->jobs().set_busy(true);
        post(FatalEvent{"Out of memory."});
        app->poll();
        QVERIFY(!app->jobs().busy());
        QVERIFY(app_button(*app, "outputFolder")->isEnabled());
        QCOMPARE(app_status(*app)->text(), QString("Export interrupted. Inspect the output folder."));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Critical);
        QCOMPARE(messages[0].title, QString("Export interrupted"));
        QCOMPARE(messages[0].text, QString("Out of memory."));
    }

    void edited_row_shows_edited_timeline() {
        // A left edit of 1.5 s replacing 0.4 s: the row is 1.1 s longer, IN at 1.500s.
        const Analysis a = analysis("1.wav", 5000);
        SampleBuffer section{48000, 1, std::vector<std::int16_t>(72000)};
        EditsMap edits;
        edits.set(Side::Left,
                  SilenceEdit(Side::Left, 0, a.start, std::make_shared<const SampleBuffer>(section), "d",
                              "/x/9.wav", 0, 72000, 48000));
        app->session().restore("/x/1.wav", EditSnapshot{std::nullopt, edits, std::nullopt, false});
        post(AnalysisEvent{0, "/x/1.wav", a});
        app->poll();
        QCOMPARE(cell(0, 1), QString("3.50s"));
        QCOMPARE(cell(0, 2), QString("1.500s"));
        QCOMPARE(cell(0, 4), QString("5,000"));
    }

    // Editing: a drag over room tone and its undo as the panel shows them.
    void drag_over_edited_timeline_and_undo() {
        QTemporaryDir dir;
        const QString path = QFileInfo(make_folder(dir, 1)[0]).canonicalFilePath();
        analyse(dir);
        select_row(0);
        const Analysis a = (*app->session().rows().at(0).analysis); // IN 0.4 s = 6,400 frames at 16 kHz
        // A 2.0 s section before IN replacing 0.4 s of audio.
        give_left_room_tone(path, a.start, audio_digest(read_audio(path)));
        const SharedSamples before = only<Waveform>(app_panel(*app))->samples();
        app->refresh_audio(path);
        // The new audio is read and prepared on a worker; meanwhile the plot keeps what it
        // shows, with its handles held so that no drag lands on the wrong timeline.
        QVERIFY(app_panel(*app)->replacing());
        QCOMPARE(only<Waveform>(app_panel(*app))->samples(), before);
        QVERIFY(!only<Waveform>(app_panel(*app))->editable());
        QVERIFY(!part<Button>(app_panel(*app), "silenceLeft")->isEnabled());
        QTRY_VERIFY(!app_panel(*app)->loading());
        QCOMPARE(only<Waveform>(app_panel(*app))->start(), qint64(32000));
        QCOMPARE(only<Waveform>(app_panel(*app))->frames(), before->frames() + 32000 - a.start);
        QVERIFY(only<Waveform>(app_panel(*app))->editable());

        // Dragged in the panel's timeline, the region lands on the recording as read and
        // the edits go (where it lands: tst_review_actions); the panel shows it without them.
        app->change_region(path, 32000, 40000, only<Waveform>(app_panel(*app))->samples());
        QTRY_VERIFY(!app_panel(*app)->loading());
        QCOMPARE(only<Waveform>(app_panel(*app))->frames(), before->frames());
        QVERIFY(part<Button>(app_panel(*app), "undo")->isEnabled());

        app->undo_edit(path);
        QTRY_VERIFY(!app_panel(*app)->loading());
        QCOMPARE(only<Waveform>(app_panel(*app))->frames(), before->frames() + 32000 - a.start);
        QVERIFY(!part<Button>(app_panel(*app), "undo")->isEnabled());
    }

    // An editor window on a recording the table has not read: new audio for it is read
    // from the file on a worker, and a change whose file can no longer be opened is
    // refused at once, the edits and the audio shown kept.
    void room_tone_shown_from_the_file_or_refused() {
        QTemporaryDir dir;
        QStringList files = make_folder(dir, 3);
        for (QString& f : files)
            f = QFileInfo(f).canonicalFilePath();
        analyse(dir);
        select_row(0);
        app->open_editor(files[1]);
        WavePanel* editor = app->editors().find(files[1])->panel();
        QTRY_VERIFY(!editor->loading());
        const Analysis a = *app->session().rows().at(1).analysis;
        give_left_room_tone(files[1], a.start, audio_digest(read_audio(files[1])));
        app->refresh_audio(files[1]);
        QVERIFY(editor->replacing());
        QTRY_VERIFY(!editor->loading());
        const qint64 frames = only<Waveform>(editor)->frames();
        QCOMPARE(frames, qint64(24000) + 32000 - a.start);
        // The editor's worker kept the recording it read, for a drag over the edits.
        QVERIFY(app->session().sources()->kept(files[1]));
        // Two other recordings read by the compact panel since: it is no longer kept.
        select_row(2);
        select_row(0);
        QVERIFY(!app->session().sources()->kept(files[1]));

        // Refused (what is said and kept: tst_review_actions): the editor keeps its audio.
        QVERIFY(QFile::remove(files[1]));
        app->reset_silence(files[1]);
        QVERIFY(!editor->replacing());
        QCOMPARE(only<Waveform>(editor)->frames(), frames);
    }

    // An editor reads its recording on its panel's worker. One whose file cannot be opened
    // is refused before a window shows; one that fails on the worker closes, saying why.
    void editor_reads_on_its_worker() {
        QTemporaryDir dir;
        QStringList files = make_folder(dir, 3);
        for (QString& f : files)
            f = QFileInfo(f).canonicalFilePath();
        analyse(dir);
        select_row(0);
        app->open_editor(files[1]);
        QPointer<WaveWindow> editor(app->editors().find(files[1]));
        QVERIFY(editor->panel()->loading());
        QTRY_VERIFY(!editor->panel()->loading());
        QCOMPARE(only<Waveform>(editor->panel())->frames(), qint64(24000));
        QCOMPARE(only<Waveform>(editor->panel())->start(), app->session().rows().at(1).analysis->start);
        editor->close();
        QTRY_VERIFY(!editor);

        QVERIFY(QFile::remove(files[2]));
        app->open_editor(files[2]);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].title, QString("Cannot open recording"));
        QCOMPARE(messages[0].text,
                 QString("3.wav\n\nCannot open the recording; check that it exists and is readable."));
        QVERIFY(!(app->editors().find(files[2]) != nullptr));

        // Room tone chosen for other audio: only reading the recording tells.
        give_left_room_tone(files[1], app->session().rows().at(1).analysis->start, "not this audio");
        app->open_editor(files[1]);
        QPointer<WaveWindow> broken(app->editors().find(files[1]));
        QTRY_VERIFY(!broken);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(
            messages[1].text,
            QString("2.wav\n\nRecording or sentence boundaries changed. Reset silence and choose it again."));
        QVERIFY(!(app->editors().find(files[1]) != nullptr));
    }

    // While a job runs the panel takes no edits (what the edits do then is in
    // tst_review_actions).
    void busy_panel_takes_no_edits() {
        QTemporaryDir dir;
        make_folder(dir, 1);
        analyse(dir);
        select_row(0);
        app->jobs().set_busy(true);
        QVERIFY(!only<Waveform>(app_panel(*app))->editable());
        app->jobs().set_busy(false);
    }

    void room_tone_job() {
        QTemporaryDir dir;
        // The donor's room is 12 dB quieter than the take's, and the only one there is.
        Signal target(16000, 1, 48000);
        target.noise(160, 9).tone(16000, 32000, 1000, 8000);
        const QString path = QFileInfo(write_wav(dir.filePath("1.wav"), target)).canonicalFilePath();
        Signal donor(16000, 1, 51200);
        donor.noise(40, 10).tone(32000, 48000, 1000, 8000);
        write_wav(dir.filePath("2.wav"), donor);
        analyse(dir);
        select_row(0);

        // What the search finds and says, asked again, undone, reset and cancelled:
        // tst_review_actions. Here: the window shows it.
        app->replace_silence(path, Side::Right);
        finish_scan();
        // Said once the panel shows the new audio.
        QTRY_VERIFY2(app_status(*app)->text().startsWith("1.wav · After OUT: 2.wav · "),
                     qPrintable(app_status(*app)->text()));
        QCOMPARE(part<Button>(app_panel(*app), "silenceRight")->text(), QString("Silence ✓"));
        QVERIFY(app_cell(*app, 0, 1).toString() != QString("3.00s"));
    }

    void navigation_between_recordings() {
        QTemporaryDir dir;
        QStringList files = make_folder(dir, 3);
        for (QString& f : files)
            f = QFileInfo(f).canonicalFilePath();
        analyse(dir);
        app->show();
        app->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(app.get()));
        select_row(0);
        // Where a step goes (and that it goes nowhere at either end): tst_review_actions.
        app->navigate_recording(files[0], +1);
        QCOMPARE(app->selected(), std::optional<RowKey>(1));
        QCOMPARE(*app_panel(*app)->path(), files[1]);

        // From an editor window: it moves to the next file and takes over its name; an
        // editor already open on the target closes. Editors still open when the main
        // window goes away are closed with it.
        app->open_editor(files[2]);
        app->open_editor(files[1]);
        QCOMPARE(int(app->editors().size()), 2);
        WaveWindow* editor = app->editors().find(files[1]);
        QPointer<WaveWindow> other(app->editors().find(files[2]));
        editor->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(editor));
        QSignalSpy changed(app.get(), &App::audioChanged);
        app->navigate_recording(files[1], +1);
        QTRY_VERIFY(!other);
        QCOMPARE(int(app->editors().size()), 1);
        QCOMPARE(app->editors().find(files[2]), editor);
        QCOMPARE(editor->windowTitle(), QString("3.wav • Pelmora"));
        QCOMPARE(*editor->panel()->path(), files[2]);
        QCOMPARE(app_status(*app)->text(), QString("3.wav · 3 of 3 recordings"));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed[0][0].toString(), files[1]);
        // Double-clicking a row whose recording has an editor raises it instead.
        app->open_editor(files[2]);
        QCOMPARE(int(app->editors().size()), 1);
    }

    void shortcuts_act_on_the_active_editor() {
        QTemporaryDir dir;
        QStringList files = make_folder(dir, 3);
        for (QString& f : files)
            f = QFileInfo(f).canonicalFilePath();
        analyse(dir);
        app->show();
        app->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(app.get()));
        QCOMPARE(app->findChild<EditorHotkeys*>()->parent(), app.get());
        select_row(0);
        app_table(*app)->setFocus();

        QTest::keyClick(app_table(*app), Qt::Key_Down);
        QCOMPARE(*app_panel(*app)->path(), files[1]);
        QCOMPARE(app->selected(), std::optional<RowKey>(1));
        QTest::keyClick(app_table(*app), Qt::Key_Up);
        QCOMPARE(*app_panel(*app)->path(), files[0]);

        // Typing a folder path: arrows and letters stay in the field.
        app_folder(*app)->setFocus();
        QTest::keyClick(app_folder(*app), Qt::Key_Down);
        QTest::keyClick(app_folder(*app), Qt::Key_Z);
        QCOMPARE(*app_panel(*app)->path(), files[0]);
        QVERIFY(app_folder(*app)->text().endsWith("z"));
        QVERIFY(app->session().edited_paths().empty());

        // An editor window acts on its own recording: Up walks from the editor's row (2),
        // not from the table's (0, where Up would go nowhere), and the main window follows
        // the walk while the editor keeps the keyboard.
        app->open_editor(files[2]);
        WaveWindow* editor = app->editors().find(files[2]);
        editor->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(editor));
        only<Waveform>(editor->panel())->setFocus();
        QTest::keyClick(only<Waveform>(editor->panel()), Qt::Key_Up);
        QCOMPARE(*editor->panel()->path(), files[1]);
        QCOMPARE(app->selected(), std::optional<RowKey>(1));
        QCOMPARE(*app_panel(*app)->path(), files[1]);
        QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(editor));
    }

    // Review loop: every action lands on the recording it was asked for, even when the
    // filter reloads the panel in the middle of handling it.
    void confirm_in_review_filter_acts_on_the_chosen_recording() {
        QTemporaryDir dir;
        const QStringList files = make_flagged_folder(dir);
        analyse(dir);
        app->set_filter(RecordingFilter::Mode::Review);
        QVERIFY(!app_hidden(*app, 1));
        QVERIFY(!app_hidden(*app, 4));
        select_row(4);
        QCOMPARE(*app_panel(*app)->path(), files[4]);
        QVERIFY(part<Button>(app_panel(*app), "confirm")->isVisibleTo(app_panel(*app)));

        // Through the panel's own signal, as the button sends it. What the confirmation
        // says, its undo and the export after it: tst_review_actions.
        QTest::mouseClick(part<Button>(app_panel(*app), "confirm"), Qt::LeftButton);
        QVERIFY(app->session().state(files[4]).confirmed);
        QVERIFY(!app->session().state(files[1]).confirmed);
        // The confirmed row left the filter; the panel moved to the one still flagged.
        QVERIFY(app_hidden(*app, 4));
        QCOMPARE(*app_panel(*app)->path(), files[1]);
    }

    void edit_that_hides_the_row_reapplies_the_filter() {
        QTemporaryDir dir;
        QStringList files;
        for (int i = 1; i <= 3; ++i) {
            Signal s(16000, 1, 24000);
            s.noise(30, unsigned(i)).tone(6400, 17600, 1000, 2000); // boost candidates
            files.append(QFileInfo(write_wav(dir.filePath(QString("%1.wav").arg(i)), s)).canonicalFilePath());
        }
        analyse(dir);
        app->set_filter(RecordingFilter::Mode::Eligible);
        QVERIFY(part<QLabel>(app.get(), "filterSummary")->text().contains(" · 3 shown."));
        select_row(1);
        QCOMPARE(*app_panel(*app)->path(), files[1]);

        // A selection inside the room tone only: its peak falls below 1,000 (the row's
        // flags and what is said: tst_review_actions).
        app->change_region(files[1], 100, 4000, only<Waveform>(app_panel(*app))->samples());
        QVERIFY(app_hidden(*app, 1));
        QVERIFY(part<QLabel>(app.get(), "filterSummary")->text().contains(" · 2 shown."));
        QCOMPARE(app->selected(), std::optional<RowKey>(0));
        QCOMPARE(*app_panel(*app)->path(), files[0]);
    }

    void focus_stays_off_other_buttons() {
        QTemporaryDir dir;
        const QStringList files = make_flagged_folder(dir);
        int settings_opened = 0;
        app->set_settings_runner([&](SettingsDialog&) {
            ++settings_opened;
            return int(QDialog::Rejected);
        });
        analyse(dir);
        app->show();
        app->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(app.get()));
        app->set_filter(RecordingFilter::Mode::Review);
        select_row(1);

        // Main window: a clicked Confirm takes the focus, then hides itself.
        part<Button>(app_panel(*app), "confirm")->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(part<Button>(app_panel(*app), "confirm"), Qt::LeftButton);
        QVERIFY(app->session().state(files[1]).confirmed);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(only<Waveform>(app_panel(*app))));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(settings_opened, 0);

        // Undo disables itself after the last step.
        QCOMPARE(*app_panel(*app)->path(), files[4]); // the confirmed row left the filter
        app->set_filter(RecordingFilter::Mode::All);
        select_row(1);
        QVERIFY(part<Button>(app_panel(*app), "undo")->isEnabled());
        part<Button>(app_panel(*app), "undo")->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(part<Button>(app_panel(*app), "undo"), Qt::LeftButton);
        QVERIFY(!app->session().state(files[1]).confirmed);
        QVERIFY(!part<Button>(app_panel(*app), "undo")->isEnabled());
        QVERIFY(QApplication::focusWidget() != nullptr);
        QVERIFY(!qobject_cast<QAbstractButton*>(QApplication::focusWidget()));

        // Editor window: the next Space after Confirm must not press Done.
        app->open_editor(files[4]);
        WaveWindow* editor = app->editors().find(files[4]);
        QPointer<WaveWindow> alive(editor);
        editor->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(editor));
        QTRY_VERIFY(!editor->panel()->loading()); // Confirm waits for the recording on screen
        part<Button>(editor->panel(), "confirm")->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(part<Button>(editor->panel(), "confirm"), Qt::LeftButton);
        QVERIFY(app->session().state(files[4]).confirmed);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(only<Waveform>(editor->panel())));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(alive);
        QVERIFY(editor->isVisible());
    }

    void failed_preview_clears_the_panel() {
        QTemporaryDir dir;
        const QStringList files = make_flagged_folder(dir);
        analyse(dir);
        select_row(0);
        QCOMPARE(*app_panel(*app)->path(), files[0]);
        QVERIFY(QFile::remove(files[2]));
        select_row(2);
        QVERIFY(!app_panel(*app)->path());
        QVERIFY(!part<Button>(app_panel(*app), "confirm")->isVisibleTo(app_panel(*app)));
        QVERIFY(!part<Button>(app_panel(*app), "undo")->isEnabled());
        QVERIFY(!part<Button>(app_panel(*app), "silenceLeft")->isEnabled());
        QVERIFY(app_status(*app)->text().startsWith("3.wav · "));
        // Confirming through the keyboard now has nothing to act on.
        app->confirm_region(files[0]);
        QVERIFY(app_status(*app)->text().startsWith("1.wav"));
    }

    void confirm_and_space_from_the_keyboard() {
        QTemporaryDir dir;
        const QStringList files = make_flagged_folder(dir);
        QCOMPARE(shortcut_of(app->shortcut_map(), "confirm"), QString("Return"));
        analyse(dir);
        app->show();
        app->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(app.get()));

        // A clean recording offers no confirmation: Return changes nothing.
        select_row(0);
        app_table(*app)->setFocus();
        QTest::keyClick(app_table(*app), Qt::Key_Return);
        QVERIFY(app->session().confirmed_paths().isEmpty());
        // Space plays the selected row's recording from the table.
        QTest::keyClick(app_table(*app), Qt::Key_Space);
        QCOMPARE(app->shared_player()->path(), std::optional<QString>(files[0]));
        app->shared_player()->stop();

        QTest::keyClick(app_table(*app), Qt::Key_Down);
        QCOMPARE(*app_panel(*app)->path(), files[1]);
        QTRY_VERIFY(!app_panel(*app)->loading()); // Return confirms the recording once it shows
        QTest::keyClick(app_table(*app), Qt::Key_Return);
        QVERIFY(app->session().state(files[1]).confirmed);

        // In an editor window it confirms that window's recording; not while busy.
        app->open_editor(files[4]);
        WaveWindow* editor = app->editors().find(files[4]);
        editor->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(editor));
        QTRY_VERIFY(!editor->panel()->loading());
        only<Waveform>(editor->panel())->setFocus();
        app->jobs().set_busy(true);
        QTest::keyClick(only<Waveform>(editor->panel()), Qt::Key_Return);
        QVERIFY(!app->session().state(files[4]).confirmed);
        app->jobs().set_busy(false);
        QTest::keyClick(only<Waveform>(editor->panel()), Qt::Key_Return);
        QVERIFY(app->session().state(files[4]).confirmed);
        QVERIFY(editor->isVisible());
    }

    // What the window shows stays readable and true whatever font stands in for the UI font.
    void flagged_rows_are_tinted() {
        post(AnalysisEvent{0, "/x/1.wav", analysis("1.wav", 5000)});
        post(AnalysisEvent{1, "/x/2.wav", analysis("2.wav", 5000, {EDGE})});
        post(AnalysisEvent{2, "/x/3.wav", analysis("3.wav", 5000)});
        app->poll();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app_table(*app)->clearSelection();
        app_table(*app)->setCurrentIndex(QModelIndex());
        const QImage shot = app_table(*app)->viewport()->grab().toImage();
        // A point inside the name cell, right of any text, away from the bottom line.
        auto colour_at = [&](int row) {
            const QRect r = app_table(*app)->visualRect(app_table(*app)->model()->index(row, 0));
            return QColor(shot.pixel(r.right() - 4, r.top() + 4));
        };
        QCOMPARE(colour_at(1).name(), QString("#fff5e3"));
        QVERIFY(colour_at(0).name() != QString("#fff5e3"));
        QVERIFY(colour_at(2).name() != QString("#fff5e3"));
    }

    void long_figures_fit_their_columns() {
        Analysis hour = analysis("a-recording-with-a-long-name.wav", 32767);
        hour.rate = 48000;
        hour.duration = 3600.0;
        hour.start = qint64(3599.5 * 48000);
        hour.end = qint64(3600.0 * 48000);
        post(AnalysisEvent{0, "/x/1.wav", hour});
        app->poll();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        QCOMPARE(cell(0, 1), QString("3600.00s"));
        QCOMPARE(cell(0, 3), QString("3600.000s"));
        const int part_widths[] = {70, 70, 70, 85};
        for (int c = 1; c <= 4; ++c) {
            QVERIFY(app_table(*app)->columnWidth(c) >= part_widths[c - 1]);
            QStyleOptionViewItem option;
            option.initFrom(app_table(*app)->viewport());
            option.widget = app_table(*app);
            option.font = app_table(*app)->font();
            const int needed = app_table(*app)
                                   ->itemDelegate()
                                   ->sizeHint(option, app_table(*app)->model()->index(0, c))
                                   .width();
            QVERIFY2(needed <= app_table(*app)->columnWidth(c), qPrintable(cell(0, c)));
        }

        // The sidebar's export targets fit its column.
        auto* sidebar = app->findChild<QFrame*>("sidebar");
        for (QLabel* l : sidebar->findChildren<QLabel*>())
            if (l->text() == "15,000–23,000" || l->text() == "4,500–6,500")
                QVERIFY2(l->sizeHint().width() <= l->width(), qPrintable(l->text()));
    }

    void file_dialog_places_are_not_styled_as_the_sidebar() {
        app->show();
        QFileDialog dialog(app.get());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget* places = dialog.findChild<QWidget*>("sidebar");
        QVERIFY(places);
        const QImage shot = places->grab().toImage();
        QVERIFY(QColor(shot.pixel(shot.width() - 3, shot.height() - 3)).name() != QString("#181d32"));
        // Ours keeps its navy.
        auto* sidebar = app->findChild<QFrame*>("sidebar");
        const QImage own = sidebar->grab().toImage();
        QCOMPARE(QColor(own.pixel(3, own.height() - 3)).name(), QString("#181d32"));
    }

    void enter_in_the_folder_field_analyses() {
        QTemporaryDir dir;
        make_folder(dir, 2);
        app_folder(*app)->setText(dir.path());
        app->jobs().resume();
        app->show();
        app_folder(*app)->setFocus();
        QTest::keyClick(app_folder(*app), Qt::Key_Return);
        QVERIFY(app->jobs().busy());
        finish_scan();
        QCOMPARE(app->session().analysed_count(), 2);
    }

    // What the command line hands the window: a folder is analysed at once, a recording
    // analyses its folder and is selected when the run is done, anything else says why in
    // the status line and is neither analysed nor remembered.
    void open_path_data() {
        QTest::addColumn<QString>("given"); // relative to a folder of 1.wav, 2.wav, 3.wav
        QTest::addColumn<int>("selected");  // row selected after the run, -1: no run
        QTest::addColumn<QString>("sentence");
        QTest::newRow("folder") << "" << 0 << "";
        QTest::newRow("recording") << "3.wav" << 2 << "";
        QTest::newRow("recording in upper case") << "4.WAV" << 3 << "";
        QTest::newRow("missing") << "gone" << -1 << "Choose a valid source folder.";
        QTest::newRow("other file") << "notes.txt" << -1 << "Choose a valid source folder.";
        QTest::newRow("no recordings") << "empty" << -1 << "No WAV files found directly in this folder.";
        // Beside "two", which holds recordings: the folder given is the one opened.
        QTest::newRow("trailing space") << "two " << -1 << "No WAV files found directly in this folder.";
        QTest::newRow("not UTF-8")
            << QString("two") + QChar(0xDCE9) << -1
            << "Cannot open {dir}/two\\xE9: its name is not valid UTF-8; rename it to open it.";
    }
    void open_path() {
        QFETCH(QString, given);
        QFETCH(int, selected);
        QFETCH(QString, sentence);
        QTemporaryDir dir;
        make_folder(dir, 3);
        write_wav(dir.filePath("4.WAV"), Signal(16000, 1, 24000).noise(30, 9).tone(6400, 17600, 1000, 6000));
        write_file(dir.filePath("notes.txt"), "x");
        QVERIFY(QDir(dir.path()).mkdir("empty"));
        QVERIFY(QDir(dir.path()).mkdir("two "));
        QVERIFY(QDir(dir.path()).mkdir("two"));
        write_wav(dir.filePath("two/1.wav"),
                  Signal(16000, 1, 24000).noise(30, 9).tone(6400, 17600, 1000, 6000));
        sentence.replace("{dir}", dir.path());
        const QString path = given.isEmpty() ? dir.path() : dir.filePath(given);
        app->jobs().resume();

        app->open_path(path);
        if (selected < 0) {
            QVERIFY(!app->jobs().busy());
            QCOMPARE(app_status(*app)->text(), sentence);
            QCOMPARE(app_folder(*app)->text(), QDir::toNativeSeparators(path));
            QCOMPARE(app_rows(*app), 0);
            QVERIFY(messages.isEmpty()); // no box to dismiss at start
            QVERIFY(part<QCompleter>(app.get(), "recentFolders")->model()->rowCount() == 0);
            return;
        }
        QVERIFY(app->jobs().busy());
        QCOMPARE(app_folder(*app)->text(), QDir::toNativeSeparators(dir.path()));
        finish_scan();
        QCOMPARE(app->session().analysed_count(), 4);
        QCOMPARE(app_current(*app), selected);
        QVERIFY(app->selected().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(!app_panel(*app)->loading(), 30000);
        QCOMPARE(app_panel(*app)->path(),
                 std::optional<QString>(app->session().rows().at(RowKey(selected)).path));
        const QString canonical = QFileInfo(dir.path()).canonicalFilePath();
        QCOMPARE(static_cast<QStringListModel*>(part<QCompleter>(app.get(), "recentFolders")->model())
                     ->stringList(),
                 QStringList{canonical});
    }

    // The recording asked for is selected even where the review filter would hide it.
    void opened_recording_shows_through_the_filter() {
        QTemporaryDir dir;
        make_folder(dir, 2);
        app->set_filter(RecordingFilter::Mode::Review);
        app->jobs().resume();
        app->open_path(dir.filePath("2.wav"));
        finish_scan();
        QCOMPARE(app->table_filter().mode(), RecordingFilter::Mode::All);
        QCOMPARE(app_current(*app), 1);
        QVERIFY(!app_hidden(*app, 1));
    }

    void drops_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("selected");
        QTest::newRow("folder") << "folder" << true << 0;
        QTest::newRow("recording") << "recording" << true << 1;
        QTest::newRow("text file") << "text file" << false << -1;
        QTest::newRow("two folders") << "two folders" << false << -1;
        QTest::newRow("remote address") << "remote" << false << -1;
        QTest::newRow("plain text") << "plain text" << false << -1;
        QTest::newRow("folder while busy") << "busy" << false << -1;
    }
    void drops() {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        QFETCH(int, selected);
        QTemporaryDir dir;
        make_folder(dir, 2);
        write_file(dir.filePath("notes.txt"), "x");
        QMimeData mime;
        const QUrl folder_url = QUrl::fromLocalFile(dir.path());
        if (kind == "folder" || kind == "busy") mime.setUrls({folder_url});
        if (kind == "recording") mime.setUrls({QUrl::fromLocalFile(dir.filePath("2.wav"))});
        if (kind == "text file") mime.setUrls({QUrl::fromLocalFile(dir.filePath("notes.txt"))});
        if (kind == "two folders") mime.setUrls({folder_url, QUrl::fromLocalFile(QDir::tempPath())});
        if (kind == "remote") mime.setUrls({QUrl("https://example.org/takes/")});
        if (kind == "plain text") mime.setText(dir.path());
        if (kind == "busy") app->jobs().set_busy(true);
        app->jobs().resume();
        const QString field = app_folder(*app)->text();
        const QString said = app_status(*app)->text();

        // Offered as a move, the drop is taken as a copy: nothing is moved away.
        QDragEnterEvent enter(QPoint(600, 400), Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(app.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        QCOMPARE(!part<QLabel>(app.get(), "dropHint")->isHidden(), accepted);
        if (accepted) QCOMPARE(enter.dropAction(), Qt::CopyAction);

        QDragMoveEvent move(QPoint(620, 420), Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(app.get(), &move);
        QCOMPARE(move.isAccepted(), accepted);

        QDropEvent drop(QPointF(600, 400), Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(app.get(), &drop);
        QCOMPARE(drop.isAccepted(), accepted);
        QVERIFY(part<QLabel>(app.get(), "dropHint")->isHidden());
        if (!accepted) {
            QCOMPARE(app_folder(*app)->text(), field);
            QCOMPARE(app_status(*app)->text(), said);
            QCOMPARE(app_rows(*app), 0);
            QVERIFY(part<QCompleter>(app.get(), "recentFolders")->model()->rowCount() == 0);
            return;
        }
        QVERIFY(app->jobs().busy());
        finish_scan();
        QCOMPARE(app->session().analysed_count(), 2);
        QCOMPARE(app_current(*app), selected);
    }

    void leaving_drag_hides_the_hint() {
        QTemporaryDir dir;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dir.path())});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(app.get(), &enter);
        QVERIFY(!part<QLabel>(app.get(), "dropHint")->isHidden());
        QDragLeaveEvent leave;
        QApplication::sendEvent(app.get(), &leave);
        QVERIFY(part<QLabel>(app.get(), "dropHint")->isHidden());
        QCOMPARE(app_rows(*app), 0);
    }

    // The field offers the folders analysed last, newest first and without those gone;
    // the next window shows the newest one, waiting to be asked.
    void recent_folders_in_the_field() {
        QTemporaryDir a, b, c, none;
        for (const QTemporaryDir* d : {&a, &b, &c})
            make_folder(*d, 1);
        const auto offered = [this] {
            app->show_recent_folders();
            return static_cast<QStringListModel*>(part<QCompleter>(app.get(), "recentFolders")->model())
                ->stringList();
        };
        const auto canonical = [](const QTemporaryDir& d) { return QFileInfo(d.path()).canonicalFilePath(); };
        app->show();
        QVERIFY(app_folder(*app)->actions().size() == 1 && !app_folder(*app)->actions()[0]->isVisible());
        for (const QTemporaryDir* d : {&a, &b, &c, &a})
            analyse(*d);
        app->open_path(none.path()); // no recordings: not remembered
        QCOMPARE(offered(), (QStringList{canonical(a), canonical(c), canonical(b)}));
        QVERIFY(app_folder(*app)->actions()[0]->isVisible());
        QVERIFY(part<QCompleter>(app.get(), "recentFolders")->popup()->isVisible());
        part<QCompleter>(app.get(), "recentFolders")->popup()->hide();

        QVERIFY(c.remove());
        QCOMPARE(offered(), (QStringList{canonical(a), canonical(b)}));
        part<QCompleter>(app.get(), "recentFolders")->popup()->hide();

        // Down in the field opens the list as on a combo box.
        app_folder(*app)->setFocus();
        QTest::keyClick(app_folder(*app), Qt::Key_Down);
        QTRY_VERIFY(part<QCompleter>(app.get(), "recentFolders")->popup()->isVisible());
        part<QCompleter>(app.get(), "recentFolders")->popup()->hide();

        App next;
        QCOMPARE(app_folder(next)->text(), QDir::toNativeSeparators(canonical(a)));
        QCOMPARE(app_status(next)->text(),
                 QString("Most recent folder selected. Analyze sentences or scan volume; "
                         "Browse folder to choose another location."));
        QVERIFY(!next.jobs().busy());
        QCOMPARE(next.table_model().rowCount(), 0);
    }

    void settings_apply_to_later_analyses() {
        app->set_settings_runner([](SettingsDialog& d) {
            [&] { QVERIFY(qobject_cast<MarginSpinBox*>(part<QSpinBox>(&d, "sentenceMargin"))); }();
            part<QDoubleSpinBox>(&d, "noiseThreshold")->setValue(5.25);
            part<QSlider>(&d, "sentenceMarginSlider")->setValue(-50);
            return int(QDialog::Rejected);
        });
        app->settings();
        QCOMPARE(app->session().detection().sensitivity, 3.0);
        QCOMPARE(app->session().detection().margin_ms, 0);

        app->set_settings_runner([](SettingsDialog& d) {
            part<QDoubleSpinBox>(&d, "noiseThreshold")->setValue(5.25);
            part<QSlider>(&d, "sentenceMarginSlider")->setValue(-50);
            part<KeyCaptureButton>(&d, "undoKey")->set_key("Ctrl+U");
            d.save();
            return d.result();
        });
        app->settings();
        QCOMPARE(app->session().detection().sensitivity, 5.25);
        QCOMPARE(app->session().detection().margin_ms, -50);
        QCOMPARE(shortcut_of(app->shortcut_map(), "undo"), QString("Ctrl+U"));
        QCOMPARE(part<Button>(app_panel(*app), "undo")->toolTip(),
                 QString("Undo the last edit for this recording (Ctrl+U)"));
        // The next window reads the saved map.
        App again;
        QCOMPARE(shortcut_of(again.shortcut_map(), "undo"), QString("Ctrl+U"));
        // Opened again, the dialog shows the values in use.
        app->set_settings_runner([](SettingsDialog& d) {
            [&] {
                QCOMPARE(part<QDoubleSpinBox>(&d, "noiseThreshold")->value(), 5.25);
                QCOMPARE(part<QSpinBox>(&d, "sentenceMargin")->text(), QString("-50 ms"));
            }();
            return int(QDialog::Rejected);
        });
        app->settings();
    }

    void margin_spin_box_text() {
        MarginSpinBox box;
        box.setRange(-300, 300);
        for (auto [value, text] : {std::pair{25, "+25"}, {0, "0"}, {-50, "-50"}}) {
            box.setValue(value);
            QCOMPARE(box.text(), QString(text));
        }
        QCOMPARE(box.valueFromText("+120"), 120);
        QCOMPARE(box.valueFromText("-7"), -7);
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"
