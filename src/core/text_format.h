#pragma once

#include <QString>

namespace pelmora {

// Whole number with a comma every three digits, whatever the locale ("12,345").
QString grouped(qint64 n);

// Real number with exactly `decimals` decimals, '.' as separator whatever the locale.
// Rounds the exact binary value, as printf does.
QString fixed(double x, int decimals);

// Shortest text that reads back to the same double (JSON has no NaN or infinity;
// those print as null).
QString shortest_real(double x);

// A sentence without its closing full stop, to be carried inside another sentence
// ("… could not be saved: Operation not permitted."): system texts come with one or
// without, and the sentence around them ends once.
QString as_clause(const QString& sentence);

} // namespace pelmora
