// Working copies from the main window: the notice on the source card that the folder
// holds recordings in other formats, and "Make 16-bit copies…", which converts them on
// the job channel and then analyses the copies.

#include "app/app.h"
#include "app/app_texts.h"
#include "app/tr.h"

#include "core/convert.h"
#include "gui/look/ui.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace pelmora {

namespace {

void set_notice(QWidget* notice, QLabel* text, const std::vector<std::pair<QString, int>>& kinds) {
    const QString words = shown_convertible_notice(kinds);
    text->setText(words);
    notice->setVisible(!words.isEmpty());
}

} // namespace

QWidget* App::build_convert_notice() {
    convert_notice = new QFrame;
    convert_notice->setObjectName(QStringLiteral("convertNotice"));
    convert_notice->setStyleSheet(QStringLiteral("#convertNotice{background:#fff5e3;border-radius:8px;}"));
    auto* row = new QHBoxLayout(convert_notice);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(12);
    convert_text = label(QString(), 12, QStringLiteral("#a25e0b"));
    convert_text->setObjectName(QStringLiteral("convertText"));
    convert_text->setWordWrap(true);
    row->addWidget(convert_text, 1);
    copies_button = new Button(Tr::tr("Make 16-bit copies…"), [this] { make_copies(); });
    copies_button->setObjectName(QStringLiteral("makeCopies"));
    row->addWidget(copies_button);
    convert_notice->hide();

    choose_copies_folder = [this](const QString& proposed) -> std::optional<QString> {
        QMessageBox box(QMessageBox::Question, Tr::tr("Make 16-bit copies"),
                        Tr::tr("Make 16-bit PCM WAV copies of this folder’s recordings in the new "
                               "folder “%1”? The originals are only read.")
                            .arg(QDir::toNativeSeparators(proposed)),
                        QMessageBox::Cancel, this);
        QPushButton* make = box.addButton(Tr::tr("Make copies"), QMessageBox::AcceptRole);
        QPushButton* other = box.addButton(Tr::tr("Choose folder…"), QMessageBox::ActionRole);
        box.setDefaultButton(make);
        box.exec();
        if (box.clickedButton() == make) return proposed;
        if (box.clickedButton() != other) return std::nullopt;
        const QString chosen = QFileDialog::getExistingDirectory(
            this, Tr::tr("Choose a folder for the 16-bit copies"), QFileInfo(proposed).absolutePath());
        if (chosen.isEmpty()) return std::nullopt;
        return chosen;
    };
    return convert_notice;
}

// A folder without WAV files: nothing was refused, so no header is read.
void App::show_convert_notice(const QString& where, const QStringList& refused) {
    convert_source = where;
    set_notice(convert_notice, convert_text, convertible_kinds(where, refused));
}

void App::show_convert_notice_for_run() {
    const std::optional<QString> source = jobs_.source();
    if (!source) return;
    // Rows that failed may be WAV files of other depths or encodings; one damaged 16-bit
    // file is no reason to convert, so their headers decide. A folder may hold tens of
    // thousands of them: the run's worker read them before it ended (ReviewJobs::convertible).
    convert_source = *source;
    set_notice(convert_notice, convert_text, jobs_.convertible());
}

void App::make_copies() {
    if (jobs_.busy() || convert_source.isEmpty()) return;
    const QDir source(convert_source);
    const QString proposed =
        QFileInfo(source.absolutePath()).dir().filePath(source.dirName() + QStringLiteral(" (16-bit)"));
    const std::optional<QString> dest = choose_copies_folder(proposed);
    if (!dest) return;
    jobs_.make_copies(convert_source, *dest);
}

} // namespace pelmora
