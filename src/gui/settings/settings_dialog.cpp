/*
 * Builds the settings dialog, whose four scrollable pages sit in a stack behind a row of
 * navigation buttons, and loads the current values into its controls while it is constructed. What
 * the user changes in the detection, keyboard and export controls stays there until save() runs,
 * so Cancel has nothing to undo for them. save() stores the shortcuts, then the export format,
 * then the language, and stops with a warning and the dialog still open at the first Failure it
 * catches. Noise threshold, margin and whole-word choice are not stored here: detection_settings()
 * reads them from the controls. Navigation buttons and pages are paired by index alone, so both
 * must be added in the same order.
 */
#include "gui/settings/settings_dialog.h"

#include "core/text_format.h"
#include "gui/tr.h"
#include "gui/updates/update_panel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace pelmora {

// Many selectors here match on object names given further down, such as settingsCard or
// exportCopies. Renaming an object without changing its selector raises no error; the widget just
// loses its look. The negative handle margin lets the slider knob stand 7 px above and below its 6
// px groove.
const char SETTINGS_STYLE[] =
    "QDialog#rarazoSettings { background: #f4f6fb; }"
    "QWidget#settingsPage, QWidget#settingsScrollViewport { background: #f4f6fb; color: #182337; }"
    "QStackedWidget, QScrollArea { border: none; background: #f4f6fb; }"
    "QFrame#settingsCard { background: #ffffff; border: 1px solid #dce3ee; border-radius: 14px; }"
    "QFrame#settingsInfo { background: #eaf0fa; border: 1px solid #dce5f4; border-radius: 10px; }"
    "QFrame#settingsNav { background: #e7ecf5; border: none; border-radius: 11px; }"
    "QFrame#settingsDivider { background: #e5eaf2; border: none; }"
    "QLabel { background: transparent; }"
    "QSpinBox, QDoubleSpinBox { background: #ffffff; color: #182337; border: 1px solid #b9c6d9; "
    "border-radius: 8px; padding: 8px 9px; min-height: 26px; font-size: 16px; "
    "selection-background-color: #635bdf; selection-color: white; }"
    "QSpinBox:focus, QDoubleSpinBox:focus { border: 2px solid #7569dd; }"
    "QSlider::groove:horizontal { height: 6px; background: #d8dfec; border-radius: 3px; }"
    "QSlider::sub-page:horizontal { background: #7668df; border-radius: 3px; }"
    "QSlider::handle:horizontal { background: white; border: 2px solid #695ada; width: 18px; height: 18px; "
    "margin: -7px 0; border-radius: 10px; }"
    "QSlider::handle:horizontal:hover { background: #f0edff; }"
    "QScrollBar:vertical { background: #f4f6fb; width: 10px; margin: 3px; }"
    "QScrollBar::handle:vertical { background: #aab6ca; min-height: 32px; border-radius: 3px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QComboBox#exportCopies, QComboBox#exportRate, QComboBox#exportChannels { background: #ffffff; "
    "color: #182337; border: 1px solid #b9c6d9; border-radius: 8px; padding: 6px 10px; min-height: 26px; "
    "font-size: 15px; min-width: 210px; }"
    "QComboBox#exportCopies:focus, QComboBox#exportRate:focus, QComboBox#exportChannels:focus { "
    "border: 2px solid #7569dd; }"
    "QComboBox::drop-down { border: none; width: 26px; }"
    "QComboBox QAbstractItemView { background: #ffffff; color: #182337; selection-background-color: #635bdf; "
    "selection-color: white; }";

