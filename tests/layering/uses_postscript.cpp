// Built against tjmap_mapin's include roots: postscript is above mapin, so this
// include must not be found.
#include "postscript/ps_map.hpp"

int layering_probe_forbidden() {
  return 0;
}
