/*
 * Builds the window of recording tiles and drives its measurements. Each record's job goes through
 * enqueue, which copies the owner's state into the job and pushes it to the channel shared with
 * the worker; the answers come back in batches through results_ to handle_results, which merges
 * them into the model and refreshes the summary. Three tallies hold this together: a revision per
 * record tells a current answer from an outdated one, pending tells when the scan is over, and
 * counts holds the records per band. The tallies, the model and the widgets belong to the GUI
 * thread; only the channel is shared. Closing raises the channel's flags without waiting for the
 * worker.
 */
#include "gui/library/volume_window.h"

#include "core/text_format.h"
#include "gui/library/tile_delegate.h"
#include "gui/library/tile_view.h"
#include "gui/look/ui.h"
#include "gui/tr.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// The two captions toggle_blue switches between. The first must equal the text build_legends
// composes for the blue chip, "● " plus "> 23,000", or the caption would change after one
// on-and-off cycle.
const QString BLUE_CHIP = QStringLiteral("● > 23,000");
const QString BLUE_CHIP_ON = QStringLiteral("● > 23,000 ✓");

// QT_TRANSLATE_NOOP only marks the text for the translation tools; the lookup happens in
// build_legends, when the window is built.
const QString PEAK_EXPLANATION = QStringLiteral(QT_TRANSLATE_NOOP(
    "pelmora::Gui",
    "The large tile measures the full current recording. Blue: above 23,000. Export reduces a "
    "selected sentence "
    "above 23,000 to a random peak from 15,000 to 23,000. A loud spike outside the sentence "
    "can also make a tile "
    "blue; only the selected sentence is adjusted. Green: 5,000–23,000; yellow: 4,000–4,999; "
    "red: 1,000–3,999; "
    "purple: below 1,000. Click a tile to edit; click the blue legend to filter."));

const QString NOISE_EXPLANATION = QStringLiteral(QT_TRANSLATE_NOOP(
    "pelmora::Gui",
    "The small tile excludes the selected sentence. Peak and AVG ignore isolated sudden spikes shorter than "
    "80 ms "
    "relative to surrounding noise. Longer or closely repeated activity is retained. This does not remove "
    "clicks "
    "from audio. AVG means average peak excursion in 10 ms slices: take the largest absolute sample across "
    "channels in each slice, then average by duration across both sides. It describes typical waveform "
    "height, "
    "not RMS or mean absolute sample amplitude. Silence replacements are included. Hover over a tile for raw "
    "peak "
    "and ignored-click count. Colors: purple 0–9; green 10–239; yellow 240–300; red >300. A dash means no "
    "outside "
    "samples or no reliable sentence selection."));

// One legend entry: `band` is the key passed to band_colors, `range` the visible text. The range
// is read as UTF-8 because of its en dashes, the band as Latin-1.
struct Chip {
    const char* band;
    const char* range;
};

QString chip_sheet(const BandColors& c) {
    return QStringLiteral("background:%1;color:%2;border-radius:8px;padding:8px 8px;")
        .arg(QLatin1String(c.background), QLatin1String(c.foreground));
}

// A button inside a dialog would otherwise become the default one and take every
// Return pressed in the search box. `widest` is the longest text the button will show,
// so that the footer does not shift when the caption changes.
Button* dialog_button(const QString& text, std::function<void()> callback, const QString& widest = {}) {
    auto* b = new Button(text, std::move(callback));
    b->setAutoDefault(false);
    b->setDefault(false);
    // The floor is measured in DemiBold, the weight Button paints with, plus the same 32 px that
    // Button::text_fit_width adds. A widest text of 100 px thus gives a floor of 132 px. It is
    // only a lower bound: a longer caption still widens the button.
    if (!widest.isEmpty()) {
        QFont font = b->font();
        font.setWeight(QFont::DemiBold);
        b->set_minimum_floor(QFontMetrics(font).horizontalAdvance(widest) + 32);
    }
    return b;
}

} // namespace

