/*
 * Builds 3-D grains and triple lines from sections handed over one at a time. A call to
 * add_section uses the links that the previous call left in incoming_grains_ and incoming_lines_,
 * then replaces them with those for the following section, so the calls must come in series order.
 * Ids are 1-based positions in the vectors, with 0 meaning none. When a spacing is set, matched
 * junctions also feed the plane distributions and the list of energy junctions that energies()
 * fits at the end.
 */
#include "junctions/series_3d.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "junctions/section_files.hpp"

namespace tjmap::junctions {

const char* line_end_name(line_end e) {
  switch (e) {
    case line_end::last_section:
      return "last_section";
    case line_end::edge:
      return "edge";
    case line_end::quadruple:
      return "quadruple";
    case line_end::unmatched:
      return "unmatched";
  }
  return "?";
}

namespace {

// The boundary table's row of a grain pair (it is ordered by grain_1, grain_2),
// nullptr for none.
const boundary_record* boundary_of(const std::vector<boundary_record>& boundaries, std::int32_t a,
                                   std::int32_t b) {
  // The table holds a pair with its lower grain number first, so the arguments are put in that
  // order and callers may pass the two grains either way round. The binary search relies on the
  // table being sorted by the same pair.
  const std::int32_t g1 = std::min(a, b), g2 = std::max(a, b);
  const auto at = std::lower_bound(boundaries.begin(), boundaries.end(), std::pair{g1, g2},
                                   [](const boundary_record& r, const std::pair<int, int>& key) {
                                     return std::pair{r.grain_1, r.grain_2} < key;
                                   });
  return at != boundaries.end() && at->grain_1 == g1 && at->grain_2 == g2 ? &*at : nullptr;
}

}  // namespace

std::vector<plane_record> boundary_planes(const section& s, const section_match& match,
                                          const std::vector<boundary_record>& boundaries) {
  const auto row_of = [&](std::int32_t a, std::int32_t b) { return boundary_of(boundaries, a, b); };
  std::vector<plane_record> planes;
  for (std::size_t t = 0; t < s.junctions.size() && t < match.lines.size(); ++t) {
    const junction_line& line = match.lines[t];
    const junction_record& j = s.junctions[t];
    // Only junctions whose arms and angles are sound: those the segment file draws.
    if (!line.valid || !drawn_junction(j)) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      const arm_record& arm = j.arms[k];
      const auto normal = boundary_plane_normal(line.direction, static_cast<double>(arm.direction));
      // An arm that gives no plane is left out by itself; the junction's other arms still get
      // their rows.
      if (!normal) continue;
      const grain_record& a = s.grains[static_cast<std::size_t>(j.grains[k] - 1)];
      // Arm k separates grains k and k + 1 around the junction, wrapping at the end: the third arm
      // (k = 2) lies between grains[2] and grains[0].
      const grain_record& b = s.grains[static_cast<std::size_t>(j.grains[(k + 1) % 3] - 1)];
      plane_record p;
      p.junction = j.id;
      p.arm = static_cast<std::int32_t>(k + 1);
      p.grain_1 = a.id;
      p.grain_2 = b.id;
      p.phase_1 = a.phase;
      p.phase_2 = b.phase;
      p.disorientation = arm.disorientation;
      p.normal = *normal;
      p.normal_1 = in_crystal_frame(a.orientation, *normal);
      // The normal points from grain a into grain b, so it is reversed for b: both crystal-frame
      // normals then point out of their own grain.
      p.normal_2 = in_crystal_frame(b.orientation, {-(*normal)[0], -(*normal)[1], -(*normal)[2]});
      p.weight = static_cast<double>(arm.length);
      if (const boundary_record* row = row_of(a.id, b.id)) {
        p.boundary = row->id;
        p.sigma = row->sigma;
        p.axis = {row->m.axis[0], row->m.axis[1], row->m.axis[2]};
      }
      planes.push_back(p);
    }
  }
  return planes;
}

