#pragma once

#include <QByteArray>
#include <QCborValue>

namespace pelmora {

// Parses a JSON text (RFC 8259) as the release feed sends it: UTF-8 with or without a
// byte-order mark, UTF-16 or UTF-32 in either byte order, recognised from the first
// bytes. Any value may stand at the top level.
//
// The result is a CBOR value because that keeps what Qt's own JSON reader loses: a
// number written without fraction or exponent that fits 64 bits becomes an Integer,
// every other number a Double, so "1000", "1000.0" and "1e3" stay distinguishable.
// Duplicate object keys keep the last value. Nesting deeper than 256 levels is refused
// rather than parsed on the worker thread's stack.
//
// Fails with a sentence that starts "Update feed is not valid JSON".
QCborValue parse_json(const QByteArray& bytes);

} // namespace pelmora
