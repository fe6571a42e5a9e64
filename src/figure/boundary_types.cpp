/*
 * Turns a grid of grain numbers into boundary lines that carry a kind. The grid is scanned for
 * edges between unlike grains, a classifier names the kind of each grain pair and remembers it,
 * and neighbouring edges of equal kind join into one line. A separate table maps a kind to its
 * colour, width and legend text.
 */
#include "figure/boundary_types.hpp"

#include <unordered_map>
#include <utility>

#include "misorientation/misorientation.hpp"

namespace tjmap {

namespace {

constexpr double low_angle_limit = 15;  // degrees

// Classifies grain pairs, each pair once.
class pair_kinds {
 public:
  pair_kinds(const std::vector<figure_grain>& grains, const phase_plan& plan)
      : grains_(grains), plan_(plan), csl_(cubic_csl_table(27)) {
    for (const figure_phase& p : plan.phases) {
      // Phases without a c/a ratio still get an empty list, which keeps twins_ indexed by phase
      // slot.
      twins_.push_back(p.c_over_a > 0 ? hexagonal_twins(p.c_over_a)
                                      : std::vector<special_misorientation>{});
    }
  }

  std::uint8_t kind(std::uint32_t a, std::uint32_t b) {
    // Ordering the pair makes (7, 3) and (3, 7) share one cache entry, keyed by 3 in the high half
    // and 7 in the low.
    if (a > b) std::swap(a, b);
    const std::uint64_t key = (static_cast<std::uint64_t>(a) << 32) | b;
    const auto found = known_.find(key);
    if (found != known_.end()) return found->second;
    const std::uint8_t k = classify(a, b);
    known_.emplace(key, k);
    return k;
  }

 private:
  std::uint8_t classify(std::uint32_t a, std::uint32_t b) const {
    // Grain numbers start at 1; a number or phase slot that is out of range falls back to high
    // angle.
    if (a == 0 || b == 0 || a > grains_.size() || b > grains_.size()) return kind_high_angle;
    const figure_grain& ga = grains_[a - 1];
    const figure_grain& gb = grains_[b - 1];
    if (ga.slot >= plan_.phases.size() || gb.slot >= plan_.phases.size()) return kind_high_angle;
    // Tested before any orientation work, because the code below uses one Laue class and one twin
    // list for both grains.
    if (ga.slot != gb.slot) return kind_phase;
    const figure_phase& phase = plan_.phases[ga.slot];
    orient::quaternion qa{}, qb{};
    orient::etoq(ga.angles, qa);
    orient::etoq(gb.angles, qb);
    const misorientation m = disorientation_of(phase.cls, to_double(qa), phase.cls, to_double(qb));
    if (m.angle < low_angle_limit) return kind_low_angle;
    if (phase.cls == orient::laue_class::cubic_high) {
      if (const special_misorientation* e = nearest_csl(m, csl_, sigma_criterion{}, 27)) {
        if (e->sigma == 3) return kind_sigma3;
        if (e->sigma == 9) return kind_sigma9;
        if (e->sigma == 27) return kind_sigma27;
      }
      // Any other sigma value ends here too, so a cubic_high pair does not reach the twin test.
      return kind_high_angle;
    }
    const auto& twins = twins_[ga.slot];
    if (const special_misorientation* t = nearest_twin(m, twins, 5)) {
      // The position in the twin list is the offset from kind_tension_1012 (entry 1 gives
      // kind_tension_1121), so the list and the enumerators must keep the same order.
      const std::size_t at = static_cast<std::size_t>(t - twins.data());
      return static_cast<std::uint8_t>(kind_tension_1012 + at);
    }
    return kind_high_angle;
  }

  // Held by reference: the grains and the plan must outlive this object.
  const std::vector<figure_grain>& grains_;
  const phase_plan& plan_;
  std::vector<special_misorientation> csl_;
  std::vector<std::vector<special_misorientation>> twins_;
  std::unordered_map<std::uint64_t, std::uint8_t> known_;
};

}  // namespace

const boundary_look& look_of(boundary_kind kind) {
  // Rows are indexed by kind and must follow the enum's order. The sigma labels are split literals
  // because a digit straight after \xA3 would be read as part of the hex escape.
  static const boundary_look looks[boundary_kind_count] = {
      {0, 0, 0, 0.5, "boundary"},
      {0.6, 0.6, 0.6, 0.3, "low angle (< 15\xC2\xB0)"},
      {0, 0, 0, 0.5, "high angle"},
      {0.9, 0.1, 0.1, 0.7,
       "\xCE\xA3"
       "3"},
      {0.1, 0.3, 0.95, 0.7,
       "\xCE\xA3"
       "9"},
      {0.1, 0.7, 0.2, 0.7,
       "\xCE\xA3"
       "27"},
      {0.85, 0.2, 0.85, 0.7, "{10-12} twin"},
      {1.0, 0.55, 0.0, 0.7, "{11-21} twin"},
      {0.0, 0.75, 0.8, 0.7, "{11-22} twin"},
      {0.5, 0.25, 0.0, 0.7, "{10-11} twin"},
      {0.95, 0.8, 0.1, 0.5, "phase boundary"},
  };
  return looks[kind < boundary_kind_count ? kind : 0];
}

std::vector<boundary_line> typed_boundaries(const std::vector<std::uint32_t>& grains, int width,
                                            int height,
                                            const std::vector<figure_grain>& orientations,
                                            const phase_plan& plan) {
  std::vector<boundary_line> lines;
  if (width <= 0 || height <= 0 ||
      grains.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return lines;
  }
  pair_kinds kinds(orientations, plan);
  const auto at = [&](int x, int y) {
    return grains[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  };
  // The kind of the edge between two pixels, 0 for none.
  const auto edge_kind = [&](std::uint32_t a, std::uint32_t b) -> std::uint8_t {
    if (a == 0 || b == 0 || a == b) return 0;
    return kinds.kind(a, b);
  };
  // Vertical runs, the edge left of column x; then horizontal runs, above row y.
  for (int x = 1; x < width; ++x) {
    int start = -1;
    std::uint8_t run = 0;
    // The extra step at y == height yields kind 0, which closes a run that reaches the border.
    for (int y = 0; y <= height; ++y) {
      const std::uint8_t k = y < height ? edge_kind(at(x - 1, y), at(x, y)) : 0;
      if (k != run && start >= 0) {
        lines.push_back({static_cast<float>(x), static_cast<float>(start), static_cast<float>(x),
                         static_cast<float>(y), run});
        start = -1;
      }
      if (k != 0 && start < 0) start = y;
      run = k;
    }
  }
  // The same scan with the axes exchanged; these lines follow all the vertical ones in the result.
  for (int y = 1; y < height; ++y) {
    int start = -1;
    std::uint8_t run = 0;
    for (int x = 0; x <= width; ++x) {
      const std::uint8_t k = x < width ? edge_kind(at(x, y - 1), at(x, y)) : 0;
      if (k != run && start >= 0) {
        lines.push_back({static_cast<float>(start), static_cast<float>(y), static_cast<float>(x),
                         static_cast<float>(y), run});
        start = -1;
      }
      if (k != 0 && start < 0) start = x;
      run = k;
    }
  }
  return lines;
}

}  // namespace tjmap
