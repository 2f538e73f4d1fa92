// Opening a folder: the source field (typed, browsed or from its recent folders, which
// FolderField keeps), a path on the command line, a folder or recording dropped on the
// window, and the analysis run each of them starts. The rest of the window calls these
// verbs; what they ask of the rest is to select the recording asked for and to show
// recordings as read when a run puts their edits aside.

#include "app/app.h"

#include "app/app_texts.h"
#include "app/tr.h"
#include "core/convert.h"
#include "core/core_text.h"
#include "core/folder_listing.h"
#include "core/types.h"
#include "gui/look/ui.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace pelmora {

namespace {

// The one local folder or WAV file a drag carries; nothing for text, remote addresses,
// several items at once or any other file.
std::optional<QString> droppable(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    const QString path = urls.front().toLocalFile();
    const QFileInfo info(path);
    if (info.isDir() || (info.isFile() && is_wav_name(info.fileName()))) return path;
    return std::nullopt;
}

// Opening only reads what was dropped: the source is told copy (or link), never move, so
// that no file manager takes the drop for a move and removes its own copy.
bool accept_drag(QDropEvent* event) {
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions() & action) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    return false;
}

const char DROP_HINT_STYLE[] = "QLabel#dropHint { background: rgba(244, 246, 251, 242); border: 2px dashed "
                               "#635bdf; border-radius: 18px; padding: 24px; }";

} // namespace

// ---------------------------------------------------------------------------------------
// The source folder and its analysis run

FolderListing App::folder_paths() const {
    return pelmora::folder_paths(folder->text());
}

void App::choose() {
    const QString chosen =
        QFileDialog::getExistingDirectory(this, Tr::tr("Choose audio folder"), folder->text());
    if (chosen.isEmpty()) return;
    folder->setText(QDir::toNativeSeparators(chosen));
    status->setText(Tr::tr("Folder selected. Analyze sentences or scan volume."));
}

std::optional<FolderListing> App::listed_folder(const QString& failure_title) {
    try {
        return folder_paths();
    } catch (const Failure& f) {
        show_message(QMessageBox::Warning, failure_title, core_text(f.text()));
        return std::nullopt;
    }
}

void App::scan() {
    if (const std::optional<FolderListing> listing = listed_folder(Tr::tr("Cannot analyze"))) {
        start_scan(*listing);
        return;
    }
    // A folder of FLAC files alone holds no WAV; what it holds can still be converted.
    const QFileInfo info(folder->text().trimmed());
    if (!folder->text().trimmed().isEmpty() && info.isDir()) {
        const QString where = resolved(info.absoluteFilePath());
        const QString skipped = shown_not_read(list_wav_names(where).skipped);
        if (!skipped.isEmpty()) status->setText(skipped);
        // Nothing was refused, so no header is read.
        convert_notice->show_kinds(where, convertible_kinds(where, {}));
    }
}

bool App::start_scan(const FolderListing& listing, const QStringList& notes) {
    if (jobs_.busy()) return false;
    // Work this window could not save lives only here: another folder's run would drop it.
    if (review_store_.unsaved() && listing.folder != review_store_.folder() &&
        !confirm_leave(
            Tr::tr("Review work not saved"),
            Tr::tr("Review work in this window was not saved: another Pelmora window is saving this "
                   "folder's review. Analyze another folder anyway?")))
        return false;
    // The run puts every recording's saved work back, room-tone edits included; undo
    // histories start afresh. Until then the views show the recordings as read.
    const std::vector<QString> edited = session_.edited_paths();
    remember_folder(listing.folder);
    pending_selection.reset();
    // A new run reads every recording afresh (one may have changed in Audition).
    session_.renew_sources();
    output_button->setEnabled(false);
    convert_notice->hide(); // said again, for this folder, when the run is done
    QStringList all_notes = notes;
    if (const QString skipped = shown_not_read(listing.skipped); !skipped.isEmpty())
        all_notes.append(skipped);
    jobs_.analyze(listing, all_notes);
    panels_->show_as_read(edited);
    return true;
}

// ---------------------------------------------------------------------------------------
// Recent folders, the command line and drops

