// The colours of a figure's points by phase: each phase of the map's header
// coloured with its own Laue class's key for the chosen sample direction, or
// by phase alone (--phase-map). A map of one m-3m phase (or without phases)
// seen along z keeps the page's colours exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "angheader/ang_header.hpp"
#include "colour/laue_colour.hpp"
#include "figure/page_colour.hpp"
#include "orient/laue.hpp"
#include "orient/orient.hpp"

namespace tjmap {

enum class sample_axis { x, y, z };

// "x", "y", "z".
const char* sample_axis_name(sample_axis axis);

struct figure_phase {
  std::string label;  // "2 Titanium": the phase number and material name
  orient::laue_class cls = orient::laue_class::cubic_high;
  std::int32_t symmetry_code = 43;
  bool known = true;  // the header names a Laue class; otherwise cubic, with a note
  rgb8 swatch{};      // its colour on a phase map
};

// A point's slot: the index of its phase in the plan, or one of these.
inline constexpr std::uint8_t not_indexed_slot = 255;
// At most this many phases keep slots of their own; points of others go to the
// last slot, which is cubic.
inline constexpr std::size_t max_phase_slots = 200;

struct phase_plan {
  std::vector<figure_phase> phases;   // slot k is phases[k]; never empty
  std::vector<std::int32_t> numbers;  // the phase number of each slot
  bool by_column = false;             // the map has a phase column to tell them
  bool phase_map = false;             // colour by phase alone
  sample_axis axis = sample_axis::z;
  key_style style = key_style::page;
  // A map of one m-3m phase along z, no phase map, page style: the page's
  // colours, the page's key.
  bool page_colours() const;
  // The slot of a point with this phase index (from the phase column).
  std::uint8_t slot_of(float phase_index) const;
};

// The plan of a map with this header. Points whose phase index names no phase
// of the header (a multi-phase map's 0, say) get a slot "unknown phase", cubic.
phase_plan plan_phases(const ang_header& header, bool phase_map, sample_axis axis,
                       key_style style = key_style::page);

// The 8-bit colour of a point of slot `slot` with these angles (radians); false
// when it has no colour (a NaN). The page's colour where the plan keeps it.
bool phase_point_colour(const phase_plan& plan, std::uint8_t slot,
                        const orient::euler_triple& angles, rgb8& colour);

}  // namespace tjmap
