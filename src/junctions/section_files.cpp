/*
 * Formats a reconstructed section as the segment file, the grain map, the junction and grain
 * tables and the list of each point's grain. Segment rows are first gathered from one section or
 * from a matched pair, then written; the other writers read the section directly. They all rely on
 * grain and junction ids being the index in their vector plus one. Most text gathers in a string
 * handed to the page_output whenever it passes a mebibyte, while the grain map's points are
 * formatted in pieces, on several threads if asked. Nothing here commits an output: that is left
 * to the caller.
 */
#include "junctions/section_files.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string_view>

#include "junctions/boundary_planes.hpp"
#include "junctions/csv_text.hpp"
#include "junctions/junction_finder.hpp"
#include "parallel/ordered_work.hpp"

#ifndef TJMAP_VERSION
// Has to be a string literal, since the headers below join it to the literals around it at compile
// time.
#define TJMAP_VERSION "unknown"
#endif

namespace tjmap::junctions {

namespace {

void put_fixed(std::string& out, double v, int decimals) {
  put_fixed_text(out, v, decimals);
}

void put_fixed(std::string& out, float v, int decimals) {
  put_fixed(out, static_cast<double>(v), decimals);
}

// The longest shortest text of a float ("-1.17549435e-38").
constexpr std::size_t float_text_room = 16;

// The shortest texts that read back as the same floats, kept by their bits: a
// map's x and y take few values (one per column and row), most then formatted
// once. A value whose place is taken by another is formatted again.
class float_texts {
 public:
  // Allocates 8192 empty entries. A grain_map_piece holds its own table, so threads formatting
  // different pieces share none and need no lock.
  float_texts() : entries_(size) {}
  // Writes v's text at `at`; returns the end.
  char* put(char* at, float v) {
    // Compares bits rather than values, so that 0.0 and -0.0 keep their different texts and a NaN
    // finds its own entry again.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    // The product wraps at 32 bits and its upper 13 bits choose the place, 0 to 8191. The bits of
    // 1.0f, 0x3F800000, give place 3312.
    entry& e = entries_[(bits * 2654435761u) >> (32 - size_bits)];
    // The length is tested too because an unused entry has bits 0, which are also the bits of
    // 0.0f.
    if (e.length == 0 || e.bits != bits) {
      const auto [end, ec] = std::to_chars(e.text, e.text + sizeof e.text, v);
      e.length = ec == std::errc() ? static_cast<std::uint8_t>(end - e.text) : 0;
      e.bits = bits;
    }
    // Writes no terminator and checks no room: the caller must have float_text_room characters
    // free at `at`.
    std::memcpy(at, e.text, e.length);
    return at + e.length;
  }

