#pragma once

// The main window's source field: a folder's path, typed or chosen, with the list of
// recent folders behind its chevron, Down and Alt+Down, and completion while typing. The
// list is read again from the settings whenever it is offered, so a folder forgotten
// meanwhile is not offered. GUI thread only.

#include <QLineEdit>
#include <QStringList>

#include <functional>

class QCompleter;

namespace pelmora {

class FolderField : public QLineEdit {
    Q_OBJECT
  public:
    // `recent` gives the recent folders as the settings now hold them, latest first.
    explicit FolderField(std::function<QStringList()> recent, QWidget* parent = nullptr);

    // Puts the recent folders into the field's list; the chevron shows only when there is one.
    void offer_recent();
    // Opens the whole list, whatever the field holds.
    void show_recent();

  signals:
    // A folder was chosen from the list.
    void recentChosen();

  private:
    std::function<QStringList()> recent_;
    QCompleter* completer_ = nullptr;
};

} // namespace pelmora
