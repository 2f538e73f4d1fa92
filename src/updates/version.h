#pragma once

#include <QString>

#include <array>

namespace pelmora {

// The installed version of the program.
inline constexpr char VERSION[] = "1.4.1";

// A release version as its three numbers; tuples compare number by number from the
// left, so 1.10.0 is newer than 1.9.9.
using VersionTuple = std::array<int, 3>;

// The three numbers of a version "A.B.C", each group 1 to 4 decimal digits. Fails with
// "Invalid release version." for anything else.
VersionTuple version_tuple(const QString& text);

} // namespace pelmora