 private:
  static constexpr int size_bits = 13;
  static constexpr std::size_t size = std::size_t{1} << size_bits;
  struct entry {
    std::uint32_t bits = 0;
    std::uint8_t length = 0;  // 0: empty
    char text[float_text_room];
  };
  std::vector<entry> entries_;
};

// One piece of a grain map's points, as text.
struct grain_map_piece {
  std::vector<char> text;
  // The part of `text` in use. The buffer keeps its largest size between pieces, so what lies
  // beyond `size` is left from an earlier piece.
  std::size_t size = 0;
  float_texts numbers;
  std::string_view view() const { return {text.data(), size}; }
};

void put_int(std::string& out, std::int64_t v) {
  out += std::to_string(v);
}

// A CSV field: quoted, its quotes doubled, where it holds a comma, a quote or
// a line break.
void put_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The material name of phase index `phase`, or empty.
std::string_view phase_name(const section& s, std::int32_t phase) {
  // Takes the first entry with this number. The view points into the section's own string, so it
  // is good while the section lives and is not changed; an index the header did not name gives a
  // blank field.
  for (const auto& [number, name] : s.phase_names) {
    if (number == phase) return name;
  }
  return {};
}

}  // namespace

// Joins the words with '|', which needs no quoting in a CSV field. Flags 257 (1 + 256) give
// "edge|close_arms"; no flags give an empty text. The order of the calls below fixes the order of
// the words.
std::string flag_words(std::uint32_t flags) {
  std::string out;
  const auto add = [&](std::uint32_t bit, const char* word) {
    if ((flags & bit) == 0) return;
    if (!out.empty()) out += '|';
    out += word;
  };
  add(flag_edge, "edge");
  add(flag_not_indexed, "not_indexed");
  add(flag_quadruple, "quadruple");
  add(flag_filled, "filled");
  add(flag_close_arms, "close_arms");
  add(flag_wide_angle, "wide_angle");
  add(flag_at_limit, "at_limit");
  add(flag_off_boundary, "off_boundary");
  return out;
}

std::vector<segment_row> plain_segment_rows(const section& s) {
  std::vector<segment_row> rows;
  for (const junction_record& j : s.junctions) {
    if (!drawn_junction(j)) continue;
    for (int k = 0; k < 3; ++k) {
      const arm_record& a = j.arms[k];
      // Arm k runs between grains k and k + 1, and the one left over comes third: for k = 2 the
      // row names grains[2], grains[0], grains[1].
      rows.push_back({j.grains[k], j.grains[(k + 1) % 3], j.grains[(k + 2) % 3], a.disorientation,
                      a.length, s.file_index, j.x, j.y, a.end_x, a.end_y});
    }
  }
  return rows;
}

// Makes six rows for a matched pair of junctions: the three arms of the upper one, then the same
// boundaries in the lower one. match.next_grain and match.next_arm are read by the index of the
// top junction, so `match` must have been made from these two sections with their junctions in
// this order.
std::vector<segment_row> matched_segment_rows(const section& top, const section& bottom,
                                              const section_match& match) {
  std::vector<segment_row> rows;
  const float sx = match.shift.x, sy = match.shift.y;
  for (std::size_t t = 0; t < top.junctions.size(); ++t) {
    const junction_record& j = top.junctions[t];
    if (j.next_id == 0 || !drawn_junction(j)) continue;
    const junction_record& n = bottom.junctions[static_cast<std::size_t>(j.next_id - 1)];
    // If either junction is not drawn the whole pair is left out, since readers of the file count
    // on complete groups of six rows.
    if (!drawn_junction(n)) continue;
    for (int k = 0; k < 3; ++k) {
      const arm_record& a = j.arms[k];
      rows.push_back({j.grains[k], j.grains[(k + 1) % 3], j.grains[(k + 2) % 3], a.disorientation,
                      a.length, top.file_index, j.x, j.y, a.end_x, a.end_y});
    }
    for (std::size_t k = 0; k < 3; ++k) {
      const auto bottom_index = [&](std::size_t g) {
        // Gives the place, among the lower junction's grains, of the one that matches the upper
        // junction's grain g. With next_grain {1, 2, 0}, the first lower row names n.grains[1],
        // n.grains[2], n.grains[0], in step with the first upper row.
        return static_cast<std::size_t>(static_cast<unsigned char>(match.next_grain[t][g]));
      };
      const arm_record& a =
          n.arms[static_cast<std::size_t>(static_cast<unsigned char>(match.next_arm[t][k]))];
      // Both ends are moved back by the same shift, so the arm's length and direction stay true:
      // with a shift of 0.5 in x, a junction at 12.5 is written at 12.0.
      rows.push_back({n.grains[bottom_index(k)], n.grains[bottom_index((k + 1) % 3)],
                      n.grains[bottom_index((k + 2) % 3)], a.disorientation, a.length,
                      bottom.file_index, n.x - sx, n.y - sy, a.end_x - sx, a.end_y - sy});
    }
  }
  return rows;
}

// `next_shift` is looked at in matched mode alone; null there means that the section has no next
// one.
std::string segment_header(bool matched, const section_shift* next_shift) {
  std::string h =
      "# tjmap-junctions " TJMAP_VERSION
      ": triple junction arms, one row per arm\n"
      "# columns: grain_a grain_b grain_c disorientation length file x1 y1 x2 y2\n"
      "# grain_a, grain_b: the grains the arm's boundary separates; grain_c: the junction's "
      "third grain\n"
      "# disorientation in degrees across that boundary; length and x1 y1 (the junction) x2 y2 "
      "in map units\n";
  if (matched) {
    h += "# matched: groups of six rows; rows 1-3 this section's junction, rows 4-6 the same "
         "boundaries of its match in the next section\n";
    if (next_shift != nullptr) {
      h += "# next section shifted by ";
      put_fixed(h, next_shift->x, 4);
      h += ' ';
      put_fixed(h, next_shift->y, 4);
      h += " map units; rows 4-6 moved back by it, into this section's places\n";
    } else {
      h += "# no next section: no rows\n";
    }
  }
  return h;
}

void write_segment_file(page_output& out, bool matched, const std::vector<segment_row>& rows,
                        const section_shift* next_shift) {
  std::string text = segment_header(matched, next_shift);
  for (const segment_row& r : rows) {
    put_int(text, r.grain_a);
    text += ' ';
    put_int(text, r.grain_b);
    text += ' ';
    put_int(text, r.grain_c);
    text += ' ';
    put_fixed(text, r.disorientation, 3);
    text += ' ';
    put_fixed(text, r.length, 4);
    text += ' ';
    put_int(text, r.file_index);
    for (const float v : {r.x1, r.y1, r.x2, r.y2}) {
      text += ' ';
      put_fixed(text, v, 4);
    }
    text += '\n';
    // Tested after a complete row, so the string grows little beyond a mebibyte however many rows
    // there are.
    if (text.size() > (1u << 20)) {
      out.write(text);
      text.clear();
    }
  }
  // Writes what is left; without rows this is the header alone, so the file is still a readable
  // one.
  out.write(text);
}

namespace {

// A header line that names the data's columns (COLUMN_COUNT or COLUMN_HEADERS).
bool is_column_line(const std::string& line) {
  // Lets the .ang reader parse the line into an empty header and looks at what it found, so that a
  // line counts as a column line here exactly when the reader takes it for one.
  ang_header one;
  read_ang_header_line(line, one);
  return one.has_column_count || one.has_column_headers;
}

}  // namespace

// Writes the header, then a line for each point in grid order. A column takes part when its vector
// is not empty, and must then hold a value for every point, because all vectors are read at the
// same index p.
void write_grain_map(page_output& out, const section& s, const std::vector<std::string>& header,
                     const point_columns& columns, const run_params& params,
                     const junction_options& options, int threads) {
  const bool has_iq = !columns.iq.empty();
  const bool has_ci = !columns.ci.empty();
  const bool has_phase = !columns.phases.empty();
  const bool extra = has_iq || has_ci || has_phase;
  std::string text;
  for (const std::string& line : header) {
    // The raw map's own column lines would contradict the ones written below. Without extra
    // columns none are written below, and the raw ones stay.
    if (extra && is_column_line(line)) continue;
    text += line;
    text += '\n';
  }
  if (extra) {
    text += "# COLUMN_COUNT: " +
            std::to_string(5 + (has_iq ? 1 : 0) + (has_ci ? 1 : 0) + (has_phase ? 1 : 0));
    text += "\n# COLUMN_HEADERS: phi1, PHI, phi2, x, y";
    if (has_iq) text += ", IQ";
    if (has_ci) text += ", CI";
    if (has_phase) text += ", Phase index";
    text += '\n';
  }
  text += "# tjmap-junctions " TJMAP_VERSION ": every point at its grain's mean orientation\n";
  text += "# grains: disorientation below ";
  put_fixed(text, options.threshold, 3);
  text += " degrees (cubic), --min-size " + std::to_string(options.min_size) + ", --min-ci ";
  put_fixed(text, options.min_ci, 3);
  if (options.min_iq) {
    text += ", --min-iq ";
    put_fixed(text, *options.min_iq, 3);
  }
  text += "\n# points not indexed: 0 0 0";
  if (has_ci) {
    text += ", CI -1";
  } else if (has_phase) {
    // With CI present, -1 in that column is the mark and the phase column shows the point's own
    // index, as the point loop below does; without CI the phase has to carry the mark.
    text += ", phase -1";
  }
  if (extra) text += "; IQ and CI each point's own, the phase its grain's";
  text += '\n';
  if (options.fill > 0) {
    text += "# --fill " + std::to_string(options.fill) +
            ": points not indexed that a clear majority of their neighbours put in a grain are "
            "at its orientation";
    if (has_ci) text += ", CI at least --min-ci";
    text += '\n';
  }
  const bool radians = params.in_radians != 0;
  // The means are in radians, and are written in the unit of the raw map: pi/2 becomes 1.57080 or
  // 90.00000.
  const double unit = radians ? 1.0 : 180.0 / std::numbers::pi;
  const auto min_ci = static_cast<float>(options.min_ci);
  // Each grain's three angles, formatted once.
  std::vector<std::string> angles(s.grains.size());
  for (std::size_t i = 0; i < s.grains.size(); ++i) {
    const orient::euler_triple& m = s.grains[i].mean;
    for (const float a : {m.phi1, m.PHI, m.phi2}) {
      put_fixed(angles[i], static_cast<double>(a) * unit, 5);
      // The blank at the end belongs to the text, as in "0 0 0 ", so x can follow at once.
      angles[i] += ' ';
    }
  }
  // Each grain's phase index, formatted once (with its leading blank).
  std::vector<std::string> phases(has_phase ? s.grains.size() : 0);
  std::size_t longest_phase = 3;  // " -1"
  for (std::size_t i = 0; i < phases.size(); ++i) {
    phases[i] = ' ' + std::to_string(s.grains[i].phase);
    longest_phase = std::max(longest_phase, phases[i].size());
  }
  // Must go out before the points, which are written straight from their pieces and not through
  // `text`.
  out.write(text);
  std::size_t longest_angles = 6;  // "0 0 0 "
  for (const std::string& a : angles) longest_angles = std::max(longest_angles, a.size());
  // The room set aside for a point's line. The 1 added to a number's room is for a blank or the
  // newline: without extra columns and with angles of 6 characters it is 6 + 2 * 17 = 40. The loop
  // writes without checking the room, so a new column needs its share added here.
  const std::size_t longest_line =
      longest_angles + 2 * (float_text_room + 1) + (has_iq ? float_text_room + 1 : 0) +
      (has_ci ? float_text_room + 1 : 0) + (has_phase ? longest_phase : 0);
  // The points in pieces formatted on several threads, written in order (on one
  // thread in small pieces, for the many maps of a series made side by side).
  const std::size_t n = s.point_grain.size();
  const std::size_t piece_points = threads <= 1 ? 1 << 12 : 1 << 16;
  // Rounds up, so the last piece may be short: 100000 points in pieces of 65536 make 2 pieces, and
  // an empty map makes none.
  const std::size_t pieces = (n + piece_points - 1) / piece_points;
  // Runs on several threads at once: it reads the section, the columns and the ready texts, which
  // must not change meanwhile, and writes to nothing but its slot.
  const auto format = [&](std::int64_t piece, grain_map_piece& slot) {
    const std::size_t begin = static_cast<std::size_t>(piece) * piece_points;
    const std::size_t end = std::min(n, begin + piece_points);
    const std::size_t room = (end - begin) * longest_line;
    if (slot.text.size() < room) slot.text.resize(room);
    char* at = slot.text.data();
    for (std::size_t p = begin; p < end; ++p) {
      const std::int32_t g = s.point_grain[p];
      const std::string_view a = g == 0 ? std::string_view("0 0 0 ")
                                        : std::string_view(angles[static_cast<std::size_t>(g - 1)]);
      std::memcpy(at, a.data(), a.size());
      at += a.size();
      at = slot.numbers.put(at, s.x[p]);
      *at++ = ' ';
      at = slot.numbers.put(at, s.y[p]);
      if (extra) {
        if (has_iq) {
          *at++ = ' ';
          at = slot.numbers.put(at, columns.iq[p]);
        }
        if (has_ci) {
          *at++ = ' ';
          // A filled point at least at --min-ci, so that the other programs draw it.
          const float ci = g == 0 ? -1.0f
                           : s.point_causes[p] == point_cause::indexed
                               ? columns.ci[p]
                               : std::max(columns.ci[p], min_ci);
          // With --min-ci 0.1, a filled point whose CI is 0.02 is written as 0.1, an indexed point
          // in a grain keeps its own CI, and a point in no grain gets -1.
          at = slot.numbers.put(at, ci);
        }
        if (has_phase) {
          std::string_view ph;
          // Declared outside the branch that fills it because `ph` may point into it until the
          // copy below.
          std::string own;
          if (g != 0) {
            ph = phases[static_cast<std::size_t>(g - 1)];
          } else if (!has_ci || s.point_causes[p] == point_cause::negative_phase) {
            ph = " -1";
          } else {
            own = ' ' + std::to_string(columns.phases[p]);
            ph = own;
          }
          std::memcpy(at, ph.data(), ph.size());
          at += ph.size();
        }
      }
      *at++ = '\n';
    }
    slot.size = static_cast<std::size_t>(at - slot.text.data());
  };
  if (threads <= 1 || pieces <= 1) {
    // One slot serves all pieces, so its buffer and its table of number texts are used again from
    // piece to piece.
    grain_map_piece slot;
    for (std::size_t i = 0; i < pieces; ++i) {
      format(static_cast<std::int64_t>(i), slot);
      out.write(slot.view());
    }
    return;
  }
  ordered_work<grain_map_piece> work(threads, static_cast<std::size_t>(2 * threads), format);
  work.allow(static_cast<std::int64_t>(pieces));
  for (std::size_t i = 0; i < pieces; ++i) {
    grain_map_piece* slot = work.next();
    if (slot == nullptr) break;
    // The view points into the slot's buffer, so it is written before the slot is released.
    out.write_through(slot->view());
    work.release();
  }
}

// Counts the orientations in the written map: the points in no grain all stand at 0 0 0 and add
// one together, however many they are. 120 grains and some such points give 121.
std::int64_t page_grain_count(const section& s) {
  std::int64_t n = static_cast<std::int64_t>(s.grains.size());
  if (std::find(s.point_grain.begin(), s.point_grain.end(), 0) != s.point_grain.end()) ++n;
  return n;
}

// Names 25 columns, and 15 more with lines; write_junction_table puts its fields in this same
// order, so a change here needs the same change there.
std::string junction_csv_header(bool with_lines) {
  std::string h =
      "id,x,y,grain_1,grain_2,grain_3,phase_1,phase_2,phase_3,phase_name_1,phase_name_2,"
      "phase_name_3,disorientation_1,disorientation_2,disorientation_3,direction_1,direction_2,"
      "direction_3,dihedral_1,dihedral_2,dihedral_3,junction_flags,next_id,shift_x,shift_y";
  if (with_lines) {
    h += ",line_x,line_y,line_z,true_dihedral_1,true_dihedral_2,true_dihedral_3,plane_1_x,"
         "plane_1_y,plane_1_z,plane_2_x,plane_2_y,plane_2_z,plane_3_x,plane_3_y,plane_3_z";
  }
  return h;
}

// (*lines)[i] belongs to s.junctions[i], by position and not by id. A null `lines` leaves the
// extra columns out of the header and the rows alike.
void write_junction_table(page_output& out, const section& s,
                          const std::vector<junction_line>* lines) {
  std::string text = junction_csv_header(lines != nullptr) + "\n";
  for (std::size_t i = 0; i < s.junctions.size(); ++i) {
    const junction_record& j = s.junctions[i];
    put_int(text, j.id);
    text += ',';
    put_fixed(text, j.x, 4);
    text += ',';
    put_fixed(text, j.y, 4);
    for (const std::int32_t g : j.grains) {
      text += ',';
      put_int(text, g);
    }
    for (const std::int32_t g : j.grains) {
      text += ',';
      // Every junction here must have three real grains: a 0 would index before the first grain.
      put_int(text, s.grains[static_cast<std::size_t>(g - 1)].phase);
    }
    for (const std::int32_t g : j.grains) {
      text += ',';
      put_field(text, phase_name(s, s.grains[static_cast<std::size_t>(g - 1)].phase));
    }
    for (const arm_record& a : j.arms) {
      text += ',';
      put_fixed(text, a.disorientation, 3);
    }
    for (const arm_record& a : j.arms) {
      text += ',';
      put_fixed(text, a.direction, 2);
    }
    for (const float d : j.dihedral) {
      text += ',';
      put_fixed(text, d, 2);
    }
    text += ',';
    text += flag_words(j.flags);
    // No match: next_id and the shift blank.
    text += ',';
    if (j.next_id != 0) {
      put_int(text, j.next_id);
      text += ',';
      put_fixed(text, j.shift_x, 4);
      text += ',';
      put_fixed(text, j.shift_y, 4);
    } else {
      text += ",,";
    }
    if (lines != nullptr) {
      const junction_line* line = i < lines->size() ? &(*lines)[i] : nullptr;
      if (line == nullptr || !line->valid) {
        // Fifteen blank fields, for the line's 3 components, 3 true dihedral angles and 9
        // components of plane normals. A junction beyond the end of `lines` gets them too.
        text += ",,,,,,,,,,,,,,,";
      } else {
        for (const float v : line->direction) {
          text += ',';
          put_fixed(text, v, 5);
        }
        for (const float d : line->true_dihedral) {
          text += ',';
          put_fixed(text, d, 2);
        }
        // Each arm's boundary plane: its normal, from grain k into grain k + 1.
        for (const arm_record& a : j.arms) {
          const auto normal =
              boundary_plane_normal(line->direction, static_cast<double>(a.direction));
          for (std::size_t k = 0; k < 3; ++k) {
            text += ',';
            // The comma is already out, so a plane without a normal leaves three blank fields and
            // the later planes keep their columns.
            if (normal) put_fixed(text, (*normal)[k], 5);
          }
        }
      }
    }
    text += '\n';
    if (text.size() > (1u << 20)) {
      out.write(text);
      text.clear();
    }
  }
  out.write(text);
}

void write_grain_table(page_output& out, const section& s, const grain_statistics_columns* extra) {
  std::string text =
      "id,phase,phase_name,points,filled,area,centroid_x,centroid_y,phi1,PHI,phi2,neighbours,"
      "edge,touches_not_indexed";
  if (extra != nullptr) text += grain_statistics_header(*extra);
  text += '\n';
  // The points --fill put in each grain (counted in its points too).
  std::vector<std::int64_t> filled(s.grains.size(), 0);
  for (std::size_t p = 0; p < s.point_grain.size(); ++p) {
    // Filling gives a point a grain but leaves its cause as it was, so a point with a grain and a
    // cause other than indexed is a filled one.
    if (s.point_grain[p] != 0 && s.point_causes[p] != point_cause::indexed) {
      ++filled[static_cast<std::size_t>(s.point_grain[p] - 1)];
    }
  }
  for (const grain_record& g : s.grains) {
    put_int(text, g.id);
    text += ',';
    put_int(text, g.phase);
    text += ',';
    put_field(text, phase_name(s, g.phase));
    text += ',';
    put_int(text, g.points);
    text += ',';
    put_int(text, filled[static_cast<std::size_t>(g.id - 1)]);
    text += ',';
    put_fixed(text, g.area, 4);
    text += ',';
    put_fixed(text, g.centroid_x, 4);
    text += ',';
    put_fixed(text, g.centroid_y, 4);
    for (const float a : {g.mean.phi1, g.mean.PHI, g.mean.phi2}) {
      text += ',';
      // In degrees here whatever the raw map's unit, unlike the angles of the grain map.
      put_fixed(text, static_cast<double>(a) * 180.0 / std::numbers::pi, 3);
    }
    text += ',';
    for (std::size_t i = 0; i < g.neighbours.size(); ++i) {
      // Blanks keep the list within one CSV field; a grain without neighbours leaves it empty.
      if (i > 0) text += ' ';
      put_int(text, g.neighbours[i]);
    }
    text += g.touches_edge ? ",1" : ",0";
    text += g.touches_not_indexed ? ",1" : ",0";
    // Adds the fields that grain_statistics_header named, from the same `extra`, so header and
    // rows agree.
    if (extra != nullptr) put_grain_statistics(text, *extra, g.id);
    text += '\n';
    if (text.size() > (1u << 20)) {
      out.write(text);
      text.clear();
    }
  }
  out.write(text);
}

// One number on each line, in grid order and not in the order of the raw map's lines: the grain of
// point p stands on line p + 1, with 0 for a point in no grain.
void write_point_grains(page_output& out, const section& s) {
  std::string text;
  for (const std::int32_t g : s.point_grain) {
    put_int(text, g);
    text += '\n';
    if (text.size() > (1u << 20)) {
      out.write(text);
      text.clear();
    }
  }
  out.write(text);
}

}  // namespace tjmap::junctions
