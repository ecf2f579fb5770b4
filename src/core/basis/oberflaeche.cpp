/*
 * Aborts the program, naming the dialog, when a dialog method runs off the thread that built the
 * object.
 */
#include "basis/oberflaeche.h"

#include <cstdio>
#include <cstdlib>

namespace zivi {

void Oberflaeche::ui_faden_pruefen(const char* dialog) const {
  if (std::this_thread::get_id() == ui_faden_) return;
  std::fprintf(stderr, "Oberflaeche::%s called off the user-interface thread; post a closure that calls it\n",
               dialog);
  std::abort();
}

}  // namespace zivi
