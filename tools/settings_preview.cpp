// Renders the Settings dialog's pages and every state of its Updates page to PNG files,
// for looking at them side by side after a change. The update states are driven through
// the controller's own checks and event queue, so they show exactly what a real check
// would; the checks go to a server that never answers.
//
//   pelmora-preview OUT_FOLDER      (run it under a display, e.g. xvfb-run)

#include "app/app.h"
#include "gui/settings/settings_dialog.h"
#include "gui/updates/update_controller.h"
#include "gui/updates/update_panel.h"

#include <QApplication>
#include <QCborMap>
#include <QDir>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

using namespace pelmora;

namespace {

// A reply that never arrives: a check started on it runs until the events say otherwise.
class PendingReply final : public QNetworkReply {
  public:
    PendingReply() { open(QIODevice::ReadOnly); }
    void abort() override {}

  protected:
    qint64 readData(char*, qint64) override { return -1; }
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: pelmora-preview OUT_FOLDER\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    QTemporaryDir home; // never the user's settings
    qputenv("PELMORA_SETTINGS", home.filePath(QStringLiteral("settings.ini")).toLocal8Bit());

    App app;
    app.jobs().pause();
    UpdateController& updates = *app.update_controller();
    updates.jobs().pause();
    updates.set_opener([](const HttpRequest&, int) -> QNetworkReply* { return new PendingReply; });
    SettingsDialog dialog(&app, &app);
    dialog.show();

    int failures = 0;
    auto shot = [&](const QString& name) {
        for (int i = 0; i < 5; ++i)
            application.processEvents();
        if (!dialog.grab().save(out.filePath(name + QStringLiteral(".png")))) ++failures;
    };
    auto deliver = [&](const UpdateEvent& event) {
        updates.jobs().queue()->post(event);
        updates.poll();
    };

    shot(QStringLiteral("detection"));
    dialog.findChild<KeyCaptureButton*>(QStringLiteral("leftKey"))->capture();
    dialog.set_section(1);
    dialog.findChild<KeyCaptureButton*>(QStringLiteral("leftKey"))->capture();
    shot(QStringLiteral("keyboard"));
    dialog.set_section(SettingsDialog::Export);
    shot(QStringLiteral("export"));
    dialog.set_section(2);
    shot(QStringLiteral("updates-idle"));

    updates.check();
    shot(QStringLiteral("updates-checking"));

    Manifest release;
    release.version = QStringLiteral("2.0.0");
    release.data.insert(
        QStringLiteral("notes"),
        QStringLiteral("Faster spectrogram drawing, a steadier playhead and clearer export notices."));
    deliver(update_event::Available{release});
    deliver(update_event::Finished{});
    shot(QStringLiteral("updates-available"));

    updates.check(); // busy again; the automatic check that goes on to download says so next
    deliver(update_event::Downloading{});
    deliver(update_event::Progress{42});
    shot(QStringLiteral("updates-downloading"));

    deliver(update_event::Downloaded{home.filePath(QStringLiteral("Pelmora-2.0.0-setup.exe"))});
    deliver(update_event::Finished{});
    shot(QStringLiteral("updates-downloaded"));

    updates.check();
    deliver(update_event::Error{QStringLiteral("Could not reach the update server: Host not found")});
    deliver(update_event::Finished{});
    shot(QStringLiteral("updates-error"));

    dialog.cleanup();
    return failures == 0 ? 0 : 1;
}
