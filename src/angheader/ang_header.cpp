/*
 * Turns the "#" lines that open a map file into one ang_header, then settles which data columns
 * hold image quality, confidence index and phase. read_ang_header drives the work: it passes the
 * header lines to read_ang_header_line in file order, then calls finish_ang_header once, with the
 * first line that has no "#" near its start or with nothing at the end of the file. The order
 * matters, because material, formula, symmetry and lattice keys belong to the phase added last. A
 * value that does not parse raises no error.
 */
#include "angheader/ang_header.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "textin/file_counts.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {

namespace {

// The carriage return counts as a blank, so the end of a CR LF line does not stick to the last
// word or name.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Changes ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97).
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The first blank-separated word of `text`.
std::string_view first_word(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !is_blank(text[end])) ++end;
  return text.substr(0, end);
}

// Header values are plain decimals, as the acquisition system writes them.
bool parse_int(std::string_view word, std::int32_t& out) {
  const char* const end = word.data() + word.size();
  std::int32_t v = 0;
  const auto [stop, ec] = std::from_chars(word.data(), end, v);
  // The number must use up the whole word: "12" passes, "12.5" stops at the point and fails, and a
  // value too large for 32 bits fails through ec. `out` is written only on success, so a failed
  // parse leaves the caller's value as it was.
  if (ec != std::errc{} || stop != end || word.empty()) return false;
  out = v;
  return true;
}

bool parse_float(std::string_view word, float& out) {
  const char* const end = word.data() + word.size();
  float v = 0;
  const auto [stop, ec] = std::from_chars(word.data(), end, v);
  // from_chars also accepts "inf" and "nan"; isfinite keeps them out of the header.
  if (ec != std::errc{} || stop != end || word.empty() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// The column names of COLUMN_HEADERS: comma-separated, blanks trimmed.
std::vector<std::string> split_names(std::string_view text) {
  std::vector<std::string> names;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view name = trim_blanks(text.substr(0, comma));
    // An empty name between commas is kept, so that later names stay at their column: "IQ,,CI"
    // gives three names with CI at index 2. Empty text after the last comma adds nothing, so
    // "IQ,CI," gives two.
    if (!name.empty() || comma != std::string_view::npos) names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return names;
}

// The column of a map's names whose name is one of `names` (any case), or -1.
int find_column(const std::vector<std::string>& columns,
                std::initializer_list<std::string_view> names) {
  // Columns form the outer loop, so the leftmost matching column wins, whatever the order of
  // `names`.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    for (const std::string_view name : names) {
      if (same_word(columns[i], name)) return static_cast<int>(i);
    }
  }
  return -1;
}

bool is_value_separator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '\r';
}

}  // namespace

// A run of separators counts as one, so "1, 2" holds two values and ",," none. Words are counted
// without checking that they are numbers.
std::int32_t count_line_values(std::string_view line) {
  std::int32_t values = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_value_separator(line[i])) ++i;
    if (i == line.size()) break;
    ++values;
    while (i < line.size() && !is_value_separator(line[i])) ++i;
  }
  return values;
}

void read_ang_header_line(std::string_view line, ang_header& header) {
  // Noted before the line is shortened, because COLUMN_HEADERS must know whether its last name may
  // be incomplete.
  const bool cut = line.size() > ang_header_line_length;
  line = line.substr(0, ang_header_line_length);
  const std::size_t mark = line.find('#');
  if (mark == std::string_view::npos) return;
  std::string_view rest = trim_blanks(line.substr(mark + 1));
  std::size_t key_end = 0;
  while (key_end < rest.size() &&
         (std::isalnum(static_cast<unsigned char>(rest[key_end])) || rest[key_end] == '_')) {
    ++key_end;
  }
  const std::string_view key = rest.substr(0, key_end);
  rest = trim_blanks(rest.substr(key_end));
  // One ":" or "=" after the key is optional: "XSTEP: 0.5" and "XSTEP 0.5" give the same value.
  if (!rest.empty() && (rest.front() == ':' || rest.front() == '=')) {
    rest = trim_blanks(rest.substr(1));
  }
  if (key.empty() || rest.empty()) return;
  const std::string_view value = first_word(rest);

  if (same_word(key, ang_key::phase)) {
    ang_phase phase;
    if (parse_int(value, phase.number)) header.phases.push_back(std::move(phase));
    return;
  }
  // Null until a phase has been added; phase keys that come earlier are dropped.
  ang_phase* const phase = header.phases.empty() ? nullptr : &header.phases.back();
  if (same_word(key, ang_key::material_name)) {
    if (phase) phase->material_name = std::string(rest);
  } else if (same_word(key, ang_key::formula)) {
    if (phase) phase->formula = std::string(rest);
  } else if (same_word(key, ang_key::symmetry)) {
    if (phase) phase->has_symmetry = parse_int(value, phase->symmetry_code);
  } else if (same_word(key, ang_key::lattice_constants)) {
    if (!phase) return;
    float lattice[6];
    std::string_view words = rest;
    int n = 0;
    for (; n < 6; ++n) {
      words = trim_blanks(words);
      const std::string_view word = first_word(words);
      if (!parse_float(word, lattice[n])) break;
      words.remove_prefix(word.size());
    }
    // All six numbers or none: they are parsed into a local array, so a line with five leaves the
    // phase's lattice and its flag untouched.
    if (n == 6) {
      std::copy(lattice, lattice + 6, phase->lattice);
      phase->has_lattice = true;
    }
  } else if (same_word(key, ang_key::grid)) {
    header.grid_text = std::string(value);
    if (same_word(value, ang_key::square_grid)) {
      header.grid = ang_grid::sqr;
    } else if (same_word(value, ang_key::hex_grid)) {
      header.grid = ang_grid::hex;
    } else {
      // An unknown word clears the kind set by an earlier GRID line, while grid_text still holds
      // the word as written.
      header.grid.reset();
    }
  } else if (same_word(key, ang_key::x_step) || same_word(key, ang_key::y_step)) {
    float v = 0;
    if (parse_float(value, v)) {
      (same_word(key, ang_key::x_step) ? header.x_step : header.y_step) = v;
    }
  } else if (same_word(key, ang_key::n_cols_odd)) {
    std::int32_t v = 0;
    if (parse_int(value, v)) header.n_cols_odd = v;
  } else if (same_word(key, ang_key::n_cols_even)) {
    std::int32_t v = 0;
    if (parse_int(value, v)) header.n_cols_even = v;
  } else if (same_word(key, ang_key::n_rows)) {
    std::int32_t v = 0;
    if (parse_int(value, v)) header.n_rows = v;
  } else if (same_word(key, ang_key::column_count)) {
    std::int32_t v = 0;
    // A count of zero or less is ignored, which leaves finish_ang_header to derive one.
    if (parse_int(value, v) && v > 0) {
      header.column_count = v;
      header.has_column_count = true;
    }
  } else if (same_word(key, ang_key::column_headers)) {
    header.column_names = split_names(rest);
    // The last name of a line cut at its 100th byte may be cut too.
    if (cut && !header.column_names.empty()) header.column_names.pop_back();
    // If the cut name was the only one, the list is now empty and the flag stays false, so the
    // usual names apply.
    header.has_column_headers = !header.column_names.empty();
  }
}