// Normalises the weighted quaternion sum, then turns it from the class frame back into the frame
// of the map's angles. The sum itself stays in the class frame, where add_section can add to it
// further.
orient::euler_triple grain3d_record::mean() const {
  const quat_d& s = orientation_sum;
  const double n = std::sqrt(s.w * s.w + s.x * s.x + s.y * s.y + s.z * s.z);
  // A zero sum has no direction, and the negated test also catches NaN; the first grain's angles
  // stand in for the mean.
  if (!(n > 0)) return reference_angles;
  const orient::quaternion mean_class{static_cast<float>(s.w / n), static_cast<float>(s.x / n),
                                      static_cast<float>(s.y / n), static_cast<float>(s.z / n)};
  // The class frame of a phase differs from its angles' frame by the setting's
  // turn, the same for every grain of the phase: the first grain's two forms
  // give it, q_angles = q_reference_angles · q_reference* · q_class.
  orient::quaternion plain{};
  orient::etoq(reference_angles, plain);
  // The conjugate is the inverse of a unit quaternion, so plain times this leaves just the turn
  // between the two frames. The order of the two products below matters, since quaternion products
  // do not commute.
  const orient::quaternion inverse{reference.w, -reference.x, -reference.y, -reference.z};
  orient::quaternion turn{}, angles{};
  orient::qmul(plain, inverse, turn);
  orient::qmul(turn, mean_class, angles);
  double phi1 = 0, PHI = 0, phi2 = 0;
  quat_to_euler({static_cast<double>(angles.w), static_cast<double>(angles.x),
                 static_cast<double>(angles.y), static_cast<double>(angles.z)},
                phi1, PHI, phi2);
  return {static_cast<float>(phi1), static_cast<float>(PHI), static_cast<float>(phi2)};
}

// Follows the chain of joined grains to the one still standing. A merge points to a lower id, so
// the walk ends: with 9 joined to 5 and 5 to 2, root(9) is 2.
std::int32_t series_3d::root(std::int32_t id) const {
  while (grains_[static_cast<std::size_t>(id - 1)].merged_into != 0) {
    id = grains_[static_cast<std::size_t>(id - 1)].merged_into;
  }
  return id;
}

