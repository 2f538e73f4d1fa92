#pragma once

// What the main window's suites share: a new window for every case, with its message
// boxes caught and its settings and saved review kept away from the user's own, and the
// ways a case analyses a folder and picks a row as the user would.

#include "analysis_builder.h"
#include "app/app.h"
#include "app_parts.h"
#include "sample_folder.h"
#include "tone_folder.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace pelmora::test {

// A 2.5 s recording at 48 kHz with its sentence at 0.5–2.0005 s.
inline Analysis analysis(const QString& name, int peak, QStringList review = {}, bool detected = true) {
    return AnalysisBuilder(name)
        .format(48000)
        .seconds(2.5)
        .sentence(24000, 96024)
        .peak(peak)
        .detected(detected)
        .review(review)
        .note(review.join(' '));
}

inline const QString EDGE = "Activity touches a recording edge; speech may be cut off.";
inline const QString LOW = "Sentence peak is below 1,000; check the recording.";

inline QStringList make_flagged_folder(const QTemporaryDir& dir) {
    return write_flagged_folder(dir.path());
}

// The window of one case. A suite derives from it beside QObject and calls
// keep_away_from_the_user() in initTestCase, open_window() in init and close_window() in
// cleanup.
class AppFixture {
  protected:
    std::unique_ptr<App> app;
    QList<App::MessageRequest> messages;
    QTemporaryDir settings_home;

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

    void keep_away_from_the_user() {
        // Never the user's own settings.
        QVERIFY(settings_home.isValid());
        qputenv("PELMORA_SETTINGS", settings_home.filePath("settings.ini").toLocal8Bit());
        // Review work is saved in the application data folder: never the user's own.
        qputenv("XDG_DATA_HOME", settings_home.filePath("data").toLocal8Bit());
    }
    void open_window() {
        // Every window starts from an empty store: no recent folder of an earlier test.
        QFile::remove(settings_home.filePath("settings.ini"));
        app = std::make_unique<App>();
        app->jobs().pause(); // tests drive poll() themselves unless a real run needs it
        messages.clear();
        app->set_message_box([this](const App::MessageRequest& m) { messages.append(m); });
        // Closing after a failed save would ask; tests that close say so.
        app->set_close_question([](const QString&, const QString&) { return true; });
    }
    void close_window() { app.reset(); }
};

} // namespace pelmora::test
