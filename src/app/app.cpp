#include "app/app.h"

#include "app/app_texts.h"
#include "app/help_dialogs.h"
#include "app/tr.h"
#include "app/translations.h"
#include "core/core_text.h"
#include "core/folder_listing.h"
#include "core/saved_review.h"
#include "core/text_format.h"
#include "gui/audition/audition.h"
#include "gui/editor/editor_window.h"
#include "gui/editor/wave_panel.h"
#include "gui/editor/waveform.h"
#include "gui/library/volume_window.h"
#include "gui/look/assets.h"
#include "gui/look/ui.h"
#include "gui/playback/playback.h"
#include "gui/updates/update_controller.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace pelmora {

// Every application object that shows this window gets the English plural forms: the
// window's own tests make theirs without the program's entry.
Q_COREAPP_STARTUP_FUNCTION(install_english_plurals)

// ---------------------------------------------------------------------------------------
// Construction

App::App(QWidget* parent, std::unique_ptr<Preferences> store) : QMainWindow(parent) {
    setup_fonts();
    table_model_ = new RecordingTableModel(session_, this);
    table_filter_ = new RecordingFilter(session_, this);
    table_filter_->setSourceModel(table_model_);
    editors_ = new EditorWindows(this);
    panels_ = new RecordingPanels(session_, *editors_, this);
    connect(&session_, &RecordingSession::recordingChanged, this, &App::audioChanged);
    setWindowTitle(QStringLiteral("Pelmora"));
    setWindowIcon(QIcon(asset_path(QStringLiteral("pelmora.ico"))));
    resize(1250, 930);
    setMinimumSize(980, 740);
    setStyleSheet(QString::fromUtf8(STYLE));

    player = new Playback(this);
    connect(player, &Playback::error, this, [this](const QString& message) {
        show_message(QMessageBox::Warning, Tr::tr("Playback"), message);
    });

    audition = std::make_unique<AuditionLauncher>(this);

    preferences = store ? std::move(store) : std::make_unique<Preferences>();
    hotkeys = preferences->keys();
    panels_->set_undo_key(shortcut_of(hotkeys, QStringLiteral("undo")));
    hotkey_handler = new EditorHotkeys(this, this);
    run_settings = [](SettingsDialog& dialog) { return dialog.exec(); };

    message_box = [this](const MessageRequest& m) {
        QMessageBox box(m.icon, m.title, m.text, QMessageBox::Ok, this);
        if (!m.details.isEmpty()) box.setDetailedText(m.details);
        box.exec();
    };

    confirm_discard = [this](const QString& title, const QString& text) {
        return ask(title, text, Tr::tr("Close"));
    };
    confirm_discard_review = [this](const QString& title, const QString& text) {
        return ask(title, text, Tr::tr("Discard"));
    };
    confirm_leave = [this](const QString& title, const QString& text) {
        return ask(title, text, Tr::tr("Analyze"));
    };

    review_store_.set_take_over_question(
        [this](const QString& title, const QString& text) { return ask(title, text, Tr::tr("Take over")); });

    // Review work goes to disk as it is made.
    actions_.set_view(this);
    connect(&session_, &RecordingSession::workChanged, &actions_, &ReviewActions::save_work);
    connect(&actions_, &ReviewActions::saveFailed, this, [this](const QString&, const QString& text) {
        status->setText(Tr::tr("Review work could not be saved: %1").arg(core_text(text)));
    });
    connect(&review_store_, &ReviewStore::saveFailed, this, [this](const QString& reason) {
        status->setText(Tr::tr("Review work could not be saved: %1.").arg(as_clause(reason)));
    });

    build_layout();
    connect_jobs();

    updater = new UpdateController(this, preferences.get());
    updater->set_warn([this](const QString& title, const QString& text) {
        show_message(QMessageBox::Warning, title, text);
    });
    connect(updater, &UpdateController::statusMessage, status, &QLabel::setText);
    // Tests and headless runs never reach for the network on their own.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QTimer::singleShot(1800, updater, &UpdateController::automatic_check);
}

App::~App() {
    // A job still running when the window goes away has nobody to report to.
    jobs_.stop();
    // No key may reach a window that is half gone.
    delete hotkey_handler;
    hotkey_handler = nullptr;
    // Editor windows are our children and would otherwise be deleted by the QWidget base
    // after these members are gone, while their destruction still reports here.
    for (WavePanel* p : editors_->panels()) {
        disconnect(p, nullptr, this, nullptr);
        disconnect(p, nullptr, panels_, nullptr);
    }
    editors_->destroy_all();
}

