/*
 * Chooses the 8-bit colour of a map point from its phase and its angles. plan_phases turns the
 * header into a list of slots, slot_of finds a point's slot from its phase-column value, and
 * phase_point_colour makes a colour from slot and angles. The plan carries the state between them:
 * phases and numbers grow together, so one index serves both, and with a phase column the last
 * slot takes points of unlisted phases.
 */
#include "figure/phase_colours.hpp"

#include <cmath>

#include "colour/laue_colour.hpp"

namespace tjmap {

namespace {

// Phase-map colours, the first ones told apart also by most colour-blind
// readers; they repeat after the sixteenth phase.
constexpr rgb8 phase_palette[] = {
    {0, 114, 178},  {230, 159, 0},   {0, 158, 115},  {204, 121, 167},
    {86, 180, 233}, {213, 94, 0},    {240, 228, 66}, {120, 120, 120},
    {130, 60, 160}, {160, 200, 60},  {150, 90, 40},  {255, 170, 170},
    {30, 40, 130},  {150, 220, 220}, {90, 120, 20},  {220, 40, 90},
};

// The negated test sends a NaN to 0 as well as negatives. Clamping comes before rounding, so the
// cast fits; 0.5 becomes 127.5 and rounds to 128.
std::uint8_t to_byte(float value) {
  if (!(value > 0)) return 0;
  if (value >= 1) return 255;
  return static_cast<std::uint8_t>(std::lround(value * 255.0f));
}

}  // namespace

const char* sample_axis_name(sample_axis axis) {
  switch (axis) {
    case sample_axis::x:
      return "x";
    case sample_axis::y:
      return "y";
    case sample_axis::z:
      break;
  }
  return "z";
}

bool phase_plan::page_colours() const {
  return !phase_map && axis == sample_axis::z && style == key_style::page && phases.size() == 1 &&
         phases.front().cls == orient::laue_class::cubic_high;
}

std::uint8_t phase_plan::slot_of(float phase_index) const {
  if (!by_column) return 0;
  // Slots follow the header's phases, then the slot of unknown phases; the
  // index is the phase's number.
  const auto last = static_cast<std::uint8_t>(phases.size() - 1);
  if (!(phase_index >= 0) || phase_index > 2147483647.0f) return last;
  const auto index = static_cast<std::int32_t>(phase_index);
  // Stops before the last slot, the one for unknown phases. With numbers {1, 2, -1}, index 2 gives
  // slot 1 and index 0 falls through to slot 2.
  for (std::size_t k = 0; k + 1 < phases.size(); ++k) {
    if (numbers[k] == index) return static_cast<std::uint8_t>(k);
  }
  return last;
}

phase_plan plan_phases(const ang_header& header, bool phase_map, sample_axis axis,
                       key_style style) {
  phase_plan plan;
  plan.phase_map = phase_map;
  plan.axis = axis;
  plan.style = style;
  for (const ang_phase& p : header.phases) {
    // Leaves room for the unknown slot: 199 phases plus that one make 200, well below
    // not_indexed_slot.
    if (plan.phases.size() + 1 >= max_phase_slots) break;
    figure_phase f;
    f.label = std::to_string(p.number);
    if (!p.material_name.empty()) f.label += " " + p.material_name;
    f.symmetry_code = p.symmetry_code;
    f.known = p.has_symmetry && orient::laue_class_of_code(p.symmetry_code, f.cls);
    // Class and code are reset together, because phase_point_colour looks up the setting by code
    // and the key by class.
    if (!f.known) {
      f.cls = orient::laue_class::cubic_high;
      f.symmetry_code = 43;
    }
    f.swatch = phase_palette[plan.phases.size() % std::size(phase_palette)];
    plan.phases.push_back(f);
    plan.numbers.push_back(p.number);
  }
  // Decided before the unknown slot is added: a single phase needs no column, and slot_of then
  // returns 0 for every point.
  plan.by_column = header.phase_column >= 0 && plan.phases.size() > 1;
  if (plan.phases.empty()) {
    // No phase in the header: one cubic phase, as the page has it.
    figure_phase f;
    f.label = "";
    f.swatch = phase_palette[0];
    plan.phases.push_back(f);
    plan.numbers.push_back(0);
  } else if (plan.by_column) {
    figure_phase unknown;
    unknown.label = "no phase of the header";
    unknown.known = false;
    unknown.swatch = {200, 200, 200};
    plan.phases.push_back(unknown);
    plan.numbers.push_back(-1);
  }
  return plan;
}

bool phase_point_colour(const phase_plan& plan, std::uint8_t slot,
                        const orient::euler_triple& angles, rgb8& colour) {
  const figure_phase& phase = plan.phases[slot < plan.phases.size() ? slot : 0];
  if (plan.phase_map) {
    colour = phase.swatch;
    return true;
  }
  // Tests this phase rather than the whole plan, so a cubic phase of a multi-phase map also gets
  // the page's colours here.
  if (phase.cls == orient::laue_class::cubic_high && plan.axis == sample_axis::z &&
      plan.style == key_style::page) {
    return page_colour(angles, colour);
  }
  orient::orientation_matrix g{};
  orient::etog(angles, g);
  // A setting other than the class's table (monoclinic b and a, -3m1): into it.
  const orient::laue_setting* setting = orient::laue_setting_of_code(phase.symmetry_code);
  if (setting != nullptr && setting->turned) {
    orient::orientation_matrix turned{};
    orient::mtom(setting->to_table, g, turned);
    g = turned;
  }
  orient::vector3 direction{{0, 0, 0}};
  direction(plan.axis == sample_axis::x ? 1 : plan.axis == sample_axis::y ? 2 : 3) = 1;
  rgb_colour c{};
  laue_ipf_colour(phase.cls, g, direction, c, plan.style);
  // Must come before to_byte, which would turn a NaN into 0 and hide it.
  if (!std::isfinite(c.red) || !std::isfinite(c.green) || !std::isfinite(c.blue)) return false;
  colour = {to_byte(c.red), to_byte(c.green), to_byte(c.blue)};
  return true;
}

}  // namespace tjmap
