/*
 * Shows a strip naming the recordings to convert, with a button that asks for copies, and puts the
 * question where those copies go. The button only emits copiesRequested, which carries no folder;
 * source() tells which one is meant. No conversion happens here, and ask_folder is static, so it
 * needs no notice to exist.
 */
#include "app/convert_notice.h"

#include "app/app_texts.h"
#include "app/tr.h"
#include "gui/look/ui.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace pelmora {

ConvertNotice::ConvertNotice(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("convertNotice"));
    setStyleSheet(QStringLiteral("#convertNotice{background:#fff5e3;border-radius:8px;}"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(12);
    text_ = label(QString(), 12, QStringLiteral("#a25e0b"));
    text_->setObjectName(QStringLiteral("convertText"));
    text_->setWordWrap(true);
    // Adding to the frame's layout makes the frame the widget's parent, which then deletes it.
    row->addWidget(text_, 1);
    button_ = new Button(Tr::tr("Make 16-bit copies…"), [this] { emit copiesRequested(); });
    button_->setObjectName(QStringLiteral("makeCopies"));
    row->addWidget(button_);
    hide();
}

void ConvertNotice::show_kinds(const QString& source, const std::vector<std::pair<QString, int>>& kinds) {
    // Kept even when there is nothing to convert, so source() can name a folder while the notice
    // is hidden.
    source_ = source;
    const QString words = shown_convertible_notice(kinds);
    text_->setText(words);
    setVisible(!words.isEmpty());
}

void ConvertNotice::set_enabled(bool enabled) {
    button_->setEnabled(enabled);
}

std::optional<QString> ConvertNotice::ask_folder(QWidget* parent, const QString& proposed) {
    QMessageBox box(QMessageBox::Question, Tr::tr("Make 16-bit copies"),
                    Tr::tr("Make 16-bit PCM WAV copies of this folder’s recordings in the new "
                           "folder “%1”? The originals are only read.")
                        .arg(QDir::toNativeSeparators(proposed)),
                    QMessageBox::Cancel, parent);
    QPushButton* make = box.addButton(Tr::tr("Make copies"), QMessageBox::AcceptRole);
    QPushButton* other = box.addButton(Tr::tr("Choose folder…"), QMessageBox::ActionRole);
    box.setDefaultButton(make);
    box.exec();
    // Returns the path as it was passed in; native separators are for display only.
    if (box.clickedButton() == make) return proposed;
    if (box.clickedButton() != other) return std::nullopt;
    // Starts in the folder that contains the proposed one. Cancelling here ends the whole question
    // with nothing, without going back to the first box.
    const QString chosen = QFileDialog::getExistingDirectory(
        parent, Tr::tr("Choose a folder for the 16-bit copies"), QFileInfo(proposed).absolutePath());
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

} // namespace pelmora