// Builds, fills and shows the window in one go. Members are initialised in the order the header
// declares them, so `channel` must stay declared before results_, which takes the address of its
// queue; the shared pointer handed over there points at the queue but keeps the whole channel
// alive. The owner's functions are called from in here, once per path, so they must be ready
// before construction.
VolumeWindow::VolumeWindow(QWidget* master, const QString& folder, const QStringList& paths,
                           LibraryOwner owner_, MeasureFunction measure)
    : QDialog(master), owner(std::move(owner_)), channel(std::make_shared<LibraryChannel>()),
      results_(
          this, std::chrono::milliseconds(POLL_MS), MAX_RESULTS_PER_POLL,
          [this](std::vector<MeasurementEvent>& batch) { handle_results(batch); },
          // The results queue lives in the channel the worker holds.
          std::shared_ptr<BoundedQueue<MeasurementEvent>>(channel, &channel->events)) {
    // The window deletes itself after closing, so it must be created with new, and a raw pointer
    // to it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Tr::tr("Volume library • Pelmora"));
    resize(1180, 790);
    setMinimumSize(880, 540);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);

    // Has to exist before build_heading, which connects the search box to it.
    model = new TileModel(paths, this);
    model->setObjectName(QStringLiteral("tiles"));
    // If a path occurs twice, the later index wins, so refresh_path re-measures only that record.
    for (int i = 0; i < paths.size(); ++i)
        lookup.insert(paths[i], i);
    // Zero means nothing requested yet; the first job of a record carries revision 1.
    revisions.assign(std::size_t(paths.size()), 0);
    for (const BandColors& c : COLORS)
        counts[QString::fromLatin1(c.band)] = 0;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 24, 26, 22);
    layout->setSpacing(13);
    layout->addWidget(build_heading());
    QLabel* folder_label = label(folder, 12, MUTED);
    folder_label->setWordWrap(true);
    layout->addWidget(folder_label);
    layout->addWidget(build_legends());
    summary = label(QString(), 12, MUTED);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setWordWrap(true);
    layout->addWidget(summary);

    view = new TileView;
    view->setViewMode(QListView::IconMode);
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Static);
    view->setUniformItemSizes(true);
    view->setGridSize(QSize(TileView::TILE_WIDTH, TileView::TILE_HEIGHT));
    view->setMouseTracking(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    delegate = new TileDelegate(view);
    view->setItemDelegate(delegate);
    view->setModel(model);
    connect(view, &QAbstractItemView::clicked, this, &VolumeWindow::open_tile);
    // From the keyboard: the arrows walk the tiles, Return opens the current one.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* open = new QShortcut(QKeySequence(key), view);
        // Fires only while the grid itself has the focus, so Return typed in the search box opens
        // no tile.
        open->setContext(Qt::WidgetShortcut);
        connect(open, &QShortcut::activated, this, [this] {
            if (view->currentIndex().isValid()) open_tile(view->currentIndex());
        });
    }
    no_match = label(Tr::tr("No recording matches"), 14, MUTED);
    no_match->setObjectName(QStringLiteral("noMatch"));
    no_match->setAlignment(Qt::AlignCenter);
    no_match->hide();
    layout->addWidget(no_match);
    layout->addWidget(view, 1);
    // Runs after each change of the visible rows. The message needs a non-blank search: an empty
    // grid caused by the blue filter alone shows none. When the current tile has gone, the first
    // remaining one takes over, so that the arrows and Return have a tile to act on.
    const auto follow_filter = [this] {
        no_match->setVisible(model->rowCount() == 0 && !search->text().trimmed().isEmpty());
        if (!view->currentIndex().isValid() && model->rowCount() > 0)
            view->setCurrentIndex(model->index(0, 0));
    };
    connect(model, &QAbstractItemModel::modelReset, this, follow_filter);
    connect(model, &QAbstractItemModel::rowsInserted, this, follow_filter);
    connect(model, &QAbstractItemModel::rowsRemoved, this, follow_filter);

    auto* footer = new QHBoxLayout;
    progress = new QProgressBar;
    progress->setTextVisible(false);
    progress->setRange(0, int(paths.size()));
    progress->setValue(0);
    footer->addWidget(progress, 1);
    stop_button = dialog_button(Tr::tr("Stop scan"), [this] { stop_scan(); });
    fullscreen_button = dialog_button(
        Tr::tr("Full screen"), [this] { toggle_fullscreen(); }, Tr::tr("Exit full screen"));
    done_button = dialog_button(Tr::tr("Done"), [this] { close(); });
    stop_button->setObjectName(QStringLiteral("stopScan"));
    fullscreen_button->setObjectName(QStringLiteral("fullScreen"));
    done_button->setObjectName(QStringLiteral("done"));
    footer->addWidget(stop_button);
    footer->addWidget(fullscreen_button);
    footer->addWidget(done_button);
    layout->addLayout(footer);
    // "Stop scan" hides itself when pressed; the keyboard goes back to the tiles.
    set_focus_home(this, view);
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(f11, &QShortcut::activated, this, &VolumeWindow::toggle_fullscreen);

    // The whole scan is queued before the worker starts. Each job's snapshot is taken here, so a
    // later change by the owner reaches the worker only through refresh_path.
    for (int i = 0; i < int(paths.size()); ++i)
        enqueue(i, SCAN_PRIORITY);

    start_library_worker(channel, std::move(measure));

    update_summary();
    // The model was filled before follow_filter was connected, so no signal has selected a first
    // tile yet.
    if (model->rowCount() > 0) view->setCurrentIndex(model->index(0, 0));
    // The keyboard starts on the tiles: a stray key never filters them away unseen.
    view->setFocus(Qt::OtherFocusReason);
    show();
    // Showing may hand the keyboard to the first button in the chain (a legend chip).
    view->setFocus(Qt::OtherFocusReason);
    fade_in(this);
}