void App::connect_jobs() {
    connect(&jobs_, &ReviewJobs::busyChanged, this, &App::busy_changed);
    connect(&jobs_, &ReviewJobs::progressRangeChanged, progress,
            [this](int maximum) { progress->setRange(0, maximum); });
    connect(&jobs_, &ReviewJobs::progressChanged, progress, &QProgressBar::setValue);
    connect(&jobs_, &ReviewJobs::statusChanged, status, &QLabel::setText);
    connect(&jobs_, &ReviewJobs::messageRequested, this,
            [this](MessageKind kind, QString title, QString text, QString details) {
                const QMessageBox::Icon icon = kind == MessageKind::Critical  ? QMessageBox::Critical
                                               : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                              : QMessageBox::Information;
                show_message(icon, title, text, details);
            });
    connect(&jobs_, &ReviewJobs::outputReady, this, [this] { output_button->setEnabled(true); });
    connect(&jobs_, &ReviewJobs::recordingAnalysed, panels_, &RecordingPanels::analysed);
    connect(panels_, &RecordingPanels::statusChanged, status, &QLabel::setText);
    connect(&jobs_, &ReviewJobs::roomToneFound, &actions_, &ReviewActions::room_tone_found);
    connect(&jobs_, &ReviewJobs::analysisDone, this, [this] {
        // Before the filter picks its own first row, so that only the wanted one is loaded.
        select_pending_recording();
        refilter();
        // Rows that failed may be WAV files of other depths or encodings; one damaged
        // 16-bit file is no reason to convert, so their headers decide. A folder may hold
        // tens of thousands of them: the run's worker read them before it ended.
        if (const std::optional<QString> source = jobs_.source())
            convert_notice->show_kinds(*source, jobs_.convertible());
        // The run asked for from the source field (Return) or with Analyze: the keys go on
        // to the rows, where the arrows walk and Space plays.
        QWidget* focus = focusWidget();
        if ((!focus || focus == folder || focus == analyze_button) && table_filter_->rowCount() > 0)
            table->setFocus(Qt::OtherFocusReason);
    });
    connect(&jobs_, &ReviewJobs::copiesReady, this, [this](const QString& copies) {
        folder->setText(QDir::toNativeSeparators(copies));
        scan();
    });
    connect(&jobs_, &ReviewJobs::jobEnded, this, [this] {
        // The job's final status replaced the instruction given when close was pressed.
        if (close_requested) {
            close_requested = false;
            status->setText(Tr::tr("%1 · The batch has stopped; close again to quit.").arg(status->text()));
        }
    });
    connect(&session_, &RecordingSession::countsChanged, this, &App::update_stats);
}

void App::build_layout() {
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(build_sidebar());
    row->addWidget(build_workspace(), 1);
    setCentralWidget(central);
    build_opening();
    // A sidebar or toolbar button that hides or disables itself while focused gives the
    // keyboard to the table, never to the next button in the chain.
    set_focus_home(central, table);
    table->fit_columns();
    // A click leaves the keyboard where it was (on the table, mostly): a button pressed
    // with the mouse does not go on taking Space. Tab still reaches every one.
    for (Button* b : central->findChildren<Button*>())
        if (!panel->isAncestorOf(b)) b->setFocusPolicy(Qt::TabFocus);
    build_tab_order();
    auto* keys = new QShortcut(QKeySequence(Qt::Key_F1), this);
    keys->setContext(Qt::WindowShortcut);
    connect(keys, &QShortcut::activated, this, &App::show_keys);
    // The window starts where the work starts: the folder to analyse.
    folder->setFocus(Qt::OtherFocusReason);
}

namespace {

// The largest pixel size up to `largest` at which `text` in the demi-bold UI font fits
// `width`.
int fitting_pixel_size(const QString& text, int largest, int width) {
    QFont font(QStringLiteral("Segoe UI"));
    font.setWeight(QFont::DemiBold);
    int size = largest;
    for (; size > 9; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= width) break;
    }
    return size;
}

} // namespace