std::vector<std::int32_t> series_3d::add_section(const section& s, const section_match* next,
                                                 const phase_symmetry& symmetry,
                                                 const std::vector<boundary_record>& boundaries,
                                                 const std::vector<plane_record>* planes) {
  // The first call fixes the origin of depth. Depth follows file numbers, not the count of
  // sections: with a spacing of 2, files 10 and 13 lie at 0 and 6. Without a spacing it stays 0,
  // and so does moment_z.
  if (sections_++ == 0) first_index_ = s.file_index;
  const double depth = options_.spacing ? (s.file_index - first_index_) * *options_.spacing : 0.0;

  // The 3-D grain of each grain: the one it continues (the lowest where two
  // meet, the other joining it), or a new one.
  std::vector<std::int32_t> grain3d(s.grains.size(), 0);
  for (std::size_t i = 0; i < s.grains.size(); ++i) {
    const grain_record& g = s.grains[i];
    std::vector<std::int32_t> from;
    if (i < incoming_grains_.size()) {
      for (const std::int32_t id : incoming_grains_[i]) from.push_back(root(id));
    }
    // Two incoming ids can have the same root after an earlier merge. Without removing duplicates,
    // a grain could be recorded as merged into itself and root() would loop forever. Sorting also
    // puts the lowest id, the survivor, in front.
    std::sort(from.begin(), from.end());
    from.erase(std::unique(from.begin(), from.end()), from.end());
    std::int32_t id = 0;
    if (from.empty()) {
      grain3d_record r;
      r.id = static_cast<std::int32_t>(grains_.size() + 1);
      r.phase = g.phase;
      r.first_index = s.file_index;
      r.reference = g.orientation;
      r.reference_angles = g.mean;
      grains_.push_back(r);
      id = r.id;
    } else {
      id = from.front();
      if (from.size() > 1) ++grains_[static_cast<std::size_t>(id - 1)].merges;
      for (std::size_t k = 1; k < from.size(); ++k) {
        // The joined record keeps the area, moments and section grains it has gathered; they are
        // not added to the survivor here. Later sections reach the survivor through root().
        grains_[static_cast<std::size_t>(from[k] - 1)].merged_into = id;
      }
    }
    // Taken after the push_back above, which may move the records in memory.
    grain3d_record& r = grains_[static_cast<std::size_t>(id - 1)];
    r.last_index = s.file_index;
    r.section_grains.push_back({s.file_index, g.id});
    r.area += g.area;
    r.moment_x += g.area * g.centroid_x;
    r.moment_y += g.area * g.centroid_y;
    r.moment_z += g.area * depth;
    orient::quaternion q = g.orientation;
    // Symmetry gives one orientation many quaternions, which could cancel in a plain sum; each is
    // therefore reduced against the grain's first orientation before its area-weighted components
    // are added.
    orient::laue_reduce(symmetry.class_of(g.phase), r.reference, q);
    r.orientation_sum.w += g.area * static_cast<double>(q.w);
    r.orientation_sum.x += g.area * static_cast<double>(q.x);
    r.orientation_sum.y += g.area * static_cast<double>(q.y);
    r.orientation_sum.z += g.area * static_cast<double>(q.z);
    // This id can be joined to another while later grains of the same section are handled: if
    // grain 1 continues 7 and grain 2 then links 4 and 7, entry 0 stays 7 though 7 now belongs to
    // 4. The next call resolves it with root().
    grain3d[i] = id;
  }

  // The next section's grains, each with the 3-D grains that reach it.
  incoming_grains_.clear();
  if (next != nullptr) {
    for (std::size_t i = 0; i < next->grain_links.size() && i < grain3d.size(); ++i) {
      const auto& links = next->grain_links[i];
      if (links.size() > 1) ++grains_[static_cast<std::size_t>(grain3d[i] - 1)].splits;
      for (const std::int32_t b : links) {
        // Links hold 1-based grain numbers of the next section. The list grows just as far as the
        // highest one linked, so the next call checks its length and treats grains beyond it as
        // new.
        if (static_cast<std::size_t>(b) > incoming_grains_.size()) {
          incoming_grains_.resize(static_cast<std::size_t>(b));
        }
        incoming_grains_[static_cast<std::size_t>(b - 1)].push_back(grain3d[i]);
      }
    }
  }

  // The triple lines: each junction continues the line that reached it, or
  // starts one; a junction without a match in the next section ends its line.
  std::vector<std::int32_t> outgoing;
  for (std::size_t t = 0; t < s.junctions.size(); ++t) {
    const junction_record& j = s.junctions[t];
    std::int32_t id = t < incoming_lines_.size() ? incoming_lines_[t] : 0;
    if (id == 0) {
      triple_line_record line;
      line.id = static_cast<std::int32_t>(lines_.size() + 1);
      for (std::size_t k = 0; k < 3; ++k) {
        line.grains3d[k] = grain3d[static_cast<std::size_t>(j.grains[k] - 1)];
      }
      lines_.push_back(line);
      id = line.id;
    }
    // Looked up after a possible push_back, which would invalidate an earlier reference.
    triple_line_record& line = lines_[static_cast<std::size_t>(id - 1)];
    ++line.junctions;
    line_point point;
    point.line = id;
    point.file_index = s.file_index;
    point.junction = j.id;
    if (next != nullptr && j.next_id != 0) {
      const bool with_line = t < next->lines.size() && next->lines[t].valid;
      if (with_line) point.tangent = next->lines[t].direction;
      // The junction's move less the maps' shift: its way through the sample.
      const float dz = options_.spacing ? static_cast<float>(*options_.spacing) : 0.0f;
      // With a junction shift of 5 in x and a map shift of 3, the step in x is 2. Without a
      // spacing the z part is 0.
      point.step = {j.shift_x - next->shift.x, j.shift_y - next->shift.y, dz};
      if (static_cast<std::size_t>(j.next_id) > outgoing.size()) {
        outgoing.resize(static_cast<std::size_t>(j.next_id), 0);
      }
      outgoing[static_cast<std::size_t>(j.next_id - 1)] = id;
    } else if (next == nullptr) {
      line.end = line_end::last_section;
    } else if ((j.flags & flag_quadruple) != 0) {
      // Tested before the edge flags, so a junction carrying both kinds ends its line as
      // quadruple.
      line.end = line_end::quadruple;
    } else if ((j.flags & (flag_edge | flag_not_indexed)) != 0) {
      line.end = line_end::edge;
    } else {
      line.end = line_end::unmatched;
    }
    line_points_.push_back(point);
  }
  // Replaced after the loop, since the loop still reads the lines that reached this section.
  incoming_lines_ = std::move(outgoing);

  // Planes and true dihedral angles, where the junctions have lines in 3-D.
  if (next != nullptr && options_.spacing) {
    // The planes the section's table holds, or made here when none is given.
    std::vector<plane_record> made;
    if (planes == nullptr) made = boundary_planes(s, *next, boundaries);
    for (const plane_record& p : planes != nullptr ? *planes : made) {
      if (p.phase_1 != p.phase_2) continue;
      for (const char* selection : {"all", "sigma3"}) {
        // A Sigma 3 plane counts in both selections, any other in "all" alone.
        if (selection == std::string_view("sigma3") && p.sigma != 3) continue;
        const auto key = std::pair{p.phase_1, std::string(selection)};
        auto found = distributions_.find(key);
        // A distribution is made at its first plane, so a phase and selection without planes has
        // no entry in the map.
        if (found == distributions_.end()) {
          found =
              distributions_.emplace(key, plane_distribution(symmetry.class_of(p.phase_1))).first;
        }
        found->second.add(p.normal_1, p.weight);
        found->second.add(p.normal_2, p.weight);
      }
    }
    const double bin = options_.energy_bin_degrees;
    for (std::size_t t = 0; t < s.junctions.size() && t < next->lines.size(); ++t) {
      const junction_line& line = next->lines[t];
      const junction_record& j = s.junctions[t];
      if (!line.valid || !drawn_junction(j)) continue;
      const std::int32_t phase = s.grains[static_cast<std::size_t>(j.grains[0] - 1)].phase;
      bool one_phase = true;
      for (const std::int32_t g : j.grains) {
        one_phase = one_phase && s.grains[static_cast<std::size_t>(g - 1)].phase == phase;
      }
      // A junction between different phases gives no energy data.
      if (!one_phase) continue;
      energy_junction e;
      for (std::size_t k = 0; k < 3; ++k) {
        const float angle = j.arms[k].disorientation;
        // A CSL boundary of the table is a class of its own; any other, its
        // angle's bin.
        const boundary_record* row = boundary_of(boundaries, j.grains[k], j.grains[(k + 1) % 3]);
        // A pair without a table row is looked up as 0, which is not among the CSL classes, so it
        // falls to the angle bins.
        const auto csl = std::find(csl_classes.begin(), csl_classes.end(), row ? row->sigma : 0);
        if (row != nullptr && csl != csl_classes.end()) {
          // CSL classes follow the angle bins: with 5 degree bins there are 36 of those, 0 to 35,
          // and Sigma 3, 9 and 27 become 36, 37 and 38.
          e.classes[k] = static_cast<std::int16_t>(angle_classes() + (csl - csl_classes.begin()));
        } else {
          // CSL boundaries do not raise the largest angle, as they take no angle bin. An angle of
          // 47.5 with 5 degree bins falls in bin 9.
          max_angle_ = std::max(max_angle_, angle);
          e.classes[k] = static_cast<std::int16_t>(std::floor(static_cast<double>(angle) / bin));
        }
        e.dihedral[k] = line.true_dihedral[k];
      }
      energy_junctions_.push_back(e);
    }
  }
  return grain3d;
}