void App::build_opening() {
    setAcceptDrops(true);
    connect(folder, &FolderField::recentChosen, this,
            [this] { status->setText(Tr::tr("Folder selected. Analyze sentences or scan volume.")); });

    // The folder analysed last is where the user most likely goes on; it waits to be asked.
    folder->offer_recent();
    if (const QStringList folders = preferences->recent_folders(); !folders.isEmpty()) {
        folder->setText(QDir::toNativeSeparators(folders.front()));
        status->setText(Tr::tr("Most recent folder selected. Analyze sentences or scan volume; Browse "
                               "folder to choose another location."));
    }

    drop_hint = new QLabel(this);
    drop_hint->setObjectName(QStringLiteral("dropHint"));
    drop_hint->setAlignment(Qt::AlignCenter);
    drop_hint->setWordWrap(true);
    drop_hint->setTextFormat(Qt::RichText);
    drop_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    drop_hint->setStyleSheet(QString::fromLatin1(DROP_HINT_STYLE));
    drop_hint->hide();
}

void App::show_recent_folders() {
    folder->show_recent();
}

void App::remember_folder(const QString& folder_path) {
    preferences->add_recent_folder(folder_path);
    folder->offer_recent();
}

void App::open_path(const QString& path) {
    if (jobs_.busy()) return;
    // Taken as given, as a path on a command line or from a drop is: "two " is the folder
    // "two ", never its neighbour "two", and a name that is not UTF-8 is never opened
    // through a text that would name another folder.
    if (is_undecodable_name(path)) {
        folder->setText(QDir::toNativeSeparators(path));
        status->setText(undecodable_argument_text(path));
        return;
    }
    const QFileInfo info(path);
    std::optional<QString> recording;
    QString field = path;
    if (info.isFile() && is_wav_name(info.fileName())) {
        field = info.absolutePath();
        recording = info.fileName();
    } else if (!path.isEmpty()) {
        field = info.absoluteFilePath();
    }
    folder->setText(QDir::toNativeSeparators(field));

    FolderListing listing;
    try {
        if (field.isEmpty() || !QFileInfo(field).isDir())
            throw Failure(QStringLiteral("Choose a valid source folder."));
        listing = argument_folder_paths(field);
    } catch (const Failure& f) {
        // Said where the user looks after starting or dropping, without a box to dismiss.
        status->setText(core_text(f.text()));
        return;
    }
    if (start_scan(listing) && recording) pending_selection = QDir(listing.folder).filePath(*recording);
}

void App::select_pending_recording() {
    if (!pending_selection) return;
    const QString wanted = *std::exchange(pending_selection, std::nullopt);
    for (const auto& [key, r] : session_.rows()) {
        if (r.path != wanted) continue;
        // Asked for by name: a filter that hides it gives way.
        select_row(key);
        // Once the filter has shown or hidden the other rows, which moves this one.
        QTimer::singleShot(0, table, [view = table] { view->scrollTo(view->currentIndex()); });
        return;
    }
}

void App::dragEnterEvent(QDragEnterEvent* event) {
    const std::optional<QString> path = jobs_.busy() ? std::nullopt : droppable(event->mimeData());
    if (!path || !accept_drag(event)) {
        event->ignore();
        return;
    }
    const bool is_folder = QFileInfo(*path).isDir();
    drop_hint->setText(
        QStringLiteral("<div style=\"font-size:20px; font-weight:600; color:#443cb4;\">%1</div>"
                       "<div style=\"font-size:12px; color:#748098;\">%2</div>")
            .arg(is_folder ? Tr::tr("Drop to analyze this folder")
                           : Tr::tr("Drop to analyze its folder and select this recording"),
                 QDir::toNativeSeparators(*path).toHtmlEscaped()));
    drop_hint->setGeometry(centralWidget()->geometry().adjusted(14, 14, -14, -14));
    drop_hint->raise();
    drop_hint->show();
}

void App::dragMoveEvent(QDragMoveEvent* event) {
    if (drop_hint->isHidden() || !accept_drag(event)) event->ignore();
}

void App::dragLeaveEvent(QDragLeaveEvent* event) {
    drop_hint->hide();
    event->accept();
}

void App::dropEvent(QDropEvent* event) {
    drop_hint->hide();
    const std::optional<QString> path = jobs_.busy() ? std::nullopt : droppable(event->mimeData());
    if (!path || !accept_drag(event)) {
        event->ignore();
        return;
    }
    open_path(*path);
}

} // namespace pelmora