QWidget* App::build_sidebar() {
    auto* sidebar = new QFrame;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(178);
    auto* col = new QVBoxLayout(sidebar);
    col->setContentsMargins(21, 29, 21, 25);
    col->setSpacing(15);

    auto* logo = new QLabel;
    const QPixmap pixmap(asset_path(QStringLiteral("logo.png")));
    if (!pixmap.isNull()) logo->setPixmap(pixmap.scaledToWidth(136, Qt::SmoothTransformation));
    logo->setToolTip(QStringLiteral("Pelmora"));
    col->addWidget(logo);
    col->addSpacing(15);
    col->addWidget(label(Tr::tr("WORKSPACE"), 10, QStringLiteral("#727e9a"), true));
    auto* nav = label(Tr::tr("▤   Recordings"), 13, INK, true);
    // Replacing the whole sheet drops the size and weight: the entry shows in the
    // application's 13 px normal weight.
    nav->setStyleSheet(
        QStringLiteral("color:#dedcff;background:#2d3050;padding:13px 10px;border-radius:9px;"));
    col->addWidget(nav);
    auto* steps = label(Tr::tr("Select · refine · export"), 11, QStringLiteral("#8c97b2"));
    // The column is fixed; a longer translation wraps instead of being cut.
    steps->setWordWrap(true);
    col->addWidget(steps);
    col->addStretch();
    col->addWidget(label(Tr::tr("EXPORT TARGETS"), 10, QStringLiteral("#8c97b2"), true));
    // The column is 136 px wide inside its margins; a wider substitute for the UI font
    // gets a smaller size rather than a cut-off range.
    const int room = 178 - 21 - 21;
    col->addWidget(label(QStringLiteral("4,500–6,500"),
                         fitting_pixel_size(QStringLiteral("4,500–6,500"), 19, room),
                         QStringLiteral("#ffffff"), true));
    col->addWidget(label(QStringLiteral("15,000–23,000"),
                         fitting_pixel_size(QStringLiteral("15,000–23,000"), 17, room),
                         QStringLiteral("#9dc5ff"), true));
    auto* note = label(Tr::tr("Randomized per eligible\nrecording. Originals stay safe."), 11,
                       QStringLiteral("#8c97b2"));
    note->setWordWrap(true);
    col->addWidget(note);
    return sidebar;
}

