#pragma once

#include <QMetaObject>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace pelmora {

class Button;
class SettingsToggle;
class UpdateController;

// The first `count` characters of `text`, counted in Unicode code points, so a cut
// never splits a surrogate pair.
QString first_code_points(const QString& text, qsizetype count);

// The "Updates" page of the Settings dialog: the two background-update switches, which
// store their setting the moment they flip, and the controller's state with its actions.
// Lives as long as one showing of the dialog; the controller outlives it.
class UpdatePanel : public QWidget {
    Q_OBJECT

  public:
    UpdatePanel(QWidget* app, UpdateController* controller, QWidget* parent = nullptr);

    // Brings every control up to date with the controller.
    void refresh();
    // Stops following the controller; harmless when already stopped.
    void shutdown();

    static constexpr qsizetype MAX_NOTES = 4000;

    UpdateController* update_controller() const { return controller; }

  private:
    // GUI thread only. Tests find the parts by object name: the switches "autoCheck" and
    // "autoDownload", "updateStatus", "releaseNotes", "updateProgress", and the buttons
    // "checkUpdates", "downloadUpdate" and "openUpdate".
    QWidget* app;
    UpdateController* controller;
    SettingsToggle* auto_check = nullptr;
    SettingsToggle* auto_download = nullptr;
    QLabel* status = nullptr;
    QLabel* notes = nullptr;
    QProgressBar* progress = nullptr;
    Button* check = nullptr;
    Button* download = nullptr;
    Button* open = nullptr;
    QMetaObject::Connection following;
};

} // namespace pelmora
