/*
 * Turns the result of a dry check of a run into an exit status, a text report and a JSON report.
 * Findings are gathered through add, and both reports keep the order in which they were added.
 * Counts and status are worked out from that list at each call, so nothing has to be kept in step
 * with it. The two reports share the sentence on how the run would end, which reads the page,
 * limit and file number fields; these must be filled in before a report is made.
 */
#include "check/findings.hpp"

#include <string_view>

namespace tjmap {

namespace {

// The switch has no default, so a compiler can warn when a level is added without a name here; the
// last return serves a value that no case names.
const char* level_name(level severity) {
  switch (severity) {
    case level::note:
      return "note";
    case level::warning:
      return "warning";
    case level::error:
      return "error";
  }
  return "note";
}

// Takes both forms whole, so the verb can agree as well: 0 gives "0 pages", 1 gives "1 page" and 2
// gives "2 pages".
std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Three pages of which one exists already give "3 pages (1 replaces an existing page)"; the
// parenthesis is dropped when nothing is replaced.
std::string pages_text(const check_report& r) {
  std::string text = counted(static_cast<int>(r.pages.size()), "page", "pages");
  if (!r.replaced.empty()) {
    text += " (" +
            counted(static_cast<int>(r.replaced.size()), "replaces an existing page",
                    "replace existing pages") +
            ")";
  }
  return text;
}

// Continues the sentence after pages_text, hence the leading "; ". With no pages it is empty, as
// the fit flags then describe nothing.
std::string sheets_text(const check_report& r) {
  if (r.pages.empty()) return "";
  const char* one = r.pages.size() == 1 ? "the page fits" : "the pages fit";
  const char* none = r.pages.size() == 1 ? "the page fits" : "the pages fit";
  if (r.fits_a4 && r.fits_letter) return std::string("; ") + one + " A4 and Letter";
  if (r.fits_a4) return std::string("; ") + one + " A4, not Letter";
  if (r.fits_letter) return std::string("; ") + one + " Letter, not A4";
  return std::string("; ") + none + " neither A4 nor Letter";
}

// The two indices count only once params_read is set; json_report leaves them out under the same
// condition.
std::string file_numbers_text(const check_report& r) {
  if (!r.params_read) return "";
  if (r.first_index == r.last_index) return " (file number " + std::to_string(r.first_index) + ")";
  return " (file numbers " + std::to_string(r.first_index) + " to " + std::to_string(r.last_index) +
         ")";
}

// What tjmap would do, in one sentence.
std::string outcome_text(const check_report& r) {
  switch (r.end) {
    case run_end::input_error:
      return "tjmap would stop before any file number: input.txt cannot be read (status 1)";
    case run_end::failed_check:
      return "tjmap would stop before any file number at the failed check (its message, then "
             "\"Program complete\", status 0)";
    case run_end::no_file_numbers:
      return "tjmap would handle no file number: last_index is below first_index";
    // Here and for io_error, stop_index and stop_file must be set, and pages holds what was
    // written before the stop.
    case run_end::limit:
      return "tjmap would stop at file number " + std::to_string(r.stop_index) + " (" +
             r.stop_file + ") at a limit (its message, then \"Program complete\", status 0), " +
             "after writing " + pages_text(r);
    case run_end::io_error:
      return "tjmap would stop at file number " + std::to_string(r.stop_index) + " (" +
             r.stop_file + ") with an error (status 1), after writing " + pages_text(r);
    case run_end::completes:
      break;
  }
  return "tjmap would go through every file number and write " + pages_text(r) + sheets_text(r);
}

// The key goes out unescaped, so it must be a plain literal without quotes or backslashes; the
// same holds for the two functions below.
void append_json_int(std::string& out, const char* key, long long value) {
  out += '"';
  out += key;
  out += "\":";
  out += std::to_string(value);
}

void append_json_text(std::string& out, const char* key, std::string_view value) {
  out += '"';
  out += key;
  out += "\":";
  out += json_string(value);
}

void append_json_list(std::string& out, const char* key, const std::vector<std::string>& items) {
  out += '"';
  out += key;
  out += "\":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += json_string(items[i]);
  }
  out += ']';
}

const char* end_name(run_end end) {
  switch (end) {
    case run_end::completes:
      return "completes";
    case run_end::no_file_numbers:
      return "no_file_numbers";
    case run_end::input_error:
      return "input_error";
    case run_end::failed_check:
      return "failed_check";
    case run_end::limit:
      return "limit";
    case run_end::io_error:
      return "io_error";
  }
  return "completes";
}

}  // namespace