QWidget* App::build_workspace() {
    auto* workspace = new QWidget;
    workspace_ = workspace;
    workspace->installEventFilter(this);
    auto* col = new QVBoxLayout(workspace);
    col->setContentsMargins(27, 18, 27, 16);
    col->setSpacing(10);

    // Header
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(label(Tr::tr("AUDIO WORKSPACE"), 10, ACCENT, true));
    hero_title = label(Tr::tr("Give every sentence its space."), 25, INK, true);
    hero_subtitle = label(Tr::tr("Find the speech. Refine the range. Export with confidence."), 12, MUTED);
    hero_title->setObjectName(QStringLiteral("heroTitle"));
    hero_subtitle->setObjectName(QStringLiteral("heroSubtitle"));
    titles->addWidget(hero_title);
    titles->addWidget(hero_subtitle);
    header->addLayout(titles);
    header->addStretch();
    settings_button = new Button(Tr::tr("Settings"), [this] { settings(); });
    settings_button->setObjectName(QStringLiteral("settings"));
    header->addWidget(settings_button);
    help_button = new Button(QStringLiteral("?"), [this] { show_keys(); });
    help_button->setObjectName(QStringLiteral("help"));
    help_button->setToolTip(Tr::tr("Keys and About (F1)"));
    help_button->setAccessibleName(QStringLiteral("Help"));
    help_button->setFixedWidth(38);
    header->addWidget(help_button);
    col->addLayout(header);

    // Source
    auto* source_card = card();
    auto* source_column = new QVBoxLayout(source_card);
    source_column->setContentsMargins(16, 12, 16, 12);
    auto* source_row = new QHBoxLayout;
    source_column->addLayout(source_row);
    source_row->addWidget(label(Tr::tr("SOURCE"), 10, MUTED, true));
    folder = new FolderField([this] { return preferences->recent_folders(); });
    folder->setObjectName(QStringLiteral("folder"));
    folder->setPlaceholderText(Tr::tr("Choose a folder containing 16-bit WAV recordings"));
    folder->setText(application_folder());
    source_row->addWidget(folder, 1);
    browse_button = new Button(Tr::tr("Browse folder"), [this] { choose(); });
    browse_button->setObjectName(QStringLiteral("browse"));
    source_row->addWidget(browse_button);
    convert_notice = new ConvertNotice;
    connect(convert_notice, &ConvertNotice::copiesRequested, this, &App::make_copies);
    choose_copies_folder = [this](const QString& proposed) {
        return ConvertNotice::ask_folder(this, proposed);
    };
    source_column->addWidget(convert_notice);
    col->addWidget(source_card);

    // Counters
    struct Counter {
        const char* title;
        RecordingFilter::Mode filter;
        const char* name;
        const char* tip;
    };
    const Counter counters[] = {
        {QT_TRANSLATE_NOOP("pelmora::App", "RECORDINGS"), RecordingFilter::Mode::All, "Recordings",
         QT_TRANSLATE_NOOP("pelmora::App", "Show every recording.")},
        {QT_TRANSLATE_NOOP("pelmora::App", "VOLUME ELIGIBLE"), RecordingFilter::Mode::Eligible, "Eligible",
         QT_TRANSLATE_NOOP("pelmora::App", "Selected peak is 1,001–3,999 for a boost, or above 23,000 for a "
                                           "reduction. May also need review.")},
        {QT_TRANSLATE_NOOP("pelmora::App", "NEEDS REVIEW"), RecordingFilter::Mode::Review, "Review",
         QT_TRANSLATE_NOOP("pelmora::App",
                           "Show flagged recordings and their reasons. These can also be volume eligible.")},
    };
    auto* counter_row = new QHBoxLayout;
    for (const Counter& c : counters) {
        auto* frame = card();
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(17, 8, 17, 8);
        inner->setSpacing(3);
        inner->addWidget(label(Tr::tr(c.title), 10, MUTED, true));
        auto* value = label(QStringLiteral("—"), 23, INK, true);
        inner->addWidget(value);
        frame->setCursor(Qt::PointingHandCursor);
        frame->setToolTip(Tr::tr(c.tip));
        frame->setProperty("filter", int(c.filter));
        value->setObjectName(QStringLiteral("count") + QLatin1String(c.name));
        frame->installEventFilter(this);
        counter_row->addWidget(frame);
        stat_labels.append(value);
        stat_cards.append(frame);
    }
    col->addLayout(counter_row);

    // Actions
    action_rows = new QBoxLayout(QBoxLayout::LeftToRight);
    leading_actions = new QHBoxLayout;
    trailing_actions = new QHBoxLayout;
    auto* actions = leading_actions;
    analyze_button = new Button(Tr::tr("Analyze folder"), [this] { scan(); });
    analyze_button->setObjectName(QStringLiteral("analyze"));
    scan_volume_button = new Button(Tr::tr("Scan volume"), [this] { scan_volume(); });
    scan_volume_button->setObjectName(QStringLiteral("scanVolume"));
    export_button = new Button(
        Tr::tr("Export copies  ↗"), [this] { export_copies(); }, true);
    export_button->setObjectName(QStringLiteral("export"));
    export_button->setEnabled(false);
    cancel_button = new Button(Tr::tr("Cancel batch"), [this] { jobs_.stop(); });
    cancel_button->setObjectName(QStringLiteral("cancel"));
    cancel_button->hide();
    output_button = new Button(Tr::tr("Output folder"), [this] { open_output(); });
    output_button->setObjectName(QStringLiteral("outputFolder"));
    output_button->setEnabled(false);
    discard_button = new Button(Tr::tr("Discard saved review…"), [this] { discard_review(); });
    discard_button->setObjectName(QStringLiteral("discardReview"));
    discard_button->setToolTip(
        Tr::tr("Start this folder's review over: its saved selections, confirmations and room-tone "
               "edits are deleted."));
    discard_button->setEnabled(false);
    actions->addWidget(analyze_button);
    actions->addWidget(scan_volume_button);
    actions->addWidget(export_button);
    // What the next export writes, when it is not every recording whole and as it is.
    export_shape = elided_label(QString(), 12, ACCENT, true);
    export_shape->setObjectName(QStringLiteral("exportFormat"));
    export_shape->setToolTip(Tr::tr("What the next export writes. Click to change it."));
    export_shape->setCursor(Qt::PointingHandCursor);
    export_shape->installEventFilter(this);
    actions->addWidget(export_shape);
    show_export_format();
    actions->addWidget(cancel_button);
    actions->addStretch();
    trailing_actions->addStretch();
    trailing_actions->addWidget(discard_button);
    trailing_actions->addWidget(output_button);
    action_rows->addLayout(leading_actions);
    action_rows->addLayout(trailing_actions);
    col->addLayout(action_rows);

    // Table and wave cards
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setHandleWidth(10);
    splitter->setChildrenCollapsible(false);

    auto* table_card = card();
    table_card->setMinimumHeight(140);
    auto* table_col = new QVBoxLayout(table_card);
    table_col->setContentsMargins(14, 12, 14, 8);
    auto* top = new QHBoxLayout;
    top->addWidget(label(Tr::tr("Recordings"), 14, INK, true));
    top->addStretch();
    all_button = new Button(Tr::tr("All"), [this] { set_filter(RecordingFilter::Mode::All); });
    all_button->setObjectName(QStringLiteral("showAll"));
    review_button = new Button(Tr::tr("Needs review"), [this] { set_filter(RecordingFilter::Mode::Review); });
    review_button->setObjectName(QStringLiteral("showReview"));
    top->addWidget(all_button);
    top->addWidget(review_button);
    table_col->addLayout(top);
    filter_summary =
        label(Tr::tr("Volume eligibility and review flags can overlap. Click a count to filter."), 11, MUTED);
    filter_summary->setObjectName(QStringLiteral("filterSummary"));
    filter_summary->setWordWrap(true);
    table_col->addWidget(filter_summary);

    table = new RecordingTableView(session_, *table_model_, *table_filter_);
    connect(table, &RecordingTableView::chosen, this, &App::preview);
    connect(folder, &QLineEdit::returnPressed, this, [this] {
        if (!jobs_.busy()) scan();
    });
    connect(table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { open_selected(); });
    table_col->addWidget(table);
    splitter->addWidget(table_card);

    wave_card = card();
    wave_card->setMinimumHeight(280);
    auto* wave_col = new QVBoxLayout(wave_card);
    wave_col->setContentsMargins(16, 12, 16, 12);
    panel = new WavePanel([this](QString p, qint64 a, qint64 b,
                                 SharedSamples s) { change_region(std::move(p), a, b, std::move(s)); },
                          true, player);
    panel->setObjectName(QStringLiteral("panel"));
    panels_->set_compact(panel);
    wave_col->addWidget(panel);
    connect(panel, &WavePanel::auditionRequested, this, &App::open_in_audition);
    connect(panel, &WavePanel::confirmRequested, &actions_, &ReviewActions::confirm);
    connect(panel, &WavePanel::silenceRequested, &actions_, &ReviewActions::find_room_tone);
    connect(panel, &WavePanel::resetSilenceRequested, &actions_, &ReviewActions::reset_room_tone);
    connect(panel, &WavePanel::undoRequested, &actions_, &ReviewActions::undo);
    connect(panel, &WavePanel::fullscreenRequested, this, &App::open_fullscreen);
    connect(panel, &WavePanel::loadFailed, this, [this](QString path, QString message) {
        // The panel has cleared itself: nothing of the previous recording stays under the row.
        panels_->forget_waiting();
        status->setText(Tr::tr("%1 · %2").arg(QFileInfo(path).fileName(), message));
        load_failure_shown = true;
        // The keyboard stays with the table, so Up and Down go on from this row.
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus == panel || panel->isAncestorOf(focus)) table->setFocus(Qt::OtherFocusReason);
    });
    connect(panel, &WavePanel::audioShown, panels_, &RecordingPanels::audio_shown);
    // Space plays the selected recording while the user walks the table with the arrows.
    auto* play = new QShortcut(QKeySequence(Qt::Key_Space), table);
    play->setContext(Qt::WidgetShortcut);
    connect(play, &QShortcut::activated, panel, &WavePanel::toggle_play);
    splitter->addWidget(wave_card);
    splitter->setSizes({360, 300});
    col->addWidget(splitter, 1);

    progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("progress"));
    progress->setTextVisible(false);
    progress->setRange(0, 100);
    progress->setValue(0);
    col->addWidget(progress);

    status = label(Tr::tr("App folder selected. Analyze sentences or scan volume; Browse folder to "
                          "choose another location."),
                   11, MUTED);
    status->setObjectName(QStringLiteral("status"));
    status->setWordWrap(true);
    col->addWidget(status);
    return workspace;
}

