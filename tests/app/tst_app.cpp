// The main window's table, compact panel and editor windows: what the rows and counters
// show, the filters, and how an edit shows in the panels, the table and the status line.
// What an edit does to the session, wherever it starts, is tested without a window in
// tst_review_actions.

#include "app_fixture.h"
#include "core/audio_core.h"
#include "gui/editor/editor_window.h"
#include "gui/editor/wave_panel.h"
#include "gui/editor/waveform.h"
#include "gui/look/ui.h"
#include "gui/playback/playback.h"
#include "gui/settings/preferences.h"
#include "gui/settings/settings_dialog.h"
#include "wav_fixture.h"
#include "widget_parts.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelmora;
using namespace pelmora::test;

class TestApp : public QObject, public AppFixture {
    Q_OBJECT

    // Puts 2.0 s of room tone (at 16 kHz) before IN of `path` into the session, as chosen
    // for audio with `digest`.
    void give_left_room_tone(const QString& path, qint64 in, const QString& digest) {
        SampleBuffer section{16000, 1, std::vector<std::int16_t>(32000, 1)};
        EditSnapshot edited = app->session().snapshot(path);
        edited.edits.set(Side::Left,
                         SilenceEdit(Side::Left, 0, in, std::make_shared<const SampleBuffer>(section), digest,
                                     "/d/9.wav", 0, 32000, 16000));
        app->session().restore(path, edited);
    }

  private slots:
    void initTestCase() { keep_away_from_the_user(); }
    void init() { open_window(); }
    void cleanup() { close_window(); }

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

