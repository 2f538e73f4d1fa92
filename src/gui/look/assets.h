#pragma once

#include <QString>

namespace pelmora {

// The folder of images shipped with the program: "assets" beside the executable, inside
// the bundle's resources on macOS, or in the shared data folder of an installed build.
QString assets_folder();

// Path of one image in that folder (which may not exist).
QString asset_path(const QString& name);

} // namespace pelmora