// ---------------------------------------------------------------------------------------
// Help, window size and the keyboard's way through the window

void App::show_keys() {
    show_keys_sheet(this, hotkeys, [this] { show_about(); });
}

void App::show_about() {
    show_about_box(this, {preferences->storage->fileName(), review_store_folder()});
}

void App::fit_to_screen() {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (s) fit_to(s->availableGeometry().size());
}

void App::fit_to(const QSize& available) {
    const auto [minimum, initial] = main_window_sizes(available);
    setMinimumSize(minimum);
    resize(initial);
    if (initial.height() >= 930 || !wave_card) return;
    // On a short screen the wave card gives way first, down to what its panel needs, so
    // that the table keeps a few rows in view.
    wave_card->setMinimumHeight(std::clamp(initial.height() - 460, 200, 280));
}

void App::build_tab_order() {
    // What a reviewer goes through, in that order, and everything else behind it.
    QList<QWidget*> chain{folder, analyze_button, export_button, table};
    if (auto* plot = panel->findChild<Waveform*>()) chain.append(plot);
    for (const char* name : {"play", "silenceLeft", "mode", "resetSilence", "undo", "silenceRight", "confirm",
                             "zoomOut", "zoomIn", "fit", "fitSelection", "fullScreen", "audition"})
        if (auto* w = panel->findChild<QWidget*>(QLatin1String(name))) chain.append(w);
    chain.append({cancel_button, browse_button, scan_volume_button, all_button, review_button, discard_button,
                  output_button, settings_button, help_button});
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

// ---------------------------------------------------------------------------------------
// Settings and the busy state

void App::settings() {
    run_settings_dialog(SettingsDialog::Detection);
}

void App::export_settings() {
    run_settings_dialog(SettingsDialog::Export);
}

void App::run_settings_dialog(int section) {
    SettingsDialog dialog(this, this);
    dialog.set_section(section);
    if (run_settings(dialog) == QDialog::Accepted) {
        // For later analyses only: results on screen stay as they are.
        session_.set_detection(dialog.detection_settings());
        show_export_format();
    }
    dialog.cleanup();
}

void App::show_export_format() {
    const QString text = shown_export_format(preferences->export_format());
    export_shape->setText(text);
    export_shape->setVisible(!text.isEmpty());
}

WavePanel* App::panel_for_window(const QWidget* window) const {
    if (!window) return nullptr;
    if (window == this) return panel;
    if (editors_->path_of(window)) return static_cast<const WaveWindow*>(window)->panel();
    return nullptr;
}

void App::busy_changed(bool busy) {
    if (busy) player->stop();
    for (QWidget* w : {static_cast<QWidget*>(browse_button), static_cast<QWidget*>(folder),
                       static_cast<QWidget*>(settings_button), static_cast<QWidget*>(analyze_button),
                       static_cast<QWidget*>(scan_volume_button)})
        w->setEnabled(!busy);
    export_button->setEnabled(session_.analysed_count() > 0 && !busy);
    discard_button->setEnabled(jobs_.source().has_value() && !busy);
    convert_notice->set_enabled(!busy);
    cancel_button->setVisible(busy);
    // "Cancel batch" takes its place in the leading row, which may then need one of its own.
    fit_action_rows(workspace_->width());
    panels_->set_editable(!busy);
    emit busyChanged(busy);
}

void App::show_message(QMessageBox::Icon icon, const QString& title, const QString& text,
                       const QString& details) {
    message_box(MessageRequest{icon, title, text, details});
}

void App::scan_volume() {
    const std::optional<FolderListing> found = listed_folder(Tr::tr("Cannot scan volume"));
    if (!found) return;
    const FolderListing& listing = *found;
    // The library reads these on the GUI thread whenever it queues a measurement; it
    // closes with this window, so `this` outlives every call.
    LibraryOwner owner;
    owner.cache = [this](const QString& path) { return session_.state(path).analysis; };
    owner.overrides = [this](const QString& path) { return session_.state(path).selection; };
    owner.silence_edits = [this](const QString& path) { return session_.state(path).edits; };
    owner.detection = [this] { return session_.detection(); };
    volume_window = new VolumeWindow(this, listing.folder, listing.paths, std::move(owner));
    // Whatever changes a recording's audio or analysis has it measured again.
    connect(&session_, &RecordingSession::recordingChanged, volume_window, &VolumeWindow::refresh_path);
    connect(volume_window, &VolumeWindow::openRequested, this, &App::open_editor);
}

// ---------------------------------------------------------------------------------------
// Saved review work

void App::discard_review() {
    const std::optional<QString> source = jobs_.source();
    if (jobs_.busy() || !source) return;
    if (!review_store_.saving()) {
        // Another window saves this folder's review: the file is not this window's to
        // remove, and emptying only this window's work would not discard it.
        show_message(QMessageBox::Warning, Tr::tr("Saved review not discarded"),
                     Tr::tr("The saved review could not be removed: another Pelmora window is saving this "
                            "folder's review."));
        return;
    }
    const qsizetype count = review_store_.review().recordings.size();
    const QString text =
        Tr::tr("The saved review of “%1” goes: the selections, confirmations and room-tone edits of "
               "%2 and their undo steps. The folder is then analysed again from detection alone. "
               "Copies already exported stay as they are.")
            .arg(QDir::toNativeSeparators(*source),
                 Tr::tr("%1 recording(s)", nullptr, int(count)).arg(grouped(qint64(count))));
    if (!confirm_discard_review(Tr::tr("Discard saved review?"), text)) return;
    try {
        review_store_.discard();
    } catch (const std::exception& e) {
        show_message(QMessageBox::Warning, Tr::tr("Saved review not discarded"),
                     Tr::tr("The saved review could not be removed: %1").arg(core_text(failure_text(e))));
        return;
    }
    const std::vector<QString> edited = session_.edited_paths();
    session_.discard_work();
    panels_->show_as_read(edited);
    folder->setText(QDir::toNativeSeparators(*source));
    if (const std::optional<FolderListing> listing = listed_folder(Tr::tr("Cannot analyze")))
        start_scan(*listing, {Tr::tr("Saved review discarded.")});
}

bool App::ask(const QString& title, const QString& text, const QString& action) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, this);
    QPushButton* yes = box.addButton(action, QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(keep);
    box.exec();
    return box.clickedButton() == yes;
}

