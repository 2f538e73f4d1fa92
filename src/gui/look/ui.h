#pragma once

// The application's one look: palette, style sheet, font set-up and the few building
// blocks every window is made of. Nothing here keeps state beyond the constants.

#include <QColor>
#include <QPen>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

class QEnterEvent;
class QEvent;
class QFrame;
class QLabel;
class QPaintEvent;
class QVariantAnimation;
class QWidget;

namespace pelmora {

// Palette. Other modules use ACCENT and MUTED for label colours; BG, INK and LINE are
// repeated literally in STYLE, which is a fixed text and not composed from these.
inline constexpr char BG[] = "#f4f6fb";
inline constexpr char INK[] = "#182337";
inline constexpr char MUTED[] = "#748098";
inline constexpr char ACCENT[] = "#635bdf";
inline constexpr char LINE[] = "#e7ebf3";

// The application style sheet, set on the main window; dialogs parented to it inherit
// it. Push buttons have no rule on purpose: Button paints itself.
// clang-format off
inline constexpr char STYLE[] = R"(
QWidget { color: #182337; font-family: "Segoe UI"; font-size: 13px; }
QMainWindow, QDialog { background: #f4f6fb; }
QLabel { background: transparent; }
QFrame#card { background: white; border: 1px solid #e7ebf3; border-radius: 16px; }
QMainWindow > QWidget > QFrame#sidebar { background: #181d32; border: none; }
QLineEdit { background: #f7f8fc; border: 1px solid #e7ebf3; border-radius: 9px; padding: 10px 12px; selection-background-color: #635bdf; }
QLineEdit:focus { border: 1px solid #827bf0; background: white; }
QTableView { background: white; alternate-background-color: #fafbfe; border: none; selection-background-color: #eeedfd; selection-color: #443cb4; gridline-color: #f0f2f7; outline: none; }
QTableView::item { border-bottom: 1px solid #f0f2f7; padding: 8px; }
QTableView::item:hover { background: #f4f3fd; }
QHeaderView::section { background: #f9fafe; color: #748098; border: none; border-bottom: 1px solid #e7ebf3; font-size: 11px; font-weight: 600; padding: 10px; }
QScrollBar:vertical { background: transparent; width: 9px; margin: 2px; }
QScrollBar::handle:vertical { background: #ced4e3; min-height: 35px; border-radius: 3px; }
QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical { height: 0; }
QScrollBar:horizontal { background: transparent; height: 9px; margin: 2px; }
QScrollBar::handle:horizontal { background: #ced4e3; min-width: 35px; border-radius: 3px; }
QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal { width: 0; }
QProgressBar { border: none; background: #e9ecf5; border-radius: 3px; min-height: 6px; max-height: 6px; }
QProgressBar::chunk { background: #7770e9; border-radius: 3px; }
QSpinBox,QDoubleSpinBox { background: white; border: 1px solid #dfe4ee; border-radius: 8px; padding: 8px; min-height: 24px; }
QComboBox { background: #f0f2f8; border: 1px solid #e3e5f1; border-radius: 8px; padding: 8px 10px; color: #424a65; min-height: 20px; }
QComboBox::drop-down { border: none; width: 20px; }
QToolTip { background: #20283e; color: white; border: none; padding: 8px; }
QListView { background: transparent; border: none; outline: none; }
QMessageBox { background: #f4f6fb; }
)";
// clang-format on

// Registers the Windows "Segoe UI" files found under %WINDIR%/Fonts and makes
// "Segoe UI" 9 pt the application font. Needs the QApplication to exist. Where the
// folder is missing Qt substitutes another family for the name.
void setup_fonts();

// A label with its own sheet "color:…; font-size:…px; font-weight:…;". Callers that
// replace the sheet later lose size and weight too (they fall back to STYLE's 13 px).
QLabel* label(const QString& text, int size = 13, const QString& color = INK, bool bold = false);

// The same label for one line that may be too long for its place (a file name in a
// title): it yields its width to the buttons beside it and shows the text elided.
QLabel* elided_label(const QString& text, int size = 13, const QString& color = INK, bool bold = false);

// The "ⓘ" that marks a caption with an explanation, drawn rather than typed: many
// fonts lack U+24D8 and show a missing-glyph box in its place. Named "info_mark".
QWidget* info_mark(int size = 12, const QString& color = MUTED);

// An empty frame named "card", which STYLE draws as a white rounded panel.
QFrame* card();

// A push button that paints itself entirely and eases between its resting and hover
// fills. Other windows recolour it after construction through the overrides below.
class Button : public QPushButton {
    Q_OBJECT

  public:
    explicit Button(const QString& text, std::function<void()> callback = {}, bool primary = false,
                    QWidget* parent = nullptr);

    // Accent-coloured; may be flipped after construction (call update() afterwards).
    bool primary() const { return primary_; }
    void set_primary(bool primary);
    // 0.0 (resting) .. 1.0 (fully hovered); written only by the button's animation, its
    // only child animation, which runs 140 ms.
    double hover() const { return hover_; }

    // Colour overrides; an absent one falls back to the built-in default: the resting
    // fill, the fill at full hover, the text while enabled, the 1 px outline (absent
    // means none), the fill and the text while disabled.
    const std::optional<QColor>& base_color() const { return base_color_; }
    const std::optional<QColor>& hover_color() const { return hover_color_; }
    const std::optional<QColor>& text_color() const { return text_color_; }
    const std::optional<QColor>& border_color() const { return border_color_; }
    const std::optional<QColor>& disabled_base_color() const { return disabled_base_color_; }
    const std::optional<QColor>& disabled_text_color() const { return disabled_text_color_; }

    // Shows `text` and widens the minimum width to fit it as painted. Hides Qt's
    // setText, which knows nothing of the demi-bold painting.
    void setText(const QString& text);
    // The narrowest the button may get whatever its text; 0 lets the text alone decide.
    void set_minimum_floor(int width);
    // The painted text's advance, in the demi-bold version of the current font, plus
    // 32 px of margin.
    int text_fit_width() const;

    // Setters take any colour text QColor accepts ("#rrggbb", "white") and repaint.
    void set_base_color(const QString& color);
    void set_hover_color(const QString& color);
    void set_text_color(const QString& color);
    void set_border_color(const QString& color);
    void set_disabled_base_color(const QString& color);
    void set_disabled_text_color(const QString& color);
    void clear_border_color();
    void clear_text_color();

    // What the next paint uses, given the current state (enabled, held down, hover).
    QColor current_fill() const;
    QColor current_text_color() const;
    // The focus ring, the border_color outline, or Qt::NoPen.
    QPen outline_pen() const;

  protected:
    // Qt asks the focused button for the next focus when it is hidden or disabled; it
    // goes to the focus home instead (see set_focus_home). Tab still moves on.
    bool focusNextPrevChild(bool next) override;
    // A new font (the style sheet's, a caller's) changes the painted width.
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // GUI thread only.
    bool primary_ = false;
    double hover_ = 0.0;
    QVariantAnimation* anim = nullptr;
    std::optional<QColor> base_color_;
    std::optional<QColor> hover_color_;
    std::optional<QColor> text_color_;
    std::optional<QColor> border_color_;
    std::optional<QColor> disabled_base_color_;
    std::optional<QColor> disabled_text_color_;

    void refit();
    int minimum_floor = 0;
    void animate_to(double target);
    void set_override(std::optional<QColor>& slot, const QString& color);
};

// Where keyboard focus goes when a focused Button inside `area` hides or disables
// itself: `home`, a widget inside `area`. The nearest area around the button wins; a
// button in no area gives the focus to its window. Without this Qt moves focus to the
// next button in the chain, where the next Space or Return would press it.
void set_focus_home(QWidget* area, QWidget* home);

// Fades a shown top-level window in from transparent. Does nothing on the offscreen
// platform, where window opacity means nothing and tests want the window as is.
void fade_in(QWidget* window);

} // namespace pelmora