void finish_ang_header(std::string_view first_data_line, ang_header& header) {
  header.first_line_values = count_line_values(first_data_line);
  // The count comes from COLUMN_COUNT first, then from the number of names, and last from the
  // values on the first data line.
  if (!header.has_column_count) {
    header.column_count = header.has_column_headers
                              ? static_cast<std::int32_t>(header.column_names.size())
                              : header.first_line_values;
  }
  if (!header.has_column_headers) {
    header.column_names.clear();
    for (std::int32_t i = 0; i < header.column_count; ++i) {
      header.column_names.emplace_back(i < ang_column::usual_count
                                           ? std::string(usual_column_names[i])
                                           : "column " + std::to_string(i + 1));
    }
    // With five columns, the usual image quality index 5 is out of range and becomes -1.
    const auto usual = [&](int column) { return column < header.column_count ? column : -1; };
    header.iq_column = usual(ang_column::iq);
    header.ci_column = usual(ang_column::ci);
    header.phase_column = usual(ang_column::phase);
  } else {
    // Fills up a short list so that each counted column has a name: three names with a count of 5
    // gain "column 4" and "column 5".
    for (auto i = static_cast<std::int32_t>(header.column_names.size()); i < header.column_count;
         ++i) {
      header.column_names.push_back("column " + std::to_string(i + 1));
    }
    const auto named = [&](std::initializer_list<std::string_view> names) {
      const int column = find_column(header.column_names, names);
      // A name found beyond the declared COLUMN_COUNT is treated as absent.
      return column < header.column_count || !header.has_column_count ? column : -1;
    };
    header.iq_column = named({"IQ", "Image Quality"});
    header.ci_column = named({"CI", "Confidence Index"});
    header.phase_column = named({"Phase index", "Phase"});
  }
  // A column the data lines do not hold cannot be read: reading on would take
  // the next line's numbers.
  if (header.first_line_values > 0) {
    // With six values on the line, indexes 0 to 5 exist, so a confidence index column of 6 becomes
    // -1. Without a data line there is nothing to compare, and the columns stay as the header gave
    // them.
    for (int* column : {&header.iq_column, &header.ci_column, &header.phase_column}) {
      if (*column >= header.first_line_values) *column = -1;
    }
  }
}

ang_header read_ang_header(const std::string& file) {
  line_reader lines(file, line_reader::open_mode::existing);
  ang_header header;
  std::string_view line;
  while (lines.next_line(line)) {
    // Only the start of the line is searched, so a "#" further along does not make it a header
    // line.
    if (line.substr(0, header_probe_length).find('#') == std::string_view::npos) {
      finish_ang_header(line, header);
      return header;
    }
    ++header.header_lines;
    read_ang_header_line(line, header);
  }
  finish_ang_header({}, header);
  return header;
}

const ang_phase* phase_of_index(const ang_header& header, std::int32_t index) {
  for (const ang_phase& phase : header.phases) {
    if (phase.number == index) return &phase;
  }
  // Reached only when no phase has this number, so a lone phase numbered 1 also answers to index
  // 0, while an exact match goes first.
  if (index == 0 && header.phases.size() == 1) return &header.phases.front();
  return nullptr;
}

}  // namespace tjmap
