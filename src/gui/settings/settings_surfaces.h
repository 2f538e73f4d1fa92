#pragma once

// The light surfaces the Settings dialog and the Updates page are built from: three text
// colours, four styling functions and the animated on/off switch. The functions only
// style and name widgets; the cards and the info box get their look from the object
// names "settingsCard" and "settingsInfo" through the dialog's style sheet.

#include "gui/look/ui.h"

#include <QCheckBox>
#include <QString>

#include <utility>

class QFrame;
class QLabel;
class QPaintEvent;
class QVBoxLayout;
class QVariantAnimation;

namespace pelmora {

inline constexpr char TEXT[] = "#182337";      // titles and body text
inline constexpr char SECONDARY[] = "#49586e"; // secondary text, the default of settings_label
inline constexpr char QUIET[] = "#58677d";     // hints and footnotes

// A word-wrapping, plain-text `label` (size in pixels; bold is weight 600).
QLabel* settings_label(const QString& text, int size = 14, const QString& color = SECONDARY,
                       bool bold = false);

// Restyles `button` for the light surfaces and returns it: 14 px text, at least 42 px
// high and 30 px wider than its text, muted when disabled; a non-primary button also
// gets the light grey fills and dark slate text (a primary one keeps the accent).
Button* settings_button(Button* button, bool primary = false);

// A new frame named "settingsCard" with its vertical layout (margins 20, 17, 20, 17;
// spacing 12).
std::pair<QFrame*, QVBoxLayout*> setting_card();

// A frame named "settingsInfo" holding `text` as a 13 px "#334b70" label.
QFrame* info_box(const QString& text);

// An animated on/off switch, 50 × 34, whose whole rectangle is clickable. The knob
// slides over 130 ms whenever the checked state changes, except on the "offscreen"
// platform, where it jumps, so tests see the final picture at once.
class SettingsToggle : public QCheckBox {
    Q_OBJECT

  public:
    explicit SettingsToggle(const QString& title, QWidget* parent = nullptr);

    void animate(bool on);
    // Knob position: 0 (left, off) to 1 (right, on).
    double knob() const { return amount_; }

  protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void tick(const QVariant& value);

    // GUI thread only; written only by animate and tick.
    double amount_ = 0.0;
    // 130 ms, linear; owned by the switch, its only child.
    QVariantAnimation* animation_ = nullptr;
};

} // namespace pelmora
