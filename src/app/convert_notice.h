#pragma once

// The notice on the main window's source card that the folder holds recordings Pelmora
// reads only as 16-bit copies, with its "Make 16-bit copies…" button, and the question
// where the copies go. It remembers which folder it speaks of. GUI thread only.

#include <QFrame>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace pelmora {

class Button;

class ConvertNotice : public QFrame {
    Q_OBJECT
  public:
    explicit ConvertNotice(QWidget* parent = nullptr);

    // Speaks of `source` and what it holds to convert, by kind; hidden when it holds none.
    void show_kinds(const QString& source, const std::vector<std::pair<QString, int>>& kinds);
    // The folder the notice spoke of last, or nothing.
    const QString& source() const { return source_; }
    void set_enabled(bool enabled);

    // Where the copies go: the folder proposed beside the source, another chosen in a
    // dialog, or nothing (cancelled). Asked in a box over `parent`.
    static std::optional<QString> ask_folder(QWidget* parent, const QString& proposed);

  signals:
    void copiesRequested();

  private:
    QLabel* text_ = nullptr;
    Button* button_ = nullptr;
    QString source_;
};

} // namespace pelmora
