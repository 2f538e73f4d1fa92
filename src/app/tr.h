#pragma once

#include <QCoreApplication>

// The translation context of every text this library shows: one context per library,
// so that a translator sees a library's texts together and a class can move between
// files without its texts losing their translations. Only this library's own sources
// include this header; each library has its own struct, so the contexts never mix.
namespace pelmora {
namespace app {
struct Tr {
    Q_DECLARE_TR_FUNCTIONS(pelmora::App)
};
} // namespace app
using app::Tr;
} // namespace pelmora