namespace {

// Page order of the keyboard rows, and what each action does.
const ShortcutMap KEY_DESCRIPTIONS{
    {QStringLiteral("previous"),
     QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Open the preceding recording. Default: Arrow Up."))},
    {QStringLiteral("next"),
     QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Open the following recording. Default: Arrow Down."))},
    {QStringLiteral("left"),
     QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Replace the silence before the sentence."))},
    {QStringLiteral("right"),
     QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Replace the silence after the sentence."))},
    {QStringLiteral("undo"),
     QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Restore the previous edit for this recording."))},
    {QStringLiteral("confirm"),
     QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui",
                                      "Confirm the selection of a flagged recording. Default: Return."))},
};

// The boundary keys, on a card of their own below the others.
const ShortcutMap BOUNDARY_DESCRIPTIONS{
    {QStringLiteral("in_earlier"),
     QStringLiteral(
         QT_TRANSLATE_NOOP("pelmora::Gui", "Move IN 10 ms earlier; with Shift, 100 ms. Default: A."))},
    {QStringLiteral("in_later"),
     QStringLiteral(
         QT_TRANSLATE_NOOP("pelmora::Gui", "Move IN 10 ms later; with Shift, 100 ms. Default: S."))},
    {QStringLiteral("out_earlier"),
     QStringLiteral(
         QT_TRANSLATE_NOOP("pelmora::Gui", "Move OUT 10 ms earlier; with Shift, 100 ms. Default: K."))},
    {QStringLiteral("out_later"),
     QStringLiteral(
         QT_TRANSLATE_NOOP("pelmora::Gui", "Move OUT 10 ms later; with Shift, 100 ms. Default: L."))},
    {QStringLiteral("set_in"),
     QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Put IN where the playhead stands. Default: I."))},
    {QStringLiteral("set_out"),
     QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Put OUT where the playhead stands. Default: O."))},
    {QStringLiteral("play_selection"),
     QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Play from IN to OUT only. Default: P."))},
    {QStringLiteral("zoom_selection"),
     QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Show the selection across the plot. Default: F."))},
};

// A bold title over a quiet description, as one column.
QVBoxLayout* title_column(const QString& title, const QString& description) {
    // The column is returned without a parent, so the caller has to add it to a layout, which then
    // owns it. The keyboard page also appends a third label to it for refused keys.
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    column->addWidget(settings_label(title, 16, TEXT, true));
    column->addWidget(settings_label(description, 13, QUIET));
    return column;
}

// Passing the page to the layout's constructor installs the layout, so the page owns it. The
// margins are zero because the dialog's outer layout already keeps the distance to the window
// edge.
QVBoxLayout* page_layout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    return layout;
}

} // namespace

// setColor() without a colour group sets the active, inactive and disabled colours alike, so the
// dialog looks the same when it loses focus. Roles not set here keep the colours they would
// otherwise have.
QPalette light_dialog_palette() {
    QPalette p;
    const QColor text(TEXT);
    p.setColor(QPalette::Window, QColor("#f4f6fb"));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor("#ffffff"));
    p.setColor(QPalette::AlternateBase, QColor("#f0f3f9"));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor("#f0f3f9"));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor("#635bdf"));
    p.setColor(QPalette::HighlightedText, QColor("#ffffff"));
    return p;
}

// Fits the dialog to the usable screen area. With 1920 × 1080 the caps decide: minimum 640 × 510,
// initial 780 × 760. With 680 × 560 the initial size works out as 630 × 490, below the minimum of
// 640 × 510, because its allowance for the screen edge is larger; expandedTo() raises it so that
// the second size is never smaller than the first.
std::pair<QSize, QSize> settings_dialog_sizes(const QSize& available) {
    const int w = available.width();
    const int h = available.height();
    const QSize minimum(std::min(640, w - 40), std::min(510, h - 50));
    const QSize initial = QSize(std::min(780, w - 50), std::min(760, h - 70)).expandedTo(minimum);
    return {minimum, initial};
}

// Gives only the number, since the spin box adds the suffix itself: 25 becomes "+25", 0 stays "0"
// and -25 stays "-25". The plus sign marks a margin that expands the selection.
QString MarginSpinBox::textFromValue(int value) const {
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

int MarginSpinBox::valueFromText(const QString& text) const {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('+'))) t.remove(0, 1);
    return t.toInt();
}

QValidator::State MarginSpinBox::validate(QString& text, int& pos) const {
    Q_UNUSED(pos);
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("+") || t == QLatin1String("-")) return QValidator::Intermediate;
    static const QRegularExpression shape(QStringLiteral("^[+-]?\\d+$"));
    if (!shape.match(t).hasMatch()) return QValidator::Invalid;
    const int v = valueFromText(t);
    return (v >= minimum() && v <= maximum()) ? QValidator::Acceptable : QValidator::Intermediate;
}

SettingsDialog::SettingsDialog(QWidget* parent, SettingsHost* host) : QDialog(parent), app(host) {
    // The default shows a message box that waits for the user. set_warning() can put another
    // function in its place, which then receives the same translated title and text.
    warn = [this](const QString& title, const QString& text) { QMessageBox::warning(this, title, text); };

    setObjectName(QStringLiteral("rarazoSettings"));
    setWindowTitle(Tr::tr("Settings · Pelmora"));
    setPalette(light_dialog_palette());
    setAutoFillBackground(true);
    setStyleSheet(QString::fromUtf8(SETTINGS_STYLE));

    // screen() can return null, and then the dialog keeps the size its layout asks for. The
    // available geometry leaves out areas such as a task bar, so the dialog is measured against
    // the space it can really use.
    if (QScreen* s = screen()) {
        const auto [minimum, initial] = settings_dialog_sizes(s->availableGeometry().size());
        setMinimumSize(minimum);
        resize(initial);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(16);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(settings_label(Tr::tr("Settings"), 26, TEXT, true));
    heading->addWidget(settings_label(Tr::tr("Make Pelmora work your way."), 14, SECONDARY));
    outer->addLayout(heading);

    auto* nav = new QFrame;
    nav->setObjectName(QStringLiteral("settingsNav"));
    auto* nav_layout = new QHBoxLayout(nav);
    nav_layout->setContentsMargins(5, 5, 5, 5);
    nav_layout->setSpacing(5);
    // Object names stay English whatever the language: tests and the preview find them so.
    const char* const captions[] = {
        QT_TRANSLATE_NOOP("pelmora::Gui", "Detection"), QT_TRANSLATE_NOOP("pelmora::Gui", "Keyboard"),
        QT_TRANSLATE_NOOP("pelmora::Gui", "Updates"), QT_TRANSLATE_NOOP("pelmora::Gui", "Export")};
    // The index of a caption is also the index of its page in the stack: 0 detection, 1 keyboard,
    // 2 updates, 3 export. A new caption needs an add_page() call at the same position below, or
    // its button opens the wrong page. Each click handler copies i, since the loop variable is
    // gone by the time of the click.
    for (int i = 0; i < int(std::size(captions)); ++i) {
        auto* button = settings_button(new Button(Tr::tr(captions[i]), [this, i] { set_section(i); }));
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("settings") + QLatin1String(captions[i]));
        nav_layout->addWidget(button, 1);
        navigation.append(button);
    }
    outer->addWidget(nav);

    stack = new QStackedWidget;
    stack->setObjectName(QStringLiteral("settingsSections"));
    outer->addWidget(stack, 1);

    // The numbers read as the product writes them everywhere ("3.00"), whatever the
    // desktop's language: a German desktop would otherwise show and parse "3,00".
    const QLocale product_numbers(QLocale::English, QLocale::UnitedStates);
    // The three detection controls are created before the pages, because detection_page() only
    // places them in its cards and would otherwise use unset pointers. The value is set last,
    // since the box fits it to its range and decimals: a sensitivity of 9 would show as 8.00, and
    // 3.126 as 3.13. detection_settings() later returns that fitted value.
    noise = new QDoubleSpinBox;
    noise->setLocale(product_numbers);
    noise->setRange(1.5, 8.0);
    noise->setSingleStep(0.25);
    noise->setDecimals(2);
    noise->setSuffix(QStringLiteral(" ×"));
    noise->setObjectName(QStringLiteral("noiseThreshold"));
    noise->setValue(app->detection().sensitivity);

    margin = new MarginSpinBox;
    margin->setLocale(product_numbers);
    // The range has to be set before the value, because a new spin box accepts 0 to 99 and would
    // turn a margin of -50 into 0. It must also stay equal to the range of the slider on the
    // detection page.
    margin->setRange(-300, 300);
    margin->setSingleStep(25);
    margin->setSuffix(Tr::tr(" ms"));
    margin->setObjectName(QStringLiteral("sentenceMargin"));
    margin->setValue(app->detection().margin_ms);

    whole_words = new SettingsToggle(Tr::tr("Keep whole words"));
    whole_words->setObjectName(QStringLiteral("keepWholeWords"));
    whole_words->setChecked(app->detection().refine);

    // These calls run in the order of the captions above, as each one appends a page to the stack.
    // The stack must therefore exist already.
    add_page(detection_page());
    add_page(keyboard_page());
    // The panel is given the dialog's parent, not the dialog itself. add_page() then places it in
    // a scroll area, which takes it over as it does the other pages.
    update_panel = new UpdatePanel(parent, app->update_controller());
    add_page(update_panel);
    add_page(export_page());

    auto* footer = new QHBoxLayout;
    footer->addWidget(settings_label(Tr::tr("Changes to detection apply on your next analysis."), 12, QUIET),
                      1);
    cancel_button = settings_button(new Button(Tr::tr("Cancel"), [this] { reject(); }));
    save_button = settings_button(new Button(Tr::tr("Save settings"), [this] { save(); }), true);
    cancel_button->setObjectName(QStringLiteral("cancel"));
    save_button->setObjectName(QStringLiteral("save"));
    footer->addWidget(cancel_button);
    footer->addWidget(save_button);
    outer->addLayout(footer);

    // Comes last because it needs both the buttons and the pages. It also gives the navigation
    // buttons their first colours, which are set nowhere else in the constructor.
    set_section(0);
}

// Wraps a page in its own scroll area, which takes ownership of it, and appends that to the stack.
// The object name is overwritten for every page, so that one style rule fits them all; a name set
// earlier by the page itself is lost. The page follows the width of the viewport, and there is no
// horizontal bar to reach anything wider.
void SettingsDialog::add_page(QWidget* page) {
    page->setObjectName(QStringLiteral("settingsPage"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setObjectName(QStringLiteral("settingsScrollViewport"));
    scroll->setWidget(page);
    stack->addWidget(scroll);
}

// Shows one page and recolours all navigation buttons, so the one selected before loses its
// highlight. For an index without a page the stack keeps its current page, but no button stays
// checked.
void SettingsDialog::set_section(int index) {
    stack->setCurrentIndex(index);
    for (int i = 0; i < navigation.size(); ++i) {
        Button* button = navigation[i];
        const bool selected = i == index;
        // A click on a checkable button toggles it, so clicking the current section would uncheck
        // it. Setting the state here for every button keeps exactly the selected one checked.
        button->setChecked(selected);
        if (selected) {
            button->set_base_color(QStringLiteral("#ffffff"));
            button->set_hover_color(QStringLiteral("#f5f4fe"));
            button->set_text_color(QStringLiteral("#4b3eb0"));
            button->set_border_color(QStringLiteral("#d3ceef"));
        } else {
            button->set_base_color(QStringLiteral("#e7ecf5"));
            button->set_hover_color(QStringLiteral("#dce3ef"));
            button->set_text_color(QStringLiteral("#47576f"));
            // The unselected look has no border, so the one left from an earlier selection has to
            // be removed, not just given another colour.
            button->clear_border_color();
        }
        button->update();
    }
    // The bounds check is needed here because, unlike the stack, the list does not tolerate an
    // index outside its range.
    if (index >= 0 && index < navigation.size()) navigation[index]->setFocus(Qt::OtherFocusReason);
}

// Puts a spin box between a minus and a plus button in place of its own small arrows. The box
// becomes a child of the row, as the buttons do, so the pointer held by their handlers stays valid
// as long as they can be clicked. A step stops at the limit of the range: with the margin at 290,
// plus gives 300, not 315.
QWidget* SettingsDialog::stepper(QAbstractSpinBox* box) {
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setAlignment(Qt::AlignCenter);
    box->setFixedWidth(110);

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* down = settings_button(new Button(QStringLiteral("−"), [box] { box->stepDown(); }));
    down->setFixedWidth(38);
    down->setAccessibleName(QStringLiteral("Decrease value"));
    auto* up = settings_button(new Button(QStringLiteral("+"), [box] { box->stepUp(); }));
    up->setFixedWidth(38);
    up->setAccessibleName(QStringLiteral("Increase value"));
    layout->addWidget(down);
    layout->addWidget(box);
    layout->addWidget(up);
    return row;
}

// Places the controls made by the constructor and creates the margin slider and the language list
// itself. It can run only once per dialog, as those members and the shared controls belong to a
// single page.
QWidget* SettingsDialog::detection_page() {
    auto* page = new QWidget;
    auto* layout = page_layout(page);
    layout->addWidget(settings_label(Tr::tr("Sentence detection"), 21, TEXT, true));
    layout->addWidget(settings_label(Tr::tr("Set how speech is found and how much space surrounds it.")));

    auto [noise_card, noise_layout] = setting_card();
    auto* noise_row = new QHBoxLayout;
    noise_row->addLayout(title_column(Tr::tr("Noise threshold"), Tr::tr("Default: 3.00 × background noise")),
                         1);
    noise_row->addWidget(stepper(noise));
    noise_layout->addLayout(noise_row);
    noise_layout->addWidget(settings_label(
        Tr::tr("Higher values ignore more background noise. Lower values include quieter speech.")));
    layout->addWidget(noise_card);

    auto [words_card, words_layout] = setting_card();
    auto* words_row = new QHBoxLayout;
    words_row->addLayout(title_column(Tr::tr("Keep whole words"),
                                      Tr::tr("Default: on · IN and OUT move out to the words’ quiet "
                                             "edges before the margin")),
                         1);
    words_row->addWidget(whole_words);
    words_layout->addLayout(words_row);
    words_layout->addWidget(settings_label(
        Tr::tr("Takes in a first or last sound that detection leaves outside: a fading vowel, a "
               "final stop or fricative, a nasal. Off keeps the bounds exactly as detected.")));
    layout->addWidget(words_card);

    auto [margin_card, margin_layout] = setting_card();
    auto* margin_row = new QHBoxLayout;
    margin_row->addLayout(title_column(Tr::tr("Sentence margin"), Tr::tr("Added or removed on each side")),
                          1);
    margin_row->addWidget(stepper(margin));
    margin_layout->addLayout(margin_row);

    margin_slider = new QSlider(Qt::Horizontal);
    margin_slider->setObjectName(QStringLiteral("sentenceMarginSlider"));
    margin_slider->setRange(-300, 300);
    margin_slider->setSingleStep(25);
    margin_slider->setPageStep(50);
    margin_slider->setMinimumHeight(30);
    // The starting value is set before the two are connected, so building the page sends no change
    // to the box. Equal ranges matter once they are: if the box allowed 400, the slider would stop
    // at 300 and send 300 back, changing what the user entered.
    margin_slider->setValue(margin->value());
    // Each follows the other; setValue with an unchanged value emits nothing, so the pair
    // settles after one round.
    connect(margin_slider, &QSlider::valueChanged, margin, &QSpinBox::setValue);
    connect(margin, &QSpinBox::valueChanged, margin_slider, &QSlider::setValue);
    margin_layout->addWidget(margin_slider);

    auto* scale = new QHBoxLayout;
    scale->addWidget(settings_label(Tr::tr("−300 ms · Trim"), 12, QUIET));
    scale->addStretch();
    scale->addWidget(settings_label(Tr::tr("0 · Automatic"), 12, QUIET));
    scale->addStretch();
    scale->addWidget(settings_label(Tr::tr("+300 ms · Expand"), 12, QUIET));
    margin_layout->addLayout(scale);
    margin_layout->addWidget(settings_label(Tr::tr(
        "0 ms uses automatic boundaries. Positive values expand the selection; negative values trim it.")));

    // Only the box is set here; the slider follows through the connection above.
    automatic_button =
        settings_button(new Button(Tr::tr("Automatic · 0 ms"), [this] { margin->setValue(0); }));
    automatic_button->setObjectName(QStringLiteral("automaticMargin"));
    auto* automatic_row = new QHBoxLayout;
    automatic_row->addStretch();
    automatic_row->addWidget(automatic_button);
    margin_layout->addLayout(automatic_row);
    layout->addWidget(margin_card);

    layout->addWidget(settings_label(
        Tr::tr("Manual boundaries stay as selected. Recording length stays unchanged."), 13, QUIET));

    // The window's language is read at start, so a change takes effect at the next one.
    auto [language_card, language_layout] = setting_card();
    auto* language_row = new QHBoxLayout;
    language_row->addLayout(title_column(Tr::tr("Language"), Tr::tr("Applies the next time Pelmora starts.")),
                            1);
    language = new QComboBox;
    language->setObjectName(QStringLiteral("language"));
    language->addItem(Tr::tr("System"), QStringLiteral("system"));
    language->addItem(Tr::tr("English"), QStringLiteral("en"));
    language->addItem(Tr::tr("Deutsch"), QStringLiteral("de"));
    const QString stored =
        app->settings_store().get(QLatin1String(LANGUAGE_KEY), QStringLiteral("system")).toString();
    // findData() gives -1 for a stored text that is not in the list, such as "fr", and max() turns
    // that into entry 0, "system". Saving then replaces the unknown text with "system".
    language->setCurrentIndex(std::max(0, language->findData(stored)));
    language_row->addWidget(language);
    language_layout->addLayout(language_row);
    layout->addWidget(language_card);
    layout->addStretch();
    return page;
}

// Builds both shortcut cards from the description maps and fills key_controls on the way.
// default_keys() and save() look up every action of DEFAULT_KEYS there with at(), which throws for
// a missing one, so a new action also needs a row in one of the two maps.
QWidget* SettingsDialog::keyboard_page() {
    auto* page = new QWidget;
    auto* layout = page_layout(page);
    layout->addWidget(settings_label(Tr::tr("Keyboard shortcuts"), 21, TEXT, true));
    layout->addWidget(
        settings_label(Tr::tr("Click a shortcut, then press the key or combination you want.")));

    // The rows start from the map in use in the running program, not from the store. The reference
    // is needed only while the page is built; each button receives its key during that time.
    const ShortcutMap& current = app->shortcut_map();
    const auto shortcut_card = [&](const ShortcutMap& descriptions) {
        auto [card, card_layout] = setting_card();
        // Six rows fit the default 780 × 760 without scrolling only with closer rows than
        // the other pages' cards, even in a wider substitute font.
        card_layout->setSpacing(8);
        // Dividers go between rows only, so the first row of each card is drawn without one.
        bool first = true;
        for (const auto& [action, description] : descriptions) {
            if (!first) {
                auto* divider = new QFrame;
                divider->setObjectName(QStringLiteral("settingsDivider"));
                divider->setFixedHeight(1);
                card_layout->addWidget(divider);
            }
            first = false;

            auto* row = new QHBoxLayout;
            row->setSpacing(12);
            QVBoxLayout* titles = title_column(key_title(action), translated(description));
            // Why a key was refused, under the row's description until the next capture.
            QLabel* refusal = settings_label(QString(), 13, QStringLiteral("#b3261e"));
            refusal->setObjectName(action + QStringLiteral("Refusal"));
            refusal->setWordWrap(true);
            // The label starts hidden and so takes no room in the row until a key is refused.
            refusal->hide();
            titles->addWidget(refusal);
            row->addLayout(titles, 1);

            auto* capture = new KeyCaptureButton(shortcut_of(current, action));
            settings_button(capture);
            capture->set_minimum_floor(135);
            capture->setMaximumWidth(210);
            capture->set_border_color(QStringLiteral("#c5cce1"));
            capture->set_text_color(QStringLiteral("#413791"));
            capture->set_base_color(QStringLiteral("#f4f2ff"));
            capture->setObjectName(action + QStringLiteral("Key"));
            // The button calls this long after the loop has ended, so it keeps its own copy of the
            // action name. The name is needed because whether a key is reserved can depend on the
            // action.
            capture->refuse = [action = action](const QString& key) {
                return reserved_key_reason(action, key);
            };
            connect(capture, &KeyCaptureButton::refused, refusal, [refusal](QString reason) {
                refusal->setText(reason);
                refusal->show();
            });
            // A click starts the next capture, so the reason for the previous refusal disappears
            // at that moment. A new refusal shows the label again with its own text.
            connect(capture, &QAbstractButton::clicked, refusal, &QWidget::hide);
            key_controls[action] = capture;
            row->addWidget(capture);

            auto* clear = settings_button(new Button(Tr::tr("Clear"), [capture] { capture->clear_key(); }));
            clear->setObjectName(action + QStringLiteral("Clear"));
            row->addWidget(clear);
            card_layout->addLayout(row);
        }
        return card;
    };
    layout->addWidget(shortcut_card(KEY_DESCRIPTIONS));

    // The restore button shares its row with the note instead of taking one of its own,
    // which is what keeps the page within the dialog's default height.
    restore_button = settings_button(new Button(Tr::tr("Restore default keys"), [this] { default_keys(); }));
    restore_button->setObjectName(QStringLiteral("restoreKeys"));
    auto* restore_row = new QHBoxLayout;
    restore_row->setSpacing(12);
    restore_row->addWidget(info_box(Tr::tr("Shortcuts work on the active recording in either editor. "
                                           "You can type normally in text fields.")),
                           1);
    restore_row->addWidget(restore_button, 0, Qt::AlignVCenter);
    layout->addLayout(restore_row);

    layout->addWidget(settings_label(Tr::tr("Sentence boundaries"), 21, TEXT, true));
    layout->addWidget(settings_label(
        Tr::tr("Adjust IN and OUT of the recording on screen without the mouse. Each change is "
               "one undo step, like a drag.")));
    layout->addWidget(shortcut_card(BOUNDARY_DESCRIPTIONS));
    layout->addStretch();
    return page;
}

QWidget* SettingsDialog::export_page() {
    auto* page = new QWidget;
    auto* layout = page_layout(page);
    layout->addWidget(settings_label(Tr::tr("Export"), 21, TEXT, true));
    layout->addWidget(settings_label(Tr::tr("Choose what every exported copy holds. The defaults write "
                                            "each recording whole, at its own rate and channels.")));
    // Read once, so all three lists start from the same stored format.
    const ExportFormat stored = app->settings_store().export_format();

    // Takes the text after "Default:" from the first entry of the list. Each list must therefore
    // be filled before it is passed in, and its first entry must be the default.
    const auto choice_card = [&](QComboBox* box, const QString& title, const QString& note) {
        auto [card, card_layout] = setting_card();
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addLayout(title_column(title, Tr::tr("Default: %1").arg(box->itemText(0))), 1);
        row->addWidget(box, 0, Qt::AlignVCenter);
        card_layout->addLayout(row);
        QLabel* text = settings_label(note);
        text->setWordWrap(true);
        card_layout->addWidget(text);
        layout->addWidget(card);
    };

    copies_choice = new QComboBox;
    copies_choice->setObjectName(QStringLiteral("exportCopies"));
    // The flag stored with each entry is what export_format() reads back, so the captions can be
    // translated or reworded freely. The order still matters for setCurrentIndex(), which expects
    // the trimmed entry at index 1.
    copies_choice->addItem(Tr::tr("Whole recordings"), false);
    copies_choice->addItem(Tr::tr("Trimmed to the sentence"), true);
    copies_choice->setCurrentIndex(stored.trimmed ? 1 : 0);
    choice_card(copies_choice, Tr::tr("Copies"),
                Tr::tr("A trimmed copy holds the sentence from IN to OUT as reviewed. The sentence "
                       "margin on the Detection page is the pause kept around the words; a 5 ms fade "
                       "smooths each cut, never the recording’s own first or last frame."));

    rate_choice = new QComboBox;
    rate_choice->setObjectName(QStringLiteral("exportRate"));
    // The value 0 stands for the recording's own rate, as it does in the store.
    rate_choice->addItem(Tr::tr("Same as the recording"), 0);
    for (int rate : EXPORT_RATES)
        rate_choice->addItem(Tr::tr("%1 Hz").arg(grouped(rate)), rate);
    // A stored rate that is not among EXPORT_RATES is not found, and the resulting -1 becomes
    // entry 0, the recording's own rate. Saving then stores 0 in its place.
    rate_choice->setCurrentIndex(std::max(0, rate_choice->findData(stored.rate)));
    choice_card(rate_choice, Tr::tr("Sample rate"),
                Tr::tr("Resampled at very high quality after the level change, then dithered back to "
                       "16 bits. A copy that would pass full scale between samples is lowered to fit, "
                       "and the export says so."));

    channels_choice = new QComboBox;
    channels_choice->setObjectName(QStringLiteral("exportChannels"));
    channels_choice->addItem(Tr::tr("Same as the recording"), false);
    channels_choice->addItem(Tr::tr("Mono"), true);
    channels_choice->setCurrentIndex(stored.mono ? 1 : 0);
    choice_card(channels_choice, Tr::tr("Channels"),
                Tr::tr("A mono copy holds the mean of the recording’s channels."));

    layout->addWidget(info_box(Tr::tr("What the next export writes is shown beside “Export copies”. "
                                      "Its report then ends with the columns output_rate, "
                                      "output_channels and trimmed.")));
    layout->addStretch();
    return page;
}

// Reads the choices as they stand on the page, saved or not. The values are given by position, as
// trimmed, rate and mono; swapping the two flags would still compile and would mix up trimming
// with mono.
ExportFormat SettingsDialog::export_format() const {
    return {copies_choice->currentData().toBool(), rate_choice->currentData().toInt(),
            channels_choice->currentData().toBool()};
}

// Changes only what the buttons show, on both cards, and ends any capture under way. The defaults
// take effect when the user saves; Cancel leaves the keys in use as they were.
void SettingsDialog::default_keys() {
    for (const auto& [action, key] : DEFAULT_KEYS) {
        KeyCaptureButton* capture = key_controls.at(action);
        capture->set_key(key);
    }
}

void SettingsDialog::save() {
    // The map is built in the order of DEFAULT_KEYS, not in the order of the rows on the page,
    // because a ShortcutMap must hold every action in that fixed order. Unassigned actions are
    // included with an empty key.
    ShortcutMap map;
    for (const auto& [action, key] : DEFAULT_KEYS)
        map.emplace_back(action, key_controls.at(action)->key());
    // The keys go first because they are the part the user can get wrong: a duplicate is refused
    // before anything has been written. DuplicateShortcut derives from Failure, so its handler has
    // to stand before the general one or it would never run.
    try {
        app->settings_store().save_keys(map);
    } catch (const DuplicateShortcut& f) {
        // Name the two actions, so the user knows which rows to look at.
        QString clash;
        // Finds the first pair that shares a key and stops there, as a filled clash text also ends
        // the outer loop. If "left" and "in_earlier" both hold A, the message names these two and
        // A. Empty keys are skipped, since several actions may be unassigned at once.
        for (std::size_t i = 0; i < map.size() && clash.isEmpty(); ++i)
            for (std::size_t j = i + 1; j < map.size(); ++j)
                if (!map[i].second.isEmpty() && map[i].second == map[j].second) {
                    // Passing all three texts to one arg() call fills the places in a single pass,
                    // so a percent sign in a title or key is not taken for another placeholder.
                    clash = Tr::tr("\n\n“%1” and “%2” both use %3.")
                                .arg(key_title(map[i].first), key_title(map[j].first), map[i].second);
                    break;
                }
        warn(Tr::tr("Shortcut already assigned"), f.text() + clash);
        return;
    } catch (const Failure& f) {
        warn(Tr::tr("Settings not saved"), f.text());
        return;
    }
    // The new keys are already on disk at this point. If this step fails, the dialog stays open
    // and the running program keeps its present map; pressing Save again stores the same keys once
    // more and goes on.
    try {
        app->settings_store().save_export_format(export_format());
    } catch (const Failure& f) {
        warn(Tr::tr("Settings not saved"), f.text());
        return;
    }
    // set() does not force a write to disk, so the sync() that follows is what asks for it. The
    // stored value is the code, such as "de", not the caption.
    app->settings_store().set(QLatin1String(LANGUAGE_KEY), language->currentData());
    app->settings_store().storage->sync();
    // The map is read back from the store, so the running program gets exactly what keys() will
    // deliver at the next start.
    app->set_shortcut_map(app->settings_store().keys());
    app->sync_undo_buttons();
    accept();
}

// Can be called after the dialog has closed, as long as the object exists, because the values come
// straight from the controls. They are already within the ranges set in the constructor.
DetectionSettings SettingsDialog::detection_settings() const {
    DetectionSettings settings{noise->value(), margin->value()};
    settings.refine = whole_words->isChecked();
    return settings;
}

// Replaces the function for all later warnings. It must not be empty, since save() calls it
// without a check and an empty std::function throws when called.
void SettingsDialog::set_warning(std::function<void(const QString& title, const QString& text)> show) {
    warn = std::move(show);
}

// Shuts the update panel down but does not delete it; the panel stays in its page and goes with
// the dialog's other widgets.
void SettingsDialog::cleanup() {
    if (update_panel) update_panel->shutdown();
}

} // namespace pelmora