VolumeWindow::~VolumeWindow() {
    // Deleted without a close (its parent went first): the worker must still end.
    channel->closed_event.set();
    channel->stop_event.set();
}

QWidget* VolumeWindow::build_heading() {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->addWidget(label(Tr::tr("VOLUME LIBRARY"), 11, ACCENT, true));
    titles->addWidget(label(Tr::tr("Every recording, at a glance."), 27, INK, true));
    h->addLayout(titles);
    h->addStretch(1);
    search = new QLineEdit;
    search->setObjectName(QStringLiteral("search"));
    search->setPlaceholderText(Tr::tr("Find a recording…"));
    search->setMaximumWidth(260);
    // textChanged also fires when code sets the text, so the filter follows that as well as
    // typing.
    connect(search, &QLineEdit::textChanged, model, &TileModel::filter);
    h->addWidget(search);
    return row;
}

QWidget* VolumeWindow::build_legends() {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(24);

    // Builds one legend, a caption above a row of chips, with the same explanation as tooltip on
    // each part. Only the peak legend's blue chip is a button; the others are plain labels.
    const auto group = [&](const QString& caption_text, const QString& explanation, bool peak_legend,
                           std::initializer_list<Chip> chips) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        // A caption ending in this mark loses those two characters and gets the drawn info_mark
        // instead: "Noise peak · outside IN / OUT ⓘ" shows as "Noise peak · outside IN / OUT" plus
        // the widget. The test runs on the translated text, so a translation must keep the ending
        // to get the mark.
        const QString MARK = QStringLiteral(" ⓘ");
        const bool marked = caption_text.endsWith(MARK);
        QLabel* caption = label(marked ? caption_text.chopped(MARK.size()) : caption_text, 12, MUTED);
        caption->setToolTip(explanation);
        caption->setAccessibleName(caption_text);
        if (marked) {
            auto* heading = new QHBoxLayout;
            heading->setSpacing(4);
            heading->addWidget(caption);
            QWidget* mark = info_mark(12, MUTED);
            mark->setToolTip(explanation);
            heading->addWidget(mark);
            heading->addStretch(1);
            v->addLayout(heading);
        } else {
            v->addWidget(caption);
        }
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        for (const Chip& c : chips) {
            const BandColors& colours = band_colors(QString::fromLatin1(c.band));
            const QString text = QStringLiteral("● ") + QString::fromUtf8(c.range);
            QWidget* chip;
            if (peak_legend && QLatin1String(c.band) == "blue") {
                blue_chip = dialog_button(
                    text, [this] { toggle_blue(); }, BLUE_CHIP_ON);
                blue_chip->setObjectName(QStringLiteral("blueChip"));
                // Button paints itself from these overrides, so the style sheet set below cannot
                // supply its fill or text colour.
                blue_chip->set_base_color(QStringLiteral("#dfedff"));
                blue_chip->set_hover_color(QStringLiteral("#c9dfff"));
                blue_chip->set_text_color(QStringLiteral("#245eae"));
                chip = blue_chip;
            } else {
                chip = label(text, 11, QLatin1String(colours.foreground), true);
            }
            // Replaces label's own sheet: chips show in the default text on their band.
            chip->setStyleSheet(chip_sheet(colours));
            chip->setToolTip(explanation);
            line->addWidget(chip);
        }
        line->addStretch(1);
        v->addLayout(line);
        h->addWidget(box, 1);
    };
    // The ranges are captions only; nothing here compares a peak with them. If the limits of the
    // bands change, these texts and the two explanations must change too.
    group(Tr::tr("Recording peak · current audio"), translated(PEAK_EXPLANATION), true,
          {{"blue", "> 23,000"},
           {"green", "5,000–23,000"},
           {"yellow", "4,000–4,999"},
           {"red", "1,000–3,999"},
           {"purple", "< 1,000"}});
    group(Tr::tr("Noise peak · outside IN / OUT ⓘ"), translated(NOISE_EXPLANATION), false,
          {{"purple", "0–9"}, {"green", "10–239"}, {"yellow", "240–300"}, {"red", "> 300"}});
    return row;
}