// ---------------------------------------------------------------------------------------
// Window events

void App::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A resize can arrive while the layout is still being built.
    const bool roomy = height() >= 840;
    for (QFrame* c : stat_cards)
        c->setVisible(roomy);
    if (hero_title) hero_title->setVisible(roomy);
    if (hero_subtitle) hero_subtitle->setVisible(roomy);
}

void App::closeEvent(QCloseEvent* event) {
    if (jobs_.busy()) {
        jobs_.stop();
        status->setText(Tr::tr("Finishing the current file. Close again after the batch stops."));
        close_requested = true;
        event->ignore();
        return;
    }
    // Work is saved as it is made: only a save that failed, or work in a window that does
    // not save, is worth a question. Work still waiting for its identity goes first.
    actions_.finish();
    if (review_store_.unsaved()) {
        const QString text = Tr::tr("Review work in this window was not saved: another Pelmora window "
                                    "is saving this folder's review. Close anyway?");
        if (!confirm_discard(Tr::tr("Review work not saved"), text)) {
            event->ignore();
            return;
        }
    } else if (!review_store_.flush()) {
        const QString text = Tr::tr("Review work could not be saved: %1. Close anyway?")
                                 .arg(as_clause(review_store_.last_error()));
        if (!confirm_discard(Tr::tr("Review work not saved"), text)) {
            event->ignore();
            return;
        }
    }
    for (VolumeWindow* library : findChildren<VolumeWindow*>(Qt::FindDirectChildrenOnly))
        library->close();
    player->stop();
    jobs_.pause();
    updater->shutdown();
    event->accept();
}

