#pragma once

#include <QCoreApplication>

// The translation context of every text this library shows: one context per library,
// so that a translator sees a library's texts together and a class can move between
// files without its texts losing their translations. Only this library's own sources
// include this header; each library has its own struct, so the contexts never mix.
namespace pelmora {
namespace gui {
struct Tr {
    Q_DECLARE_TR_FUNCTIONS(pelmora::Gui)
};
} // namespace gui
using gui::Tr;
} // namespace pelmora

namespace pelmora {

// A text of a table built before any translator is installed, marked there with
// QT_TRANSLATE_NOOP("pelmora::Gui", …): its translation at the moment it is shown.
inline QString translated(const QString& marked) {
    return QCoreApplication::translate("pelmora::Gui", marked.toUtf8().constData());
}

} // namespace pelmora