std::vector<std::vector<std::size_t>> series_3d::line_members() const {
  std::vector<std::vector<std::size_t>> members(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    members[i].reserve(static_cast<std::size_t>(lines_[i].junctions));
  }
  // The points were appended section by section, so one pass leaves the indices of a line in
  // series order.
  for (std::size_t p = 0; p < line_points_.size(); ++p) {
    members[static_cast<std::size_t>(line_points_[p].line - 1)].push_back(p);
  }
  return members;
}

std::int32_t series_3d::angle_classes() const {
  // Rounded up so that a last, partial bin still counts: a width of 7 gives 26 classes.
  return static_cast<std::int32_t>(std::ceil(180.0 / options_.energy_bin_degrees));
}

std::int32_t series_3d::angle_classes_met() const {
  // The bin of the largest angle plus one: 62.3 with 5 degree bins gives 13. The minimum matters
  // at 180 exactly, which would otherwise give 37 of 36 classes. Before any angle is met the
  // result is 1.
  return std::min(angle_classes(),
                  static_cast<std::int32_t>(
                      std::floor(static_cast<double>(max_angle_) / options_.energy_bin_degrees)) +
                      1);
}

std::int32_t series_3d::energy_classes() const {
  return angle_classes() + static_cast<std::int32_t>(csl_classes.size());
}

std::vector<energy_class> series_3d::energies() const {
  if (energy_junctions_.empty()) return {};
  return fit_relative_energies(energy_junctions_, energy_classes(), options_.energy_fit);
}

}  // namespace tjmap::junctions