    // 839 and 840 sit on either side of the limit, so a comparison that is off by one fails. 930
    // is the height the window starts with.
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
        // Both numbers stay above the minimum size of 980 by 740, so the resize is not clamped and
        // the height under test is the one reached.
        app->resize(1100, height);
        // A shown window may get its new size later, through the event loop, so the height is
        // waited for before visibility is read.
        QTRY_COMPARE(app->height(), height);
        for (QFrame* c : app_cards(*app))
            QCOMPARE(c->isVisible(), shown);
        QCOMPARE(part<QLabel>(app.get(), "heroTitle")->isVisible(), shown);
        QCOMPARE(part<QLabel>(app.get(), "heroSubtitle")->isVisible(), shown);
    }

    // Feeds a clean row and a flagged row through one poll() and compares them cell by cell and
    // role by role. Neither file exists; the events carry all that the table needs.
    void analysis_row() {
        post(AnalysisEvent{0, "/x/1.wav", analysis("1.wav", 12345)});
        post(AnalysisEvent{1, "/x/2.wav", analysis("2.wav", 800, {EDGE})});
        // Set up after posting and before poll(): posting alone emits nothing, so the two signals
        // counted come from the window taking in the two results.
        QSignalSpy changed(app.get(), &App::audioChanged);
        app->poll();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed[0][0].toString(), QString("/x/1.wav"));
        QCOMPARE(app->session().state("/x/2.wav").analysis->peak, 800);

        // The texts follow from the helper's frames at 48 kHz: 24000 gives 0.500s, 96024 gives
        // 2.0005 s and so 2.001s. The dash in REVIEW means there is no reason to look again.
        const QStringList clean{"1.wav", "2.50s", "0.500s", "2.001s", "12,345", "—"};
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(app_cell(*app, 0, c).toString(), clean[c]);
            // The user role holds the row's key in each column. An unreadable row has no such
            // value, as error_row() checks.
            QCOMPARE(app_cell(*app, 0, c, Qt::UserRole).toString(), QString("0"));
            QCOMPARE(app_cell(*app, 0, c, Qt::ToolTipRole).toString(),
                     QString("Drag the waveform handles to adjust this sentence."));
            // Only the four figure columns, LENGTH to PEAK, are centred; the name and the review
            // text are not.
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
        // Neither peak is eligible: 12,345 lies between the two ranges of the card's tool tip, and
        // 800 is below the 1,001 at which a boost begins. The second row still needs review, so
        // the third counter reads 1.
        QCOMPARE(app_count(*app, 1)->text(), QString("0"));
        QCOMPARE(app_count(*app, 2)->text(), QString("1"));
        QCOMPARE(app_progress(*app)->value(), 2);
    }

    void error_row() {
        post(ErrorEvent{2, "/x/3.wav", "Incomplete WAV data."});
        app->poll();
        // The event's key is the row number, so a lone result with key 2 makes a table of three
        // rows. The recordings counter further down still says 1, because it counts results and
        // not rows.
        QCOMPARE(app_rows(*app), 3);
        const QStringList expected{"3.wav", "—", "—", "—", "—", "⚑ Unreadable: Incomplete WAV data."};
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(cell(2, c), expected[c]);
            QCOMPARE(app_cell(*app, 2, c, Qt::ToolTipRole).toString(), QString("Incomplete WAV data."));
            // Without a valid value in this role the row cannot be told as a usable recording,
            // which goes with selected() staying empty at the end of this test.
            QVERIFY(!app_cell(*app, 2, c, Qt::UserRole).isValid());
            // An unreadable row carries the flag sign but not the warm background of a flagged
            // one.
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

    // Three polls take 300 events as 120, 120 and 60. The limit keeps a single poll short; the
    // test makes sure that what is left over stays in the queue and is picked up by the next call.
    void poll_takes_at_most_120() {
        // A progress bar ends at 100 by default and ignores a value beyond its range, so 120 would
        // never show without this.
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

    // Moves through the three filters and follows the selection. Review shows rows 1 and 2,
    // Eligible shows row 1 alone, and All shows the three again.
    void filters() {
        post(AnalysisEvent{0, "/x/1.wav", analysis("1.wav", 5000)});         // clean
        post(AnalysisEvent{1, "/x/2.wav", analysis("2.wav", 2000, {EDGE})}); // eligible and flagged
        // No reason is passed for this row; its peak of 600, below 1,000, is enough to have it
        // flagged, so the review counter reads 2.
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

        // Row 1 is eligible with its peak of 2,000 and flagged as well, so it shows under both
        // filters and the selection has no cause to move.
        app->set_filter(RecordingFilter::Mode::Eligible);
        QCOMPARE(app_button(*app, "showReview")->text(), QString("Needs review"));
        QCOMPARE(app->selected(), std::optional<RowKey>(1)); // still visible: kept
        QVERIFY(app_hidden(*app, 2));

        app->set_filter(RecordingFilter::Mode::All);
        // The All button carries no tick even while it is in force, unlike "Needs review ✓" above.
        QCOMPARE(app_button(*app, "showAll")->text(), QString("All"));
        for (int r = 0; r < 3; ++r)
            QVERIFY(!app_hidden(*app, r));
    }

    // A peak of 5,000 is too loud for a boost and too quiet for a reduction, so this filter leaves
    // no row.
    void eligible_filter_with_nothing_eligible() {
        post(AnalysisEvent{0, "/x/1.wav", analysis("1.wav", 5000)});
        post(ScanDoneEvent{false, DetectionSettings{}});
        app->poll();
        QVERIFY(app->selected());
        app->set_filter(RecordingFilter::Mode::Eligible);
        QCOMPARE(part<QLabel>(app.get(), "filterSummary")->text(),
                 QString("Volume eligible (may include review flags) · 0 shown. "
                         "Volume eligibility and review can overlap."));
        // There is no visible row to move to, so the session's selection, the table's and the
        // panel's recording must all be let go. If one of them kept row 0, an edit could land on a
        // recording that is not on screen.
        QVERIFY(!app->selected());
        QVERIFY(app_table(*app)->selectionModel()->selectedRows().isEmpty());
        QVERIFY(!app_panel(*app)->path());
    }

    // The cards are clicked as review, eligible, recordings, and each click must set the filter of
    // its counter. The second recording is flagged for its peak of 600, so Review hides row 0. The
    // two buttons must lead to the same modes.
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
        // The editor's worker kept the recording it read, for a drag over the edits, and
        // it stays kept while the editor shows it, whatever the compact panel reads.
        QVERIFY(app->session().sources()->kept(files[1]));
        select_row(2);
        select_row(0);
        QTRY_VERIFY(!app_panel(*app)->loading());
        QVERIFY(app->session().sources()->kept(files[1]));
        // A new run's keeper holds nothing yet: new audio comes from the file again.
        app->session().renew_sources();
        QVERIFY(!app->session().sources()->kept(files[1]));

        // Refused (what is said and kept: tst_review_actions): the editor keeps its audio.
        QVERIFY(QFile::remove(files[1]));
        app->reset_silence(files[1]);
        QVERIFY(!editor->replacing());
        QCOMPARE(only<Waveform>(editor)->frames(), frames);
    }

    // Three recordings with room tone open at once, in three editors, while the compact
    // panel reads others: a drag over the edits in any of them finds the recording as read,
    // so it takes even with every file gone (nothing is read on the window's thread).
    void drags_over_edits_in_three_editors_read_nothing() {
        QTemporaryDir dir;
        QStringList files = make_folder(dir, 5);
        for (QString& f : files)
            f = QFileInfo(f).canonicalFilePath();
        analyse(dir);
        for (int i = 0; i < 3; ++i) {
            app->open_editor(files[i]);
            WavePanel* editor = app->editors().find(files[i])->panel();
            QTRY_VERIFY(!editor->loading());
            give_left_room_tone(files[i], app->session().rows().at(i).analysis->start,
                                audio_digest(read_audio(files[i])));
            app->refresh_audio(files[i]);
            QTRY_VERIFY(!editor->loading());
        }
        select_row(3);
        select_row(4);
        QTRY_VERIFY(!app_panel(*app)->loading());
        for (int i = 0; i < 3; ++i)
            QVERIFY(QFile::remove(files[i]));
        for (int i = 0; i < 3; ++i) {
            WavePanel* editor = app->editors().find(files[i])->panel();
            const SharedSamples shown = only<Waveform>(editor)->samples();
            const Analysis display = *app->session().displayed(files[i]);
            app->change_region(files[i], display.start + 800, display.end - 800, shown);
            QVERIFY2(app->session().state(files[i]).selection, qPrintable(files[i]));
            QVERIFY(app->session().state(files[i]).edits.empty());
            QVERIFY(
                app_status(*app)->text().endsWith(QString(" · Silence reset because boundaries changed.")));
        }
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
        // A QPointer turns null when its window is deleted. Waiting for that after close() shows
        // that the window is really gone and not merely hidden.
        QPointer<WaveWindow> editor(app->editors().find(files[1]));
        QVERIFY(editor->panel()->loading());
        QTRY_VERIFY(!editor->panel()->loading());
        QCOMPARE(only<Waveform>(editor->panel())->frames(), qint64(24000));
        QCOMPARE(only<Waveform>(editor->panel())->start(), app->session().rows().at(1).analysis->start);
        editor->close();
        QTRY_VERIFY(!editor);

        // The file is missing before the editor opens, which can be found out at once: the box is
        // there without any wait and no window is registered for the path.
        QVERIFY(QFile::remove(files[2]));
        app->open_editor(files[2]);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].title, QString("Cannot open recording"));
        QCOMPARE(messages[0].text,
                 QString("3.wav\n\nCannot open the recording; check that it exists and is readable."));
        QVERIFY(!(app->editors().find(files[2]) != nullptr));

        // Room tone chosen for other audio: only reading the recording tells.
        give_left_room_tone(files[1], app->session().rows().at(1).analysis->start, "not this audio");
        // The digest does not fit the recording, so the stored tone must not be used. This comes
        // out only when the worker has read the audio; by then the window exists and has to close
        // itself.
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

    // A button that hides or disables itself while it has the focus passes the focus on. Should it
    // go to another button, the next Space would press that one, so the test presses Confirm and
    // Undo and looks at where the focus ends up.
    void focus_stays_off_other_buttons() {
        QTemporaryDir dir;
        const QStringList files = make_flagged_folder(dir);
        int settings_opened = 0;
        // Stands in for the settings dialog and counts how often it is asked for. A Space that
        // reached the settings button would raise the count, and a real dialog would block the
        // test.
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
        // The confirmed recording no longer shows under Review, so all rows are brought back
        // before it is selected for the undo.
        app->set_filter(RecordingFilter::Mode::All);
        select_row(1);
        QVERIFY(part<Button>(app_panel(*app), "undo")->isEnabled());
        part<Button>(app_panel(*app), "undo")->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(part<Button>(app_panel(*app), "undo"), Qt::LeftButton);
        QVERIFY(!app->session().state(files[1]).confirmed);
        QVERIFY(!part<Button>(app_panel(*app), "undo")->isEnabled());
        QVERIFY(QApplication::focusWidget() != nullptr);
        // The exact widget is left open here; it must be some widget, so that the keyboard still
        // works, and it must not be a button.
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
        // Had the Space pressed Done, the editor would be closed by now. The pointer tells whether
        // the window still exists, and the next line whether it is still shown.
        QVERIFY(alive);
        QVERIFY(editor->isVisible());
    }

    void failed_preview_clears_the_panel() {
        QTemporaryDir dir;
        const QStringList files = make_flagged_folder(dir);
        analyse(dir);
        select_row(0);
        QCOMPARE(*app_panel(*app)->path(), files[0]);
        // The row stays in the table after its file is deleted, so the failure first appears when
        // the panel tries to load it.
        QVERIFY(QFile::remove(files[2]));
        select_row(2);
        // The panel must not go on showing the first recording under the third row. Its path is
        // cleared and the actions that would change a recording are taken away with it.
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
        // 1.wav is not flagged, so there is nothing to confirm. No path at all may be marked, not
        // just this one.
        QVERIFY(app->session().confirmed_paths().isEmpty());
        // Space plays the selected row's recording from the table.
        QTest::keyClick(app_table(*app), Qt::Key_Space);
        QCOMPARE(app->shared_player()->path(), std::optional<QString>(files[0]));
        // Stops the sound before the next keys are sent, so that playback does not run on through
        // the rest of the test.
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
        // The editor is loaded and has the focus, so the busy flag is the one thing that can hold
        // Return back. The same key works once the flag is cleared.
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
        // Selection and current row are taken off first, because their highlight would be painted
        // over the tint that is to be measured.
        app_table(*app)->clearSelection();
        app_table(*app)->setCurrentIndex(QModelIndex());
        // Checks the painted pixels and not the model's answer: a style sheet can keep a
        // background colour from the model from being drawn.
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
        // The builder's values are replaced by those of an hour at 48 kHz. The sentence is its
        // last half second, frames 172776000 to 172800000, which gives the longest figures in
        // LENGTH, IN and OUT.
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
            // The delegate is asked for the width it needs with the table's own font. A column
            // narrower than that would cut the text short, so each figure column must be at least
            // as wide.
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
        // The two target ranges are found by their text. A label whose wish is wider than its
        // place would be cut at the edge of the sidebar.
        for (QLabel* l : sidebar->findChildren<QLabel*>())
            if (l->text() == "15,000–23,000" || l->text() == "4,500–6,500")
                QVERIFY2(l->sizeHint().width() <= l->width(), qPrintable(l->text()));
    }

    void file_dialog_places_are_not_styled_as_the_sidebar() {
        app->show();
        // As a child of the main window the dialog takes on its style sheet. Qt's own file dialog
        // also has a widget named "sidebar", so a rule that goes by the name alone would colour it
        // too.
        QFileDialog dialog(app.get());
        // A dialog of the system has no Qt widgets inside, and findChild() would come back empty.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget* places = dialog.findChild<QWidget*>("sidebar");
        QVERIFY(places);
        const QImage shot = places->grab().toImage();
        // The corner pixel, three in from the right and bottom edges, lies clear of the entries
        // and shows the plain background.
        QVERIFY(QColor(shot.pixel(shot.width() - 3, shot.height() - 3)).name() != QString("#181d32"));
        // Ours keeps its navy.
        auto* sidebar = app->findChild<QFrame*>("sidebar");
        const QImage own = sidebar->grab().toImage();
        QCOMPARE(QColor(own.pixel(3, own.height() - 3)).name(), QString("#181d32"));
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
        // A positive value gets a plus sign, zero gets none, and a negative one keeps its minus.
        // Naming std::pair in the first entry settles the type of the other two.
        for (auto [value, text] : {std::pair{25, "+25"}, {0, "0"}, {-50, "-50"}}) {
            box.setValue(value);
            QCOMPARE(box.text(), QString(text));
        }
        // Reading goes the other way: a typed plus sign must be understood, or the box could not
        // read back the text it shows itself.
        QCOMPARE(box.valueFromText("+120"), 120);
        QCOMPARE(box.valueFromText("-7"), -7);
    }
};

// Creates the QApplication that widgets need before the test object is built. The class with
// Q_OBJECT sits in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
