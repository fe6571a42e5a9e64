/*
 * Turns the records of a matched series into CSV text for a page_output. Each writer builds its
 * rows in one string, header first, using the small helpers above them, and hands over what
 * remains at the end. The plane, grain and line tables can grow large, so they also pass text on
 * between rows; the distribution and energy tables go out in a single write. Separators are
 * written even where a value is left out, which keeps every row as wide as its header.
 */
#include "junctions/series_files.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "junctions/csv_text.hpp"

namespace tjmap::junctions {

namespace {

// Factor from radians to degrees: pi / 2 times this is 90.
constexpr double degrees = 180 / std::numbers::pi;

// Puts a comma before each component, so a vector (a, b, c) becomes ",a,b,c". Callers therefore
// add no comma before the call, but need one before whatever field follows.
void put_direction(std::string& text, const direction3& v, int decimals = 5) {
  for (const double c : v) {
    text += ',';
    put_fixed_text(text, c, decimals);
  }
}

// "NNN:ID;NNN:ID": pairs of a file number and a number in that section.
void put_pairs(std::string& text, const std::vector<std::array<std::int32_t, 2>>& pairs) {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // The separator precedes every pair but the first, so an empty list adds nothing and its field
    // stays blank.
    if (i > 0) text += ';';
    put_whole(text, pairs[i][0]);
    text += ':';
    put_whole(text, pairs[i][1]);
  }
}

// Widens the stored floats so that the sums and products of the line table are done in double.
direction3 wide(const std::array<float, 3>& v) {
  return {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
}

double length_of(const direction3& v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Hands the text on once it exceeds 1 MiB (1,048,576 bytes), which bounds the memory a long table
// needs. It is called between rows, and the caller must still write the remainder after its loop.
void flush_if_large(page_output& out, std::string& text) {
  if (text.size() > (std::size_t{1} << 20)) {
    out.write(text);
    text.clear();
  }
}

}  // namespace

void write_plane_table(page_output& out, const std::vector<plane_record>& planes) {
  std::string text =
      "junction,arm,grain_1,grain_2,phase_1,phase_2,disorientation,normal_x,normal_y,normal_z,"
      "normal_1_1,normal_1_2,normal_1_3,normal_2_1,normal_2_2,normal_2_3,weight,boundary,sigma,"
      "axis_1,axis_2,axis_3\n";
  for (const plane_record& p : planes) {
    for (const std::int32_t v : {p.junction, p.arm, p.grain_1, p.grain_2, p.phase_1, p.phase_2}) {
      put_whole(text, v);
      text += ',';
    }
    put_fixed_text(text, static_cast<double>(p.disorientation), 3);
    put_direction(text, p.normal);
    put_direction(text, p.normal_1);
    put_direction(text, p.normal_2);
    text += ',';
    put_fixed_text(text, p.weight, 4);
    text += ',';
    if (p.boundary != 0) {
      put_whole(text, p.boundary);
      text += ',';
      put_whole(text, p.sigma);
      put_direction(text, p.axis);
    } else {
      // Five blank fields (boundary, sigma and three axis components) need four commas, since the
      // one before boundary is already written.
      text += ",,,,";
    }
    text += '\n';
    flush_if_large(out, text);
  }
  out.write(text);
}

void write_grain3d_table(page_output& out, const series_3d& series) {
  const auto& spacing = series.options().spacing;
  std::string text =
      "id,phase,first,last,sections,volume,centroid_x,centroid_y,centroid_z,phi1,PHI,phi2,"
      "splits,merges,merged_into,section_grains\n";
  for (const grain3d_record& g : series.grains()) {
    // The braced list needs a single element type, so the ids and the section count are all
    // widened to 64 bits.
    for (const std::int64_t v :
         {std::int64_t{g.id}, std::int64_t{g.phase}, std::int64_t{g.first_index},
          std::int64_t{g.last_index}, static_cast<std::int64_t>(g.section_grains.size())}) {
      put_whole(text, v);
      text += ',';
    }
    // Area summed over sections times the section spacing gives the volume: area 12 at spacing 0.5
    // gives 6. Without a spacing there is no depth scale, so volume and centroid_z stay blank
    // while x and y are still written.
    if (spacing) put_fixed_text(text, g.area * *spacing, 4);
    text += ',';
    put_fixed_text(text, g.moment_x / g.area, 4);
    text += ',';
    put_fixed_text(text, g.moment_y / g.area, 4);
    text += ',';
    if (spacing) put_fixed_text(text, g.moment_z / g.area, 4);
    const orient::euler_triple e = g.mean();
    for (const float a : {e.phi1, e.PHI, e.phi2}) {
      text += ',';
      put_fixed_text(text, static_cast<double>(a) * degrees, 3);
    }
    for (const std::int32_t v : {g.splits, g.merges}) {
      text += ',';
      put_whole(text, v);
    }
    text += ',';
    // Zero stands for no merge target and leaves the field blank.
    if (g.merged_into != 0) put_whole(text, g.merged_into);
    text += ',';
    put_pairs(text, g.section_grains);
    text += '\n';
    flush_if_large(out, text);
  }
  out.write(text);
}

void write_line_table(page_output& out, const series_3d& series) {
  const bool in_3d = series.options().spacing.has_value();
  std::string text =
      "id,grain3d_1,grain3d_2,grain3d_3,first,last,sections,end,length,direction_x,direction_y,"
      "direction_z,curvature,junctions,tangents\n";
  const auto& points = series.line_points();
  // members[i] belongs to lines()[i] and holds indices into points, in order along the line. Each
  // list must hold at least one index: front(), back() and the step count below depend on it.
  const std::vector<std::vector<std::size_t>> members = series.line_members();
  for (std::size_t i = 0; i < series.lines().size(); ++i) {
    const triple_line_record& l = series.lines()[i];
    const std::vector<std::size_t>& at = members[i];
    put_whole(text, l.id);
    for (const std::int32_t g : l.grains3d) {
      text += ',';
      put_whole(text, g);
    }
    text += ',';
    put_whole(text, points[at.front()].file_index);
    text += ',';
    put_whole(text, points[at.back()].file_index);
    text += ',';
    put_whole(text, l.junctions);
    text += ',';
    text += line_end_name(l.end);
    // Length and direction from the steps between sections; the curvature, the
    // mean turn between consecutive steps over their mean length, from three
    // sections on.
    double length = 0;
    direction3 sum{0, 0, 0};
    double turn = 0;
    const std::size_t steps = at.size() - 1;  // every junction but the last has one
    for (std::size_t k = 0; k < steps; ++k) {
      const direction3 s = wide(points[at[k]].step);
      length += length_of(s);
      for (std::size_t c = 0; c < 3; ++c) sum[c] += s[c];
      if (k > 0) {
        const direction3 p = wide(points[at[k - 1]].step);
        // Cosine of the angle between consecutive steps. Rounding can push it just past 1 for
        // parallel steps, where acos would give NaN, hence the clamp.
        const double c = (p[0] * s[0] + p[1] * s[1] + p[2] * s[2]) / (length_of(p) * length_of(s));
        turn += std::acos(std::clamp(c, -1.0, 1.0));
      }
    }
    text += ',';
    if (in_3d && steps > 0) put_fixed_text(text, length, 4);
    const double n = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    for (std::size_t c = 0; c < 3; ++c) {
      text += ',';
      // A single junction, or steps that cancel out, sum to zero and have no direction; the three
      // fields then stay blank.
      if (in_3d && n > 0) put_fixed_text(text, sum[c] / n, 5);
    }
    text += ',';
    // Two steps are needed for one turn. Steps (0,0,1) and (1,0,0) turn by 1.5708 radians over a
    // mean step of 1, giving a curvature of 1.5708 radians per unit length.
    if (in_3d && steps >= 2) {
      const double mean_step = length / static_cast<double>(steps);
      put_fixed_text(text, turn / static_cast<double>(steps - 1) / mean_step, 5);
    }
    text += ',';
    for (std::size_t k = 0; k < at.size(); ++k) {
      if (k > 0) text += ';';
      put_whole(text, points[at[k]].file_index);
      text += ':';
      put_whole(text, points[at[k]].junction);
    }
    text += ',';
    for (std::size_t k = 0; k < steps; ++k) {
      if (k > 0) text += ';';
      const auto& t = points[at[k]].tangent;
      // The semicolon is already written, so a zero tangent leaves an empty place and later
      // entries keep their step's position: with the middle of three missing, the field reads "a b
      // c;;d e f".
      if (t[0] == 0 && t[1] == 0 && t[2] == 0) continue;
      for (std::size_t c = 0; c < 3; ++c) {
        if (c > 0) text += ' ';
        put_fixed_text(text, static_cast<double>(t[c]), 5);
      }
    }
    text += '\n';
    flush_if_large(out, text);
  }
  out.write(text);
}

void write_plane_distribution(page_output& out, const series_3d& series) {
  std::string text = "phase,class,boundaries,x,y,z,polar,azimuth,mrd,planes\n";
  for (const auto& [key, distribution] : series.plane_distributions()) {
    for (const plane_bin& b : distribution.sector_bins()) {
      put_whole(text, key.first);
      text += ',';
      text += orient::laue_class_name(distribution.laue_class());
      text += ',';
      text += key.second;
      put_direction(text, b.centre);
      text += ',';
      put_fixed_text(text, std::acos(std::clamp(b.centre[2], -1.0, 1.0)) * degrees, 2);
      text += ',';
      double azimuth = std::atan2(b.centre[1], b.centre[0]) * degrees;
      // atan2 gives -180 to 180 degrees; negative angles move up a full turn, so direction (0, -1)
      // gives 270 instead of -90.
      if (azimuth < 0) azimuth += 360;
      put_fixed_text(text, azimuth, 2);
      text += ',';
      put_fixed_text(text, b.mrd, 4);
      text += ',';
      put_fixed_text(text, b.weight, 3);
      text += '\n';
    }
  }
  out.write(text);
}

void write_energy_table(page_output& out, const series_3d& series) {
  std::string text = "class,kind,angle_from,angle_to,boundaries,solved,energy,uncertainty\n";
  const double bin = series.options().energy_bin_degrees;
  const std::vector<energy_class> classes = series.energies();
  // The CSL classes' angles: that of the CSL's rotation.
  static constexpr double csl_angles[] = {60.0, 38.942, 31.586};
  const auto angle_rows = static_cast<std::size_t>(series.angle_classes());
  for (std::size_t c = 0; c < classes.size(); ++c) {
    // Angle classes from angle_classes_met() on are left out, but numbering still follows c. With
    // 10 angle classes of which 7 are met, rows 1 to 7 are followed by row 11, the first CSL
    // class.
    if (c < angle_rows && c >= static_cast<std::size_t>(series.angle_classes_met())) continue;
    put_whole(text, static_cast<std::int64_t>(c + 1));
    text += ',';
    if (c < angle_rows) {
      text += "angle,";
      // Class c covers c to c + 1 bins: with 5-degree bins, c = 2 runs from 10 to 15.
      put_fixed_text(text, static_cast<double>(c) * bin, 1);
      text += ',';
      put_fixed_text(text, static_cast<double>(c + 1) * bin, 1);
    } else {
      // The same k indexes csl_classes and csl_angles, so both must keep the same order and
      // length. A CSL class has one angle, written as both ends of its range.
      const std::size_t k = c - angle_rows;
      text += "sigma" + std::to_string(series_3d::csl_classes[k]) + ",";
      put_fixed_text(text, csl_angles[k], 1);
      text += ',';
      put_fixed_text(text, csl_angles[k], 1);
    }
    text += ',';
    put_whole(text, classes[c].boundaries);
    text += classes[c].solved ? ",1," : ",0,";
    // An unsolved class keeps its boundary count and a 0 flag, with energy and uncertainty blank.
    if (classes[c].solved) put_fixed_text(text, classes[c].energy, 4);
    text += ',';
    if (classes[c].solved) put_fixed_text(text, classes[c].uncertainty, 4);
    text += '\n';
  }
  out.write(text);
}

}  // namespace tjmap::junctions
