/*
 * Turns a file number into the names of its output files, builds the output folder's input.txt and
 * the summary table as strings in memory, and moves a finished set of temporary files to their
 * final names. The text functions touch no file: a caller opens an output with new_output, fills
 * it, and hands the filled ones to commit_set. Nothing is kept between calls, and the mutex
 * commit_set locks belongs to its caller.
 */
#include "junctions/run_outputs.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "params/data_names.hpp"

namespace tjmap::junctions {

namespace {

// Gives the shortest text that reads back as the same float: 0.1f becomes "0.1", not
// "0.100000001". The "0" is for a failed conversion, which would need more than the 32 characters
// of the buffer.
std::string float_text(float v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// How the errors name the files tjmap-junctions writes ("cannot create the file").
constexpr std::string_view output_kind = "file";

}  // namespace

std::string number_text(std::int32_t file_index) {
  // make_data_name's three digits, without a stem.
  const std::string name = make_data_name("x", file_index, "");
  // Drops the stem "x" and the separator after it: "x_007" leaves "007".
  return name.substr(2);
}

// An empty `dir` gives the bare name, so a path relative to the current directory rather than one
// at the root; a slash already at the end is not doubled.
std::string in_folder(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

output_names outputs_of(const std::string& dir, std::int32_t file_index, bool point_grains) {
  const std::string n = number_text(file_index);
  output_names o;
  o.map = in_folder(dir, "grains_" + n + ".ang");
  o.segments = in_folder(dir, "grains_" + n + ".txt");
  o.junctions = in_folder(dir, "junctions_" + n + ".csv");
  o.grains = in_folder(dir, "grains_" + n + ".csv");
  if (point_grains) o.points = in_folder(dir, "points_" + n + ".txt");
  o.planes = in_folder(dir, "planes_" + n + ".csv");
  return o;
}

std::string output_input_txt(const run_params& p) {
  std::string t;
  const auto line = [&](const std::string& value, const char* remark) {
    t += value;
    // Pads the value to 15 characters so that the remarks line up: "grains" gets 9 blanks. A
    // longer value still gets one blank, which keeps it apart from its remark.
    t.append(value.size() < 15 ? 15 - value.size() : 1, ' ');
    t += remark;
    t += '\n';
  };
  line("grains", "ang_stem: the grain maps grains_NNN.ang of tjmap-junctions");
  line(std::to_string(p.tj_mode), "tj_mode");
  line("grains", "txt_stem: the junction arms grains_NNN.txt");
  line(std::to_string(p.first_index), "first file number");
  line(std::to_string(p.last_index), "last file number");
  line(std::to_string(p.grid_type), "grid_type: 0 = HEX, 1 = SQR");
  line(float_text(p.x_step), "x_step");
  line(float_text(p.y_step), "y_step");
  line(std::to_string(p.n_rows), "n_rows");
  line(std::to_string(p.n_cols_odd), "n_cols_odd");
  line(std::to_string(p.n_cols_even), "n_cols_even");
  line(std::to_string(p.x_offset), "x_offset");
  line(std::to_string(p.y_offset), "y_offset");
  line(float_text(p.x_scale), "x_scale");
  line(float_text(p.y_scale), "y_scale");
  line(std::to_string(p.in_radians), "in_radians");
  return t;
}

std::int64_t max_grains_for_page() {
  return TJMAP_MAX_GRAINS;
}

std::int64_t max_segments_for_page() {
  return TJMAP_MAX_SEGMENTS;
}

namespace {

// The summary's note on a file number that tjmap cannot draw, or "ok" (never
// empty, so that tables read the column as text).
std::string summary_note(const summary_row& r) {
  std::string note;
  // The limits themselves still fit: a count equal to TJMAP_MAX_GRAINS gives no note, one more
  // does.
  if (r.page_grains > max_grains_for_page()) {
    note = "more grains than tjmap holds (TJMAP_MAX_GRAINS " +
           std::to_string(max_grains_for_page()) + ")";
  }
  if (r.segment_rows > max_segments_for_page()) {
    note += (note.empty() ? "" : "; ") + std::string("more segment rows than tjmap reads (") +
            std::to_string(r.segment_rows) + ", TJMAP_MAX_SEGMENTS " +
            std::to_string(max_segments_for_page()) + ")";
  }
  return note.empty() ? "ok" : note;
}

}  // namespace

std::string summary_text(const std::vector<summary_row>& rows, bool matched) {
  std::string t =
      "file,map,points,not_indexed,angle_marker,low_ci,low_iq,negative_phase,filled,grains,"
      "junctions,drawn_junctions,matched,matched_fraction,next_shift_x,next_shift_y,page_grains,"
      "note\n";
  for (const summary_row& r : rows) {
    std::int64_t all = 0;
    // Starts at 1 because entry 0 stands for point_cause::indexed; entries 1 to 4 are the causes
    // in the order of the enum and of the table's columns.
    for (int c = 1; c < 5; ++c) all += r.not_indexed[c];
    t += std::to_string(r.file_index) + "," + r.map + "," + std::to_string(r.points) + "," +
         std::to_string(all);
    for (int c = 1; c < 5; ++c) t += "," + std::to_string(r.not_indexed[c]);
    t += "," + std::to_string(r.filled);
    t += "," + std::to_string(r.grains) + "," + std::to_string(r.junctions) + "," +
         std::to_string(r.drawn) + ",";
    if (matched) {
      char fraction[32];
      std::snprintf(fraction, sizeof fraction, "%.4f",
                    r.junctions > 0
                        ? static_cast<double>(r.matched) / static_cast<double>(r.junctions)
                        : 0.0);
      // A section without junctions gets the fraction 0.0000 instead of a division by zero.
      t += std::to_string(r.matched) + "," + fraction + ",";
      if (r.has_next) {
        std::snprintf(fraction, sizeof fraction, "%.4f,%.4f", static_cast<double>(r.next_shift_x),
                      static_cast<double>(r.next_shift_y));
        t += fraction;
      } else {
        t += ",";
      }
    } else {
      // With the commas before and after, these leave the four matching columns blank, so
      // page_grains stays under its heading in both modes.
      t += ",,,";
    }
    t += "," + std::to_string(r.page_grains) + "," + summary_note(r) + "\n";
  }
  return t;
}

void commit_set(const std::vector<page_output*>& files, std::mutex& lock) {
  for (page_output* f : files) f->write_out();
  // Taken after the bytes are written out, so that signals are held back just for the renaming,
  // not for the slow writing.
  const std::lock_guard hold(lock);
  std::size_t renamed = 0;
  try {
    for (; renamed < files.size(); ++renamed) files[renamed]->commit();
  } catch (...) {
    // `renamed` counts the commits that returned, so the file whose commit threw and those after
    // it are not unlinked here.
    for (std::size_t i = 0; i < renamed; ++i) ::unlink(files[i]->target().c_str());
    throw;
  }
}

std::unique_ptr<page_output> new_output(const std::string& name, std::size_t buffer) {
  return std::make_unique<page_output>(name, buffer, output_kind);
}

}  // namespace tjmap::junctions
