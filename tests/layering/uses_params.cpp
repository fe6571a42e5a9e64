// Built against tjmap_mapin's include roots: params is a dependency of mapin.
#include "params/run_params.hpp"

int layering_probe_allowed() {
  return static_cast<int>(tjmap::input_fields.size());
}
