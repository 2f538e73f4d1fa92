// Opening a folder the ways a desktop offers: a path on the command line, a folder or
// recording dropped on the window, and the folder field's list of recent folders.

#include "app/app.h"

#include "app/tr.h"
#include "core/core_text.h"
#include "core/folder_listing.h"
#include "core/types.h"
#include "gui/look/ui.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QStringListModel>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <functional>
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

// The small chevron at the end of the folder field that opens the recent list.
QIcon chevron_icon() {
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(QString::fromLatin1(MUTED)), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(4.5, 6.5), QPointF(8.0, 10.0), QPointF(11.5, 6.5)}));
    return QIcon(pixmap);
}

const char RECENT_ACTION[] = "recentFolders";

// Puts `folders` into the field's list, written as the field writes paths; the chevron
// shows only when there is a list.
void offer(QCompleter* completer, const QStringList& folders) {
    QStringList shown;
    for (const QString& f : folders)
        shown.append(QDir::toNativeSeparators(f));
    static_cast<QStringListModel*>(completer->model())->setStringList(shown);
    if (auto* action = completer->widget()->findChild<QAction*>(QString::fromLatin1(RECENT_ACTION)))
        action->setVisible(!folders.isEmpty());
}

// Down or Alt+Down in the folder field opens the whole list, as on a combo box; taking
// focus reads the list again, so a folder removed meanwhile is not offered while typing.
class FolderFieldKeys : public QObject {
  public:
    FolderFieldKeys(QObject* parent, std::function<void()> focused, std::function<void()> down)
        : QObject(parent), focused(std::move(focused)), down(std::move(down)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) focused();
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const auto mods = key->modifiers() & ~Qt::KeypadModifier;
            if (key->key() == Qt::Key_Down && (mods == Qt::NoModifier || mods == Qt::AltModifier)) {
                down();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> focused;
    std::function<void()> down;
};

// The popup lists whole paths in the look of the table's rows; the window's sheet makes
// list views transparent, which a popup of its own must not be. No padding around the
// items: the completer sizes its popup for the rows and a frame of one pixel only, and
// anything more brings a scroll bar for a list that fits.
const char RECENT_POPUP_STYLE[] =
    "QListView { background: white; border: 1px solid #dfe4ee; outline: none; }"
    "QListView::item { padding: 8px 10px; border-radius: 7px; color: #182337; }"
    "QListView::item:selected, QListView::item:hover { background: #eeedfd; color: #443cb4; }";

const char DROP_HINT_STYLE[] = "QLabel#dropHint { background: rgba(244, 246, 251, 242); border: 2px dashed "
                               "#635bdf; border-radius: 18px; padding: 24px; }";

} // namespace

void App::build_opening() {
    setAcceptDrops(true);
    // A drop over the folder field opens the folder as anywhere else on the window,
    // instead of typing its address into the field.
    folder->setAcceptDrops(false);

    recent = new QCompleter(folder);
    recent->setObjectName(QStringLiteral("recentFolders"));
    recent->setModel(new QStringListModel(recent));
    recent->setCaseSensitivity(Qt::CaseInsensitive);
    recent->setFilterMode(Qt::MatchContains);
    recent->setMaxVisibleItems(MAX_RECENT_FOLDERS);
    recent->popup()->setStyleSheet(QString::fromLatin1(RECENT_POPUP_STYLE));
    folder->setCompleter(recent);
    QAction* list = folder->addAction(chevron_icon(), QLineEdit::TrailingPosition);
    list->setObjectName(QString::fromLatin1(RECENT_ACTION));
    list->setToolTip(Tr::tr("Recent folders"));
    connect(list, &QAction::triggered, this, &App::show_recent_folders);
    connect(recent, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString&) {
        status->setText(Tr::tr("Folder selected. Analyze sentences or scan volume."));
    });
    folder->installEventFilter(new FolderFieldKeys(
        folder, [this] { offer(recent, preferences->recent_folders()); }, [this] { show_recent_folders(); }));

    // The folder analysed last is where the user most likely goes on; it waits to be asked.
    const QStringList folders = preferences->recent_folders();
    offer(recent, folders);
    if (!folders.isEmpty()) {
        folder->setText(QDir::toNativeSeparators(folders.front()));
        status->setText(Tr::tr("Most recent folder selected. Analyze sentences or scan volume; Browse "
                               "folder to choose another location."));
    }

    drop_hint = new QLabel(this);
    drop_hint->setObjectName(QStringLiteral("dropHint"));
    drop_hint->setObjectName(QStringLiteral("dropHint"));
    drop_hint->setAlignment(Qt::AlignCenter);
    drop_hint->setWordWrap(true);
    drop_hint->setTextFormat(Qt::RichText);
    drop_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    drop_hint->setStyleSheet(QString::fromLatin1(DROP_HINT_STYLE));
    drop_hint->hide();
}

void App::show_recent_folders() {
    offer(recent, preferences->recent_folders());
    if (recent->model()->rowCount() == 0) return;
    recent->setCompletionPrefix(QString());
    recent->complete();
}

void App::remember_folder(const QString& folder_path) {
    preferences->add_recent_folder(folder_path);
    offer(recent, preferences->recent_folders());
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
    start_scan(listing);
    if (recording) pending_selection = QDir(listing.folder).filePath(*recording);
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
