#pragma once

#include "core/audio_core.h"
#include "gui/settings/preferences.h"
#include "gui/settings/settings_surfaces.h"

#include <QDialog>
#include <QList>
#include <QPalette>
#include <QSize>
#include <QSpinBox>

#include <functional>
#include <map>
#include <utility>

class QAbstractSpinBox;
class QComboBox;
class QDoubleSpinBox;
class QScrollArea;
class QSlider;
class QStackedWidget;

namespace pelmora {

class UpdateController;
class UpdatePanel;

extern const char SETTINGS_STYLE[];

// The dialog's light palette, so a dark system theme never leaves dark text on dark; the
// other dialogs that share its style sheet take it too.
QPalette light_dialog_palette();

// What the Settings dialog reads from and hands back to the main window.
class SettingsHost {
  public:
    virtual ~SettingsHost() = default;
    // The values the next analysis would use, shown when the dialog opens.
    virtual DetectionSettings detection() const = 0;
    virtual const ShortcutMap& shortcut_map() const = 0;
    virtual void set_shortcut_map(const ShortcutMap& map) = 0;
    virtual Preferences& settings_store() = 0;
    virtual void sync_undo_buttons() = 0;
    virtual UpdateController* update_controller() const = 0;
};

// (minimum size, initial size) of the dialog on a screen with this available area.
std::pair<QSize, QSize> settings_dialog_sizes(const QSize& available);

// The margin field: shows a plus sign on positive values (+25, 0, -50), so that a margin
// that widens the sentence reads as one.
class MarginSpinBox : public QSpinBox {
    Q_OBJECT
  public:
    using QSpinBox::QSpinBox;

    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};

// The modal, light-themed Settings dialog: detection values for the next analysis, the
// five editor shortcuts and the Updates page. Built anew for every showing; only Save
// stores shortcuts, and the main window takes the detection values after an accepted
// close.
class SettingsDialog : public QDialog {
    Q_OBJECT

  public:
    SettingsDialog(QWidget* parent, SettingsHost* app);

    // The detection values as the dialog's fields hold them now; the main window takes
    // them after an accepted close, for later analyses.
    DetectionSettings detection_settings() const;
    // The export options as the Export page shows them now; Save stores them.
    ExportFormat export_format() const;

    // The pages, in navigation order.
    enum Section { Detection = 0, Keyboard = 1, Updates = 2, Export = 3 };

    void set_section(int index);
    void default_keys();
    void save();
    void cleanup();

    // The warning box; tests replace it so that they never block.
    void set_warning(std::function<void(const QString& title, const QString& text)> show);

    // GUI thread only, like the whole dialog. Its parts carry object names for tests:
    // "noiseThreshold", "keepWholeWords", "sentenceMargin", "sentenceMarginSlider", "automaticMargin", the
    // sections "settingsDetection" / "settingsKeyboard" / "settingsUpdates" over the
    // stack "settingsSections", "{action}Key" and "{action}Clear" for each shortcut,
    // "restoreKeys", "cancel" and "save"; the Export page ("settingsExport") has
    // "exportCopies", "exportRate" and "exportChannels".
  private:
    void add_page(QWidget* page);
    QWidget* stepper(QAbstractSpinBox* box);
    QWidget* detection_page();
    QWidget* keyboard_page();
    QWidget* export_page();

    SettingsHost* const app;
    QList<Button*> navigation;
    QStackedWidget* stack = nullptr;
    QDoubleSpinBox* noise = nullptr;
    QSpinBox* margin = nullptr;
    QSlider* margin_slider = nullptr;
    SettingsToggle* whole_words = nullptr; // "Keep whole words": the word-safe refinement
    QComboBox* language = nullptr;
    std::map<QString, KeyCaptureButton*> key_controls;
    UpdatePanel* update_panel = nullptr;
    QComboBox* copies_choice = nullptr;
    QComboBox* rate_choice = nullptr;
    QComboBox* channels_choice = nullptr;
    Button* automatic_button = nullptr;
    Button* restore_button = nullptr;
    Button* cancel_button = nullptr;
    Button* save_button = nullptr;
    std::function<void(const QString& title, const QString& text)> warn;
};

} // namespace pelmora