// Collects the owner's state on the GUI thread, so the job carries its own values. Each function
// is tested first because calling an empty std::function throws; a missing one leaves the field at
// its default.
MeasurementSnapshot VolumeWindow::snapshot(const QString& path) const {
    MeasurementSnapshot s;
    if (owner.cache) s.analysis = owner.cache(path);
    if (owner.overrides) s.override = owner.overrides(path);
    if (owner.silence_edits) s.edits = owner.silence_edits(path);
    if (owner.detection) s.detection = owner.detection();
    return s;
}

// `index` is not checked and must be a valid record index. Raising the revision here is what
// outdates earlier jobs: if the scan queued revision 1 and a refresh queues revision 2 before the
// answer arrives, handle_results drops the first answer and takes the second.
void VolumeWindow::enqueue(int index, int priority) {
    const QString& path = model->records()[std::size_t(index)].path;
    MeasurementJob job;
    job.snapshot = snapshot(path);
    job.revision = ++revisions[std::size_t(index)];
    job.sequence = ++sequence;
    // Relies on one event coming back per job, since handle_results takes off one per event.
    ++pending;
    job.priority = priority;
    job.index = index;
    job.path = path;
    channel->jobs.push(std::move(job));
}

void VolumeWindow::refresh_path(QString path) {
    const auto it = lookup.constFind(path);
    if (it == lookup.constEnd() || channel->closed_event.is_set()) return;
    enqueue(*it, REMEASURE_PRIORITY);
    // A completed scan is open again, and the summary reads "Scanning" until this job is answered.
    finished = false;
    // Nothing in this class clears the stop flag, so once the scan was stopped the button stays
    // disabled.
    stop_button->setEnabled(!channel->stop_event.is_set());
    update_summary();
}

// Takes one batch on the GUI thread. The model, the progress bar and the summary are brought up to
// date once at the end, not per event, and not at all if nothing was accepted and the scan did not
// just finish.
void VolumeWindow::handle_results(std::vector<MeasurementEvent>& events) {
    bool changed = false;
    for (MeasurementEvent& e : events) {
        // Comes before the checks because outdated and empty answers also settle a queued job;
        // skipping them would keep pending above zero and the scan would never count as finished.
        --pending;
        if (e.index < 0 || e.index >= int(revisions.size())) continue;
        // A newer job for the record was queued since: only its answer counts.
        if (e.revision != revisions[std::size_t(e.index)] || std::holds_alternative<std::monostate>(e.result))
            continue;
        // A reference, not a copy: `band` is the old band here and the new one after merge. A
        // first answer leaves "pending" and raises completed; a re-measured record going from
        // green to yellow takes one off green, adds one to yellow and leaves completed alone.
        const TileRecord& r = model->records()[std::size_t(e.index)];
        if (r.band == QLatin1String("pending"))
            ++completed;
        else
            --counts[r.band];
        model->merge(e.index, e.result);
        ++counts[r.band];
        changed = true;
    }
    // Outside the loop, so a batch of nothing but outdated answers can still end the scan.
    if (pending == 0 && !finished) {
        finished = true;
        stop_button->setEnabled(false);
        changed = true;
    }
    if (changed) {
        model->refresh();
        progress->setValue(completed);
        update_summary();
    }
}