void App::fit_action_rows(int width) {
    const QMargins margins = workspace_->layout()->contentsMargins();
    const int room = width - margins.left() - margins.right();
    const int needed = leading_actions->minimumSize().width() + action_rows->spacing() +
                       trailing_actions->minimumSize().width();
    const auto direction = room >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (action_rows->direction() != direction) action_rows->setDirection(direction);
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    if (watched == workspace_ && event->type() == QEvent::Resize)
        fit_action_rows(static_cast<QResizeEvent*>(event)->size().width());
    if (event->type() == QEvent::MouseButtonRelease) {
        const QVariant filter = watched->property("filter");
        if (filter.isValid() && stat_cards.contains(static_cast<QFrame*>(watched))) {
            set_filter(RecordingFilter::Mode(filter.toInt()));
            return true;
        }
        if (watched == export_shape && !jobs_.busy()) {
            export_settings();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// The recording table: the filter buttons, the counters above it, and the row the
// compact panel shows

void App::set_filter(RecordingFilter::Mode mode) {
    refilter([this, mode] {
        table_filter_->set_mode(mode);
        return std::nullopt;
    });
}

void App::refilter(const std::function<std::optional<RowKey>()>& change) {
    const bool settled = table->rearrange(change);
    const RecordingFilter::Mode mode = table_filter_->mode();
    filter_summary->setText(Tr::tr("%1 · %2 shown. Volume eligibility and review can overlap.")
                                .arg(RecordingFilter::caption(mode), grouped(table_filter_->rowCount())));
    review_button->setText(mode == RecordingFilter::Mode::Review ? Tr::tr("Needs review ✓")
                                                                 : Tr::tr("Needs review"));
    // The view may have moved the selection itself while a row left; the panel follows.
    if (settled && selected() != previewed) preview();
}

bool App::reviewing() const {
    return table_filter_->mode() == RecordingFilter::Mode::Review;
}

void App::show_status(const QString& text) {
    status->setText(text);
}

std::optional<RowKey> App::selected() const {
    return table->selected();
}

void App::select_row(RowKey key) {
    if (!session_.row(key)) return;
    if (!table_filter_->shows(key)) set_filter(RecordingFilter::Mode::All);
    table->select_key(key);
}

std::vector<std::pair<RowKey, QString>> App::shown_rows() const {
    return table->shown_rows();
}

void App::preview() {
    previewed = selected();
    const std::optional<QString> path =
        previewed ? std::optional<QString>(session_.row(*previewed)->path) : std::nullopt;
    // Another row: the failure of the one before no longer stands.
    if (panels_->preview(path) && std::exchange(load_failure_shown, false)) status->clear();
}

void App::open_selected() {
    if (const auto key = selected()) open_editor(session_.row(*key)->path);
}

void App::update_stats() {
    const RowCounts counts = session_.counts();
    stat_labels[0]->setText(grouped(counts.recordings));
    stat_labels[1]->setText(grouped(counts.eligible));
    stat_labels[2]->setText(grouped(counts.review));
}

// ---------------------------------------------------------------------------------------
// Editors and edits: the editor windows, and what the window shows of the edits
// ReviewActions makes (RecordingPanels shows the recordings in the panels)

namespace {

QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

} // namespace

void App::open_in_audition(QString path) {
    if (path.isEmpty()) return;
    if (audition->open(path))
        status->setText(Tr::tr("%1 opened in Adobe Audition. Reanalyze after saving changes there.")
                            .arg(file_name(path)));
}

void App::watch_editor_load(WaveWindow* window) {
    // A read that fails on the worker (the file changed after its headers were checked)
    // leaves an empty editor: it closes, saying why, as when it could not open.
    connect(window->panel(), &WavePanel::loadFailed, window, [this, window](QString path, QString message) {
        show_message(QMessageBox::Warning, Tr::tr("Cannot open recording"),
                     file_name(path) + QStringLiteral("\n\n") + message);
        window->close();
    });
}

void App::open_editor(QString path) {
    if (WaveWindow* open = editors_->find(path)) {
        open->raise();
        open->activateWindow();
        return;
    }
    std::pair<SampleSource, Analysis> audio;
    try {
        audio = panels_->editor_audio(path);
    } catch (const std::exception& e) {
        show_message(QMessageBox::Warning, Tr::tr("Cannot open recording"),
                     file_name(path) + QStringLiteral("\n\n") + core_text(failure_text(e)));
        return;
    }
    auto* window = new WaveWindow(this, this, path, audio.first, audio.second,
                                  [this](QString p, qint64 a, qint64 b, SharedSamples s) {
                                      change_region(std::move(p), a, b, std::move(s));
                                  });
    editors_->add(path, window);
    watch_editor_load(window);
    connect(window->panel(), &WavePanel::audioShown, panels_, &RecordingPanels::audio_shown);
    // The editor shows the recording as the compact panel does, waveform or spectral.
    window->panel()->set_spectral(panel->spectral());
    window->panel()->set_edits(session_.state(path).edits);
    window->panel()->set_editable(!jobs_.busy());
    panels_->sync_undo();
}

void App::open_fullscreen(QString path) {
    if (path.isEmpty()) return;
    open_editor(path);
    WaveWindow* w = editors_->find(path);
    if (!w) return;
    if (panel->path() && *panel->path() == path) w->panel()->set_spectral(panel->spectral());
    if (!w->isFullScreen()) w->toggle_fullscreen();
}

void App::navigate_recording(QString path, int direction) {
    actions_.neighbour(path, direction);
}

bool App::window_active() const {
    return QApplication::activeWindow() == this;
}

bool App::move_editor_on(const QString& from, RowKey row_key, const QString& target_path, qsizetype position,
                         qsizetype count) {
    WaveWindow* window = editors_->find(from);
    if (!window) return false;
    // Outside the table the listing's paths are the keys everywhere.
    const QString key = row_key >= 0 ? session_.row(row_key)->path : target_path;
    try {
        panels_->move_editor(window, from, key);
    } catch (const std::exception& e) {
        show_message(QMessageBox::Warning, Tr::tr("Cannot open recording"),
                     file_name(key) + QStringLiteral("\n\n") + core_text(failure_text(e)));
        return false;
    }
    // One walk wherever it starts: the table's selection, and with it the compact panel,
    // goes where the editor went.
    if (row_key >= 0 && table_filter_->shows(row_key) && selected() != row_key) select_row(row_key);
    status->setText(Tr::tr("%1 · %2 of %3 recordings", nullptr, int(count))
                        .arg(file_name(key), grouped(qint64(position)), grouped(qint64(count))));
    return true;
}

void App::set_shortcut_map(const ShortcutMap& map) {
    hotkeys = map;
    panels_->set_undo_key(shortcut_of(hotkeys, QStringLiteral("undo")));
}

void App::say(QString text) {
    panels_->say(text);
}

void App::change_region(QString path, qint64 start, qint64 end, SharedSamples samples) {
    actions_.select(path, start, end, samples);
}

void App::confirm_region(QString path) {
    actions_.confirm(path);
}

bool App::refresh_audio(const QString& path) {
    return panels_->refresh(path);
}

void App::sync_undo_buttons() {
    panels_->sync_undo();
}

void App::undo_edit(QString path) {
    actions_.undo(path);
}

// ---------------------------------------------------------------------------------------
// Room tone: the panels ask, ReviewActions searches and puts it in place

void App::replace_silence(QString path, Side side) {
    actions_.find_room_tone(path, side);
}

void App::reset_silence(QString path) {
    actions_.reset_room_tone(path);
}

// ---------------------------------------------------------------------------------------
// Export

void App::make_copies() {
    const QString from = convert_notice->source();
    if (jobs_.busy() || from.isEmpty()) return;
    const QDir source(from);
    const QString proposed =
        QFileInfo(source.absolutePath()).dir().filePath(source.dirName() + QStringLiteral(" (16-bit)"));
    if (const std::optional<QString> dest = choose_copies_folder(proposed)) jobs_.make_copies(from, *dest);
}

void App::export_copies() {
    jobs_.export_copies(folder->text(), preferences->export_format());
}

void App::open_output() {
    if (const std::optional<QString> output = jobs_.output())
        QDesktopServices::openUrl(QUrl::fromLocalFile(*output));
}

} // namespace pelmora
