#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace pelmora {

// The folders searched for the program's .qm files, in order: "translations" beside the
// executable (the build tree), then the installed ../share/pelmora/translations.
QStringList translation_folders();

// The locale whose language the window speaks for a stored choice ("system", "en",
// "de"): the desktop's own for "system" and for anything not understood.
QLocale interface_locale(const QString& choice);

// Installs, for the life of `application`, the program's translation for the language
// of `locale` when one is shipped, and with it Qt's own (the file dialog, the message
// box buttons) when qt6-translations-l10n provides them. English is the source
// language: nothing is loaded for it but the English plural forms. Returns the
// language installed ("en" when none was found).
QString install_translations(QCoreApplication& application, const QLocale& locale);

// Installs the English plural forms ("1 error", "3 errors"), compiled into the program:
// English is the source language, but a count still needs its plural form. Run at the
// making of every application object (the window's tests included) and searched last.
void install_english_plurals();

} // namespace pelmora