// Writes a line such as "Scanning  3 / 10     ·     Blue 1   ·   Green 2 …". The stop flag matters
// only once the scan has finished: after "Stop scan" the line keeps saying "Scanning" until the
// remaining jobs are answered, then "Stopped".
void VolumeWindow::update_summary() {
    const QString state = !finished                      ? Tr::tr("Scanning")
                          : channel->stop_event.is_set() ? Tr::tr("Stopped")
                                                         : Tr::tr("Complete");
    QStringList bands;
    const std::pair<const char*, const char*> titled[] = {
        {"blue", QT_TRANSLATE_NOOP("pelmora::Gui", "Blue %1")},
        {"green", QT_TRANSLATE_NOOP("pelmora::Gui", "Green %1")},
        {"yellow", QT_TRANSLATE_NOOP("pelmora::Gui", "Yellow %1")},
        {"red", QT_TRANSLATE_NOOP("pelmora::Gui", "Red %1")},
        {"purple", QT_TRANSLATE_NOOP("pelmora::Gui", "Purple %1")},
        {"error", QT_TRANSLATE_NOOP("pelmora::Gui", "Error %1")}};
    for (const auto& [band, title] : titled)
        bands.append(Tr::tr(title).arg(grouped(counts[QString::fromLatin1(band)])));
    summary->setText(state + QStringLiteral("  ") + grouped(completed) + QStringLiteral(" / ") +
                     grouped(qint64(model->records().size())) + QStringLiteral("     ·     ") +
                     bands.join(QStringLiteral("   ·   ")));
}

// Only raises the flag; `finished` changes later, in handle_results, when pending reaches zero.
void VolumeWindow::stop_scan() {
    channel->stop_event.set();
    stop_button->setEnabled(false);
}

// The model's filter is the only record of the state. With no filter set the optional is empty and
// differs from "blue", so the first click turns the filter on and the next removes it.
void VolumeWindow::toggle_blue() {
    if (model->band_filter() != QStringLiteral("blue")) {
        model->filter_band(QStringLiteral("blue"));
        blue_chip->setText(BLUE_CHIP_ON);
    } else {
        model->filter_band(std::nullopt);
        blue_chip->setText(BLUE_CHIP);
    }
}

// An invalid index yields an empty variant and so a null pointer, and nothing is emitted.
void VolumeWindow::open_tile(const QModelIndex& index) {
    if (const auto* record = index.data(Qt::UserRole).value<const TileRecord*>())
        emit openRequested(record->path);
}

void VolumeWindow::toggle_fullscreen() {
    if (isFullScreen()) {
        if (was_maximized)
            showMaximized();
        else
            showNormal();
        fullscreen_button->setText(Tr::tr("Full screen"));
    } else {
        // Must be read before showFullScreen changes the window state; it decides whether leaving
        // full screen restores a maximized or a normal window.
        was_maximized = isMaximized();
        showFullScreen();
        fullscreen_button->setText(Tr::tr("Exit full screen"));
    }
}

// QDialog calls this on Escape. From full screen it takes two presses: the first only leaves full
// screen, the second closes through closeEvent, which tells the worker to end.
void VolumeWindow::reject() {
    if (isFullScreen())
        toggle_fullscreen();
    else
        close();
}

// The close is accepted in each case. Deletion follows later, and until then the closed flag makes
// refresh_path ignore the owner's change signals.
void VolumeWindow::closeEvent(QCloseEvent* event) {
    // The worker is not waited for: it finishes at most the measurement under way,
    // drops its result and ends within one wait of its queues.
    channel->closed_event.set();
    channel->stop_event.set();
    results_.pause();
    // Not QDialog's handler, which would route the close box through reject() and
    // only leave full screen.
    event->accept();
}

} // namespace pelmora