void check_report::add(level severity, std::string file, std::int64_t line, std::string field,
                       std::string what) {
  findings.push_back({severity, std::move(file), line, std::move(field), std::move(what)});
}

int check_report::count(level severity) const {
  int n = 0;
  for (const finding& f : findings) n += f.severity == severity ? 1 : 0;
  return n;
}

// The status is no ranking: one error among three warnings gives 1, warnings alone give 2, and
// notes leave it at 0.
int check_report::status() const {
  if (count(level::error) > 0) return 1;
  if (count(level::warning) > 0) return 2;
  return 0;
}

// A line of 0 or less stands for the file as a whole and is left out, giving "name: error: what"
// instead of "name:4: error: what". The field appears only in the JSON report.
std::string finding_line(const finding& f) {
  std::string line = f.file;
  if (f.line > 0) line += ":" + std::to_string(f.line);
  line += ": ";
  line += level_name(f.severity);
  line += ": ";
  line += f.what;
  return line;
}

std::string text_report(const check_report& r) {
  // A finding that recurs word for word, at the same line, in other files (the
  // same mistake in every file of a long series) is one line that names them.
  std::string out;
  // Marks findings already folded into an earlier line, so that the outer loop passes over them.
  std::vector<bool> shown(r.findings.size(), false);
  for (std::size_t i = 0; i < r.findings.size(); ++i) {
    if (shown[i]) continue;
    const finding& f = r.findings[i];
    std::vector<std::string> others;
    for (std::size_t j = i + 1; j < r.findings.size(); ++j) {
      const finding& g = r.findings[j];
      // The field is not compared, so findings that differ only there still fold. A repeat in the
      // same file as f is not folded into f.
      if (!shown[j] && g.severity == f.severity && g.line == f.line && g.what == f.what &&
          g.file != f.file) {
        shown[j] = true;
        others.push_back(g.file);
      }
    }
    out += finding_line(f);
    if (others.size() == 1) {
      out += " (the same in " + others.front() + ")";
    } else if (others.size() > 1) {
      // The names stand in the order added: the same finding in files a, b and c prints under a
      // with "2 more files, b to c".
      out += " (the same in " + std::to_string(others.size()) + " more files, " + others.front() +
             " to " + others.back() + ")";
    }
    out += "\n";
  }
  // Counts cover every finding, folded ones included, so one printed line may add 3 to the errors.
  out += "summary: " + counted(r.count(level::error), "error", "errors") + ", " +
         counted(r.count(level::warning), "warning", "warnings") + ", " +
         counted(r.count(level::note), "note", "notes") + file_numbers_text(r) + "\n";
  out += outcome_text(r) + "\n";
  return out;
}

std::string json_report(const check_report& r) {
  std::string out = "{";
  append_json_int(out, "status", r.status());
  out += ',';
  append_json_int(out, "errors", r.count(level::error));
  out += ',';
  append_json_int(out, "warnings", r.count(level::warning));
  out += ',';
  append_json_int(out, "notes", r.count(level::note));
  out += ',';
  // Each optional group ends with its own comma, which is valid because other members always
  // follow.
  if (r.params_read) {
    append_json_int(out, "first_index", r.first_index);
    out += ',';
    append_json_int(out, "last_index", r.last_index);
    out += ',';
  }
  append_json_text(out, "end", end_name(r.end));
  out += ',';
  if (r.end == run_end::limit || r.end == run_end::io_error) {
    append_json_int(out, "stop_index", r.stop_index);
    out += ',';
    append_json_text(out, "stop_file", r.stop_file);
    out += ',';
  }
  append_json_list(out, "pages", r.pages);
  out += ',';
  append_json_list(out, "replaced", r.replaced);
  out += ",\"fits_a4\":";
  out += r.fits_a4 ? "true" : "false";
  out += ",\"fits_letter\":";
  out += r.fits_letter ? "true" : "false";
  out += ",\"findings\":[";
  for (std::size_t i = 0; i < r.findings.size(); ++i) {
    const finding& f = r.findings[i];
    if (i > 0) out += ',';
    out += '{';
    append_json_text(out, "level", level_name(f.severity));
    out += ',';
    append_json_text(out, "file", f.file);
    out += ',';
    // Written even when 0, unlike in finding_line, so every finding object has the same keys.
    append_json_int(out, "line", f.line);
    out += ',';
    append_json_text(out, "field", f.field);
    out += ',';
    append_json_text(out, "what", f.what);
    out += '}';
  }
  out += "],";
  append_json_text(out, "summary", outcome_text(r));
  out += "}\n";
  return out;
}

std::string json_string(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative, pass the test below 0x20 and
    // index hex out of range.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace tjmap
