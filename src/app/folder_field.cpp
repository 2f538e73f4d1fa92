#include "app/folder_field.h"

#include "app/tr.h"
#include "gui/look/ui.h"
#include "gui/settings/preferences.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QDir>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QStringListModel>

#include <utility>

namespace pelmora {

namespace {

// The small chevron at the end of the field that opens the recent list.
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

// Down or Alt+Down opens the whole list, as on a combo box; taking focus reads the list
// again, so a folder removed meanwhile is not offered while typing.
class FolderFieldKeys : public QObject {
  public:
    explicit FolderFieldKeys(FolderField* field) : QObject(field), field_(field) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) field_->offer_recent();
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const auto mods = key->modifiers() & ~Qt::KeypadModifier;
            if (key->key() == Qt::Key_Down && (mods == Qt::NoModifier || mods == Qt::AltModifier)) {
                field_->show_recent();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    FolderField* const field_;
};

// The popup lists whole paths in the look of the table's rows; the window's sheet makes
// list views transparent, which a popup of its own must not be. No padding around the
// items: the completer sizes its popup for the rows and a frame of one pixel only, and
// anything more brings a scroll bar for a list that fits.
const char RECENT_POPUP_STYLE[] =
    "QListView { background: white; border: 1px solid #dfe4ee; outline: none; }"
    "QListView::item { padding: 8px 10px; border-radius: 7px; color: #182337; }"
    "QListView::item:selected, QListView::item:hover { background: #eeedfd; color: #443cb4; }";

} // namespace

FolderField::FolderField(std::function<QStringList()> recent, QWidget* parent)
    : QLineEdit(parent), recent_(std::move(recent)) {
    // A drop over the field opens the folder as anywhere else on the window, instead of
    // typing its address into the field.
    setAcceptDrops(false);

    completer_ = new QCompleter(this);
    completer_->setObjectName(QStringLiteral("recentFolders"));
    completer_->setModel(new QStringListModel(completer_));
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setFilterMode(Qt::MatchContains);
    completer_->setMaxVisibleItems(MAX_RECENT_FOLDERS);
    completer_->popup()->setStyleSheet(QString::fromLatin1(RECENT_POPUP_STYLE));
    setCompleter(completer_);
    QAction* list = addAction(chevron_icon(), QLineEdit::TrailingPosition);
    list->setObjectName(QString::fromLatin1(RECENT_ACTION));
    list->setToolTip(Tr::tr("Recent folders"));
    connect(list, &QAction::triggered, this, &FolderField::show_recent);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString&) { emit recentChosen(); });
    installEventFilter(new FolderFieldKeys(this));
}

void FolderField::offer_recent() {
    const QStringList folders = recent_();
    QStringList shown;
    for (const QString& f : folders)
        shown.append(QDir::toNativeSeparators(f));
    static_cast<QStringListModel*>(completer_->model())->setStringList(shown);
    if (auto* action = findChild<QAction*>(QString::fromLatin1(RECENT_ACTION)))
        action->setVisible(!folders.isEmpty());
}

void FolderField::show_recent() {
    offer_recent();
    if (completer_->model()->rowCount() == 0) return;
    completer_->setCompletionPrefix(QString());
    completer_->complete();
}

} // namespace pelmora
