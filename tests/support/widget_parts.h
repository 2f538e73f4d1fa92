#pragma once

// Widgets keep their parts private; tests find them by the object names the widgets give
// them, and fail loudly when a name is missing rather than crash on a null pointer.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace pelmora::test {

template <typename T> T* part(const QObject* owner, const char* name) {
    T* found = owner->findChild<T*>(QString::fromLatin1(name));
    if (!found) qFatal("no part named \"%s\" of the expected type", name);
    return found;
}

// The only child of type T (the panel's one waveform, say).
template <typename T> T* only(const QObject* owner) {
    const auto all = owner->findChildren<T*>();
    if (all.size() != 1)
        qFatal("expected exactly one %s, found %d", T::staticMetaObject.className(), int(all.size()));
    return all.first();
}

} // namespace pelmora::test
