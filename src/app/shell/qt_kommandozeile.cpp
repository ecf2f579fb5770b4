/*
 * Builds Qt's one-entry argv from argv0, or from a fixed name when argv0 is null or empty.
 */
#include "shell/qt_kommandozeile.h"

namespace zivi::app {

QtKommandozeile::QtKommandozeile(const char* argv0) : name_(argv0 && *argv0 ? argv0 : "ZivivIrirezud") {
  argv_[0] = name_.data();
}

}  // namespace zivi::app
