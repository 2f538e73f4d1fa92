/*
 * Chooses the interface language and installs the Qt translators for it. interface_locale turns
 * the stored choice into a locale, and install_translations looks for that locale's .qm files in
 * the folders that translation_folders finds. Qt asks the translator installed last first, so
 * install_english_plurals has to run before install_translations for its forms to be the fallback.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace pelmora {

namespace {

bool install_from(QCoreApplication& application, const QLocale& locale, const QString& name,
                  const QStringList& folders) {
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&application);
        // The first folder with a match wins. Qt tries the locale's names from the most specific
        // down, such as pelmora_de_DE.qm and then pelmora_de.qm.
        if (translator->load(locale, name, QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}

} // namespace

void install_english_plurals() {
    // The application object must exist by now: it is the parent that deletes the translator.
    auto* plurals = new QTranslator(QCoreApplication::instance());
    if (plurals->load(QStringLiteral(":/pelmora/translations/pelmora_en.qm")))
        QCoreApplication::installTranslator(plurals);
    else
        delete plurals;
}

QStringList translation_folders() {
    const QDir exe(QCoreApplication::applicationDirPath());
    QStringList folders;
    for (const char* candidate :
         {"translations", "../Resources/translations", "../share/pelmora/translations"}) {
        const QString path = exe.absoluteFilePath(QString::fromLatin1(candidate));
        if (QFileInfo(path).isDir()) folders.append(QDir::cleanPath(path));
    }
    return folders;
}

QLocale interface_locale(const QString& choice) {
    if (choice == QLatin1String("en")) return QLocale(QLocale::English, QLocale::UnitedStates);
    if (choice == QLatin1String("de")) return QLocale(QLocale::German, QLocale::Germany);
    return QLocale::system();
}

QString install_translations(QCoreApplication& application, const QLocale& locale) {
    if (locale.language() == QLocale::English || locale.language() == QLocale::C) return QStringLiteral("en");
    // Qt's own only with ours: a window in English with French file dialogs would be
    // neither language. Their contexts differ, so the order of the two does not matter.
    if (!install_from(application, locale, QStringLiteral("pelmora"), translation_folders()))
        return QStringLiteral("en");
    // The result is ignored: without Qt's file the program's own translation stays installed and
    // its language is still returned.
    install_from(application, locale, QStringLiteral("qtbase"),
                 {QLibraryInfo::path(QLibraryInfo::TranslationsPath)});
    return QLocale::languageToCode(locale.language());
}

} // namespace pelmora
