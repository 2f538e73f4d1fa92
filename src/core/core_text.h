#pragma once

#include <QCoreApplication>
#include <QString>

namespace pelmora {

// The sentences core raises (failures, review reasons) are marked with
// QT_TRANSLATE_NOOP in the context "pelmora::Core" and carried in English, so that the
// batch command's JSON, the export report and the saved review never change with the
// user's language. A window shows one through this: its translation when the installed
// translator has one, else the English text unchanged.
inline QString core_text(const QString& sentence) {
    return QCoreApplication::translate("pelmora::Core", sentence.toUtf8().constData());
}

inline QStringList core_texts(QStringList sentences) {
    for (QString& s : sentences)
        s = core_text(s);
    return sentences;
}

} // namespace pelmora
