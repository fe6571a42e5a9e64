// tjmap-check end to end: one table of run folders, each mistake a user makes
// and clean runs, with the exact report and status; the folder is unchanged
// afterwards (a directory snapshot), and tjmap run there afterwards ends as the
// report says it would.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "dir_snapshot.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

// The root that copy_example reads from. The examples are copied into a temp_dir before a case
// edits them, so the tree itself is not changed by the edits.
const fs::path source = TJMAP_SOURCE_DIR;

// Puts a CR in front of each LF, so "a\nb\n" becomes "a\r\nb\r\n". The input must have plain LF
// ends: a line that already ends in CR LF would get a second CR.
std::string crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Replaces line `n` (1-based) of `text` with `line`.
std::string with_line(const std::string& text, int n, const std::string& line) {
  // The text is rebuilt line by line and the total number of lines stays the same, so several
  // calls in a row can use the line numbers of the original text. With n = 2, "a\nb\n" and "X"
  // give "a\nX\n". An n past the last line changes no line, so a mistyped number passes silently
  // here.
  std::string out;
  int number = 1;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // On a last line without a newline, end is npos and the length is a huge number; substr cuts
    // it to what is left of the text.
    const std::string current = text.substr(start, end - start);
    // The newline is added here, so `line` must come without one. A last line that had none gets
    // one.
    out += (number == n ? line : current) + "\n";
    ++number;
    // After a final newline, start equals the size and the loop ends, so no empty line is added
    // behind it.
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// The example's inputs only: `make demo` leaves pages and pictures beside them.
void copy_example(const temp_dir& dir, const char* name) {
  for (const auto& entry : fs::directory_iterator(source / "examples" / name)) {
    const std::string file = entry.path().filename().string();
    const std::string suffix = entry.path().extension().string();
    // Maps pass by .ang; input.txt and the segment files pass by .txt. Other files stay behind,
    // because a page already in the folder would make the report speak of replaced pages.
    if (file != "input.txt" && suffix != ".ang" && suffix != ".txt") continue;
    dir.write(file, read_file(entry.path()));
  }
}

// The matched example with the scales at which its dots touch.
void matched_example(const temp_dir& dir) {
  copy_example(dir, "matched");
  std::string in = dir.read("input.txt");
  in = with_line(in, 14, "2.0       x_scale");
  in = with_line(in, 15, "2.0       y_scale");
  dir.write("input.txt", in);
}

// The HEX example in radians with file numbers 1 and 2, at the same scales as the matched one. Its
// rows alternate 121 and 120 points, which the grid and angle cases below rely on.
void plain_example(const temp_dir& dir) {
  copy_example(dir, "plain");
  std::string in = dir.read("input.txt");
  in = with_line(in, 14, "2.0       x_scale");
  in = with_line(in, 15, "2.0       y_scale");
  dir.write("input.txt", in);
}

// Replaces a whole line of input.txt, so `text` must bring the value and its label. The line
// number is the field's place in the order shown in small_input (1 ang_stem, 9 n_rows, 16
// in_radians), and the reports quote the same number as input.txt:N.
void edit_input(const temp_dir& dir, int line, const std::string& text) {
  dir.write("input.txt", with_line(dir.read("input.txt"), line, text));
}

// A small series: one SQR map of 2 x 3 points in degrees and one group of six
// segments inside it.
const std::string small_input =
    "scan   ang_stem\n1   tj_mode\nseg   txt_stem\n1   first_index\n1   last_index\n"
    "1   grid_type\n1.0   x_step\n1.0   y_step\n2   n_rows\n3   n_cols_odd\n3   n_cols_even\n"
    "50   x_offset\n100   y_offset\n1.0   x_scale\n1.0   y_scale\n0   in_radians\n";
const std::string small_map =
    "# GRID: SqrGrid\n# NCOLS_EVEN: 3\n# NROWS: 2\n"
    "30 45 10 0 0\n60 45 10 1 0\n90 45 0 2 0\n20 30 40 0 1\n10 20 30 1 1\n30 45 10 2 1\n";
// One header line and n rows of ten numbers, so row i stands on file line i + 1. Columns 7 to 10
// are the end points, (0.5, 0.5) to (1.5, 0.5), which lie inside small_map. Only the first column
// differs from row to row. An n of 0 gives just the header.
std::string segment_rows(int n) {
  std::string out = "# grain_a grain_b grain_c angle length layer x1 y1 x2 y2\n";
  for (int i = 1; i <= n; ++i) out += std::to_string(i) + " 2 3 62.5 2.75 1 0.5 0.5 1.5 0.5\n";
  return out;
}

// The smallest clean run folder; cases call it first and then break one thing. The map and the
// segment file have different stems, scan and seg, so a report shows by its file name which of the
// two it means.
void small_series(const temp_dir& dir) {
  dir.write("input.txt", small_input);
  dir.write("scan_001.ang", small_map);
  dir.write("seg_001.txt", segment_rows(6));
}

// A real map header and its data, as file number 1 of a series, with the
// input.txt that tjmap-check --init writes for it.
std::function<void(const temp_dir&)> real_map(const char* name, bool as_crlf) {
  // Captures the pointer, not the characters, so `name` must outlive the returned function; the
  // string literals in the table do.
  return [name, as_crlf](const temp_dir& dir) {
    std::string map = read_file(fs::path(TJMAP_REAL_ANG_DIR) / name);
    dir.write("scan_001.ang", as_crlf ? crlf(map) : map);
    dir.write("scan_001.txt", segment_rows(6));
    // --init reads the map, so the map has to be in place first. This runs while the folder is
    // being made, before the test takes its snapshot, so the new input.txt does not count as a
    // change made by the check.
    const tool_result init =
        run_tool(dir.path(), {{}, {"--init", "scan_001.ang"}}, TJMAP_CHECK_BINARY);
    // A failed ASSERT returns from this lambda only. The test records the failure and still goes
    // on to run the check in the half-made folder.
    ASSERT_EQ(init.exit_status, 0) << init.err;
  };
}

// One row of the table. In the rows below, `status` is 1 when the report has an error, 2 when it
// has warnings but no error, and 0 when it has notes at most.
struct run_folder {
  const char* name;
  // Fills an empty folder. It must leave the folder just as the check should find it, since the
  // snapshot is taken right afterwards.
  std::function<void(const temp_dir&)> make;
  std::string report;  // standard output of tjmap-check
  int status;          // its exit status
  // Kept apart from `status` because the two can differ: when tjmap stops at a failed check or a
  // limit it prints its message and ends with 0, while tjmap-check reports an error and ends with
  // 1.
  int tjmap_status;    // the exit status of tjmap run there afterwards
};

// Has to stand above run_folders: the table copies it while it is being initialized, and objects
// in one source file are initialized from top to bottom.
const std::string complete_3 =
    "tjmap would go through every file number and write 3 pages; the pages fit A4 and "
    "Letter\n";

// Each row gets a folder of its own, so rows do not depend on their order. Reports are compared as
// whole strings, so any change to the tool's wording, line order or number format has to be made
// here too.
const run_folder run_folders[] = {
    {"clean: the matched example", matched_example,
     "summary: 0 errors, 0 warnings, 0 notes (file numbers 1 to 3)\n" + complete_3, 0, 0},
    {"clean: the plain example (HEX, radians)", plain_example,
     "summary: 0 errors, 0 warnings, 0 notes (file numbers 1 to 2)\n"
     "tjmap would go through every file number and write 2 pages; the pages fit A4 and "
     "Letter\n",
     0, 0},
    {"clean: a small series", small_series,
     "summary: 0 errors, 0 warnings, 0 notes (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and "
     "Letter\n",
     0, 0},
    {"mistyped txt_stem over existing pages",
     [](const temp_dir& d) {
       matched_example(d);
       // A real tjmap run puts the three pages in place, which is what makes the report say
       // "replacing the existing page". It must come before the stem is changed: run afterwards,
       // tjmap would create the empty scna files itself and the check would no longer find them
       // missing.
       ASSERT_EQ(run_tool(d.path()).exit_status, 0);
       edit_input(d, 3, "scna   txt_stem");
     },

     "scna_001.txt: warning: does not exist: tjmap would create it empty and draw map_scan_001.ps "
     "without segments, replacing the existing page (txt_stem, input.txt:3)\n"
     "scna_002.txt: warning: does not exist: tjmap would create it empty and draw map_scan_002.ps "
     "without segments, replacing the existing page (txt_stem, input.txt:3)\n"
     "scna_003.txt: warning: does not exist: tjmap would create it empty and draw map_scan_003.ps "
     "without segments, replacing the existing page (txt_stem, input.txt:3)\n"
     "summary: 0 errors, 3 warnings, 0 notes (file numbers 1 to 3)\n"
     "tjmap would go through every file number and write 3 pages (3 replace existing pages); the "
     "pages fit A4 and Letter\n",
     2, 0},
    {"n_cols_even 130 instead of 140",
     [](const temp_dir& d) {
       matched_example(d);
       // Too small a count asks for 100 x 130 = 13000 of the 14000 points. The file does not run
       // out, so this is a warning and tjmap still ends with 0; compare the 150 case below.
       edit_input(d, 11, "130   n_cols_even");
     },
     "input.txt:11: warning: n_cols_even is 130, but the rows hold 140 points: set n_cols_even to "
     "140 (scan_001.ang to scan_003.ang, 3 maps)\n"
     "summary: 0 errors, 1 warning, 0 notes (file numbers 1 to 3)\n"
     "tjmap would go through every file number and write 3 pages; the pages fit A4 and Letter\n",
     2, 0},
    {"a band of badly indexed points",
     [](const temp_dir& d) {
       // Row 5 of a 10 x 10 map: CI 0.05 and angles that change from point to point.
       std::string map = "# Phase 1\n# MaterialName Iron\n# Symmetry 43\n";
       for (int j = 0; j < 10; ++j) {
         for (int k = 0; k < 10; ++k) {
           char line[96];
           // The angles step by 0.7, 0.3 and 1.1 from one point to the next, so neighbours are
           // unlike. fmod keeps them below 6.0, 3.0 and 6.0, short of a full turn, so they are not
           // taken for the marks of points that are not indexed. At k = 9 the first angle is 6.3,
           // which becomes 0.3.
           if (j == 4) {
             std::snprintf(line, sizeof line, "%.1f %.1f %.1f %d %d 100 0.05 1\n",
                           std::fmod(k * 0.7, 6.0), std::fmod(k * 0.3, 3.0),
                           std::fmod(k * 1.1, 6.0), k, j);
           } else {
             // The other nine rows are two plain grains, columns 0 to 4 and 5 to 9, with a CI of
             // 0.8. Their repeated angles and high CI leave just the ten points of row 5 to be
             // counted.
             std::snprintf(line, sizeof line, "%s %d %d 100 0.8 1\n",
                           k < 5 ? "0.5 0.5 0.5" : "1.5 1.0 2.0", k, j);
           }
           map += line;
         }
       }
       d.write("scan_001.ang", map);
       d.write("scan_001.txt", segment_rows(6));
       const tool_result init =
           run_tool(d.path(), {{}, {"--init", "scan_001.ang"}}, TJMAP_CHECK_BINARY);
       // As in real_map, a failure here leaves the lambda but not the test.
       ASSERT_EQ(init.exit_status, 0) << init.err;
     },
     "scan_001.ang: note: 10 of 100 points (10.0%) look badly indexed: a CI from 0 to below 0.1 "
     "and angles unlike those of the point before (CI 10% 0.8, 50% 0.8, 90% 0.8; IQ 10% 100, 50% "
     "100, 90% 100): the figure and the junctions count them as indexed; tjmap-figure --min-ci "
     "0.1 leaves them out, tjmap-junctions --min-ci 0.1 --fill 4 gives them the grains around "
     "them\n"
     "summary: 0 errors, 0 warnings, 1 note (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and Letter\n",
     0, 0},
    {"x_step 2 instead of 0.5",
     [](const temp_dir& d) {
       matched_example(d);
       // The page is drawn from the coordinates in the map, so a wrong step does not alter it and
       // the result is a note with status 0, not a warning.
       edit_input(d, 7, "2.0   x_step");
     },
     "input.txt:7: note: x_step is 2, but the points of a row are 0.5 apart: tjmap's page is the "
     "same, but tjmap-figure draws its cells and tjmap-junctions finds its junctions on the grid "
     "of x_step (set x_step to 0.5) (scan_001.ang to scan_003.ang, 3 maps)\n"
     "summary: 0 errors, 0 warnings, 1 note (file numbers 1 to 3)\n" +
         complete_3,
     0, 0},
    {"n_cols_even 150 instead of 140",
     [](const temp_dir& d) {
       matched_example(d);
       // Asks for 100 x 150 = 15000 points where the file has 14000. Reading stops at point 14001:
       // 93 full rows of 150 take 13950, which leaves row 94, column 51. The error is counted once
       // per map, hence 3 errors under one printed line.
       edit_input(d, 11, "150   n_cols_even");
     },
     "scan_001.ang: error: the file ends after line 14032 in map point 14001 of 15000 (row 94, "
     "column 51); input.txt asks for 15000 points: n_rows 100 x n_cols_even 150 (the same in 2 "
     "more files, scan_002.ang to scan_003.ang)\n"
     "input.txt:11: warning: n_cols_even is 150, but the rows hold 140 points: set n_cols_even to "
     "140 (scan_001.ang to scan_003.ang, 3 maps)\n"
     "summary: 3 errors, 1 warning, 0 notes (file numbers 1 to 3)\n"
     "tjmap would stop at file number 1 (scan_001.ang) with an error (status 1), after writing 0 "
     "pages\n",
     1, 1},
    {"radians read as degrees",
     [](const temp_dir& d) {
       plain_example(d);
       // The plain example is in radians, so its largest angle, 6.20458, stays below 2 pi (about
       // 6.283). That is the sign the warning goes by.
       edit_input(d, 16, "0   in_radians");
     },
     "input.txt:16: warning: in_radians is 0, but no angle is above 2 pi (the largest is 6.20458): "
     "they look like radians, which tjmap would read as degrees and draw nearly all red; set "
     "in_radians to 1 (hexscan_001.ang to hexscan_002.ang, 2 maps)\n"
     "summary: 0 errors, 1 warning, 0 notes (file numbers 1 to 2)\n"
     "tjmap would go through every file number and write 2 pages; the pages fit A4 and Letter\n",
     2, 0},
    {"degrees read as radians",
     [](const temp_dir& d) {
       matched_example(d);
       // The opposite mistake: an angle of 351.64792 cannot be radians within one turn.
       edit_input(d, 16, "1   in_radians");
     },
     "input.txt:16: warning: in_radians is 1, but angles reach 351.64792, above 2 pi: they are "
     "degrees; set in_radians to 0 (scan_001.ang to scan_003.ang, 3 maps)\n"
     "summary: 0 errors, 1 warning, 0 notes (file numbers 1 to 3)\n"
     "tjmap would go through every file number and write 3 pages; the pages fit A4 and Letter\n",
     2, 0},
    {"a HEX map declared SQR",
     [](const temp_dir& d) {
       plain_example(d);
       // Read as SQR, the map is asked for n_cols_even points in every row, fewer than the 121 and
       // 120 it holds. The file does not run out, so tjmap finishes and this is only a warning.
       edit_input(d, 6, "1   grid_type");
     },
     "input.txt:6: warning: grid_type is 1 (SQR), but the rows alternate 121 and 120 points (HEX): "
     "set grid_type to 0 (hexscan_001.ang to hexscan_002.ang, 2 maps)\n"
     "summary: 0 errors, 1 warning, 0 notes (file numbers 1 to 2)\n"
     "tjmap would go through every file number and write 2 pages; the pages fit A4 and Letter\n",
     2, 0},
    {"a SQR map declared HEX",
     [](const temp_dir& d) {
       matched_example(d);
       // A HEX grid takes one more point in each of the 50 odd rows: 100 x 140 + 50 = 14050. Point
       // 14001 falls in row 100: 49 pairs of rows hold 49 x 281 = 13769 points, row 99 brings that
       // to 13910, and 91 more give column 91.
       edit_input(d, 6, "0   grid_type");
     },
     "scan_001.ang: error: the file ends after line 14032 in map point 14001 of 14050 (row 100, "
     "column 91); input.txt asks for 14050 points: n_rows 100 x n_cols_even 140, and one more in "
     "each odd row (n_cols_odd, HEX grid) (the same in 2 more files, scan_002.ang to "
     "scan_003.ang)\n"
     "input.txt:6: warning: grid_type is 0 (HEX), but every row holds 140 points (SQR): set "
     "grid_type to 1 (scan_001.ang to scan_003.ang, 3 maps)\n"
     "summary: 3 errors, 1 warning, 0 notes (file numbers 1 to 3)\n"
     "tjmap would stop at file number 1 (scan_001.ang) with an error (status 1), after writing 0 "
     "pages\n",
     1, 1},
    {"n_rows beyond the data",
     [](const temp_dir& d) {
       small_series(d);
       // Three rows of 3 ask for 9 points and the map has 6, so reading fails at point 7, which is
       // row 3, column 1.
       edit_input(d, 9, "3   n_rows");
     },
     "scan_001.ang: error: the file ends after line 9 in map point 7 of 9 (row 3, column 1); "
     "input.txt asks for 9 points: n_rows 3 x n_cols_even 3\n"
     "input.txt:9: warning: n_rows is 3, but the map holds 2 complete rows; set n_rows to 2 "
     "(scan_001.ang)\n"
     "summary: 1 error, 1 warning, 0 notes (file number 1)\n"
     "tjmap would stop at file number 1 (scan_001.ang) with an error (status 1), after writing 0 "
     "pages\n",
     1, 1},
    {"n_rows short of the data",
     [](const temp_dir& d) {
       small_series(d);
       // Too few rows do not make the read fail; they silently lose data, so this is a warning and
       // tjmap ends with 0.
       edit_input(d, 9, "1   n_rows");
     },
     "input.txt:9: warning: n_rows is 1, but the map holds 2 complete rows: row 2 would not be "
     "drawn; set n_rows to 2 (scan_001.ang)\n"
     "summary: 0 errors, 1 warning, 0 notes (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and Letter\n",
     2, 0},
    {"an unquoted stem with a directory",
     [](const temp_dir& d) {
       small_series(d);
       // The copy reads the file that the next line removes, so the two steps cannot be swapped.
       // The segment file stays in the run folder, as txt_stem has no directory.
       d.write("maps/scan_001.ang", d.read("scan_001.ang"));
       std::filesystem::remove(d / "scan_001.ang");
       // Without quotes the name ends at the slash, so the stem is "maps" and the map looked for
       // is maps_001.ang, beside the directory and not in it.
       edit_input(d, 1, "maps/scan   ang_stem");
     },
     "input.txt:1: warning: ang_stem is read as \"maps\": a name without quotes ends at its first "
     "\"/\"; write it in quotes: 'maps/scan'\n"
     "maps_001.ang: error: does not exist: tjmap would create it empty and stop with an error "
     "(ang_stem, input.txt:1)\n"
     "summary: 1 error, 1 warning, 0 notes (file number 1)\n"
     "tjmap would stop at file number 1 (maps_001.ang) with an error (status 1), after writing 0 "
     "pages\n",
     1, 1},
    {"the quoted stem with a directory",
     [](const temp_dir& d) {
       small_series(d);
       d.write("maps/scan_001.ang", d.read("scan_001.ang"));
       std::filesystem::remove(d / "scan_001.ang");
       // The same folder as in the case before, with quotes as the one difference, which shows
       // that the advice given there leads to a clean report.
       edit_input(d, 1, "'maps/scan'   ang_stem");
     },
     "summary: 0 errors, 0 warnings, 0 notes (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and Letter\n",
     0, 0},
    {"grid_type 2 fails a check",
     [](const temp_dir& d) {
       small_series(d);
       // The value is a readable integer but fails tjmap's own check. That stop comes before any
       // file number, so the summary names none, and tjmap ends with 0.
       edit_input(d, 6, "2   grid_type");
     },
     "input.txt:6: error: line 6 of input is not a valid grid: use only 0 = HEX, 1 = SQR\n"
     "summary: 1 error, 0 warnings, 0 notes\n"
     "tjmap would stop before any file number at the failed check (its message, then \"Program "
     "complete\", status 0)\n",
     1, 0},
    {"n_rows above the limit",
     [](const temp_dir& d) {
       small_series(d);
       // One above the limit of 3000. No map that large is needed, as the check on the field comes
       // before the maps are read.
       edit_input(d, 9, "3001   n_rows");
     },
     "input.txt:9: error: Number of rows exceeds size limit of 3000: redimension map, edit this "
     "check,  and recompile\n"
     "summary: 1 error, 0 warnings, 0 notes\n"
     "tjmap would stop before any file number at the failed check (its message, then \"Program "
     "complete\", status 0)\n",
     1, 0},
    {"an integer field holding a real",
     [](const temp_dir& d) {
       small_series(d);
       // Unlike the two cases above, the line cannot be read at all, so tjmap ends with 1 and not
       // with 0.
       edit_input(d, 9, "2.0   n_rows");
     },
     "input.txt:9: error: expected an integer for n_rows, found \"2.0\"\n"
     "summary: 1 error, 0 warnings, 0 notes\n"
     "tjmap would stop before any file number: input.txt cannot be read (status 1)\n",
     1, 1},
    {"no input.txt",
     [](const temp_dir& d) {
       small_series(d);
       std::filesystem::remove(d / "input.txt");
     },
     "input.txt: error: cannot open: No such file or directory\n"
     "summary: 1 error, 0 warnings, 0 notes\n"
     "tjmap would stop before any file number: input.txt cannot be read (status 1)\n",
     1, 1},
    {"last_index below first_index",
     [](const temp_dir& d) {
       small_series(d);
       // Both ends are edited so that the range 5 to 3 is empty. The files for those numbers do
       // not exist, and the report does not complain of them because none would be opened.
       edit_input(d, 4, "5   first_index");
       edit_input(d, 5, "3   last_index");
     },
     "input.txt:5: warning: last_index 3 is below first_index 5: tjmap would handle no file "
     "number\n"
     "summary: 0 errors, 1 warning, 0 notes (file numbers 5 to 3)\n"
     "tjmap would handle no file number: last_index is below first_index\n",
     2, 0},
    {"a missing map in the middle",
     [](const temp_dir& d) {
       matched_example(d);
       // File number 1 is still complete, so tjmap writes its page before it stops at number 2;
       // that is the "1 page" in the report.
       std::filesystem::remove(d / "scan_002.ang");
     },
     "scan_002.ang: error: does not exist: tjmap would create it empty and stop with an error "
     "(ang_stem, input.txt:1)\n"
     "summary: 1 error, 0 warnings, 0 notes (file numbers 1 to 3)\n"
     "tjmap would stop at file number 2 (scan_002.ang) with an error (status 1), after writing 1 "
     "page\n",
     1, 1},
    {"a blank line among the segment rows",
     [](const temp_dir& d) {
       small_series(d);
       d.write("seg_001.txt", segment_rows(3) + "\n" + segment_rows(3).substr(58));
     },
     "seg_001.txt:5: error: blank line where segment row 4 belongs: every line after the header "
     "is one segment row of 10 numbers\n"
     "summary: 1 error, 0 warnings, 0 notes (file number 1)\n"
     "tjmap would stop at file number 1 (seg_001.txt) with an error (status 1), after writing 0 "
     "pages\n",
     1, 1},
    {"rows after the last group of six",
     [](const temp_dir& d) {
       small_series(d);
       d.write("seg_001.txt", segment_rows(8));
     },
     "seg_001.txt:8: warning: rows 7 to 8 come after the last whole group of six and are not drawn "
     "(tj_mode 1 draws groups of six; 0 draws every row)\n"
     "summary: 0 errors, 1 warning, 0 notes (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and Letter\n",
     2, 0},
    {"the same mistake in every file of a series",
     [](const temp_dir& d) {
       small_series(d);
       edit_input(d, 5, "3   last_index");
       // The three segment files are alike, so the report prints the warning once and names the
       // range of the others, while the summary still counts 3 warnings.
       for (const char* n : {"1", "2", "3"}) {
         d.write(std::string("scan_00") + n + ".ang", small_map);
         d.write(std::string("seg_00") + n + ".txt", segment_rows(8));
       }
     },
     "seg_001.txt:8: warning: rows 7 to 8 come after the last whole group of six and are not "
     "drawn (tj_mode 1 draws groups of six; 0 draws every row) (the same in 2 more files, "
     "seg_002.txt to seg_003.txt)\n"
     "summary: 0 errors, 3 warnings, 0 notes (file numbers 1 to 3)\n"
     "tjmap would go through every file number and write 3 pages; the pages fit A4 and Letter\n",
     2, 0},
    {"segments of another map",
     [](const temp_dir& d) {
       small_series(d);
       d.write("seg_001.txt", with_line(segment_rows(6), 3, "1 2 3 4 5 6 40 30 41 31"));
     },
     "seg_001.txt:3: warning: segment row 2 runs from (40, 30) to (41, 31), outside the map (x 0 "
     "to 2, y 0 to 1); 1 of 6 rows drawn do: do they belong to this map?\n"
     "summary: 0 errors, 1 warning, 0 notes (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and Letter\n",
     2, 0},
    {"more segments than the limit",
     [](const temp_dir& d) {
       small_series(d);
       // One row more than the limit of 10000.
       d.write("seg_001.txt", segment_rows(10001));
     },
     "seg_001.txt: error: 10001 rows, more than 10000: tjmap would stop with \"there are too many "
     "TJ segments (limit is 10000): redimension segment matrix, edit this check, and recompile\" "
     "(status 0) and handle no later file number\n"
     "summary: 1 error, 0 warnings, 0 notes (file number 1)\n"
     "tjmap would stop at file number 1 (seg_001.txt) at a limit (its message, then \"Program "
     "complete\", status 0), after writing 0 pages\n",
     1, 0},
    {"more orientations than the limit",
     [](const temp_dir& d) {
       small_series(d);
       std::string map;
       // Four rows of 2501 make 10004 points; four rows of 2500 would be exactly 10000, which is
       // not above the limit.
       for (int i = 0; i < 4 * 2501; ++i) {
         char point[64];
         // The first angle is i / 100 with two decimals, from 0.00 to 100.03, so no two points
         // share an orientation. x and y are the column and row of i: i = 2501 becomes "25.01 20
         // 30 0 1".
         std::snprintf(point, sizeof point, "%d.%02d 20 30 %d %d\n", i / 100, i % 100, i % 2501,
                       i / 2501);
         map += point;
       }
       d.write("scan_001.ang", map);
       edit_input(d, 9, "4   n_rows");
       edit_input(d, 10, "2501   n_cols_odd");
       edit_input(d, 11, "2501   n_cols_even");
       // Keeps the wide map on the sheet: its last column lies at 50 + 0.2 x 2500 = 550, where a
       // scale of 1.0 would put it at 2550.
       edit_input(d, 14, "0.2   x_scale");
     },
     "scan_001.ang: error: more than 10000 distinct orientations: tjmap would stop with \"there "
     "are too many grains (limit is 10000): redimension grain matrix, edit this check,  and "
     "recompile\" (status 0) and handle no later file number; a build with -DTJMAP_MAX_GRAINS=N "
     "raises the limit; nearly every point has its own orientation (a raw map): tjmap-junctions "
     "finds the grains of raw maps\n"
     "summary: 1 error, 0 warnings, 0 notes (file number 1)\n"
     "tjmap would stop at file number 1 (scan_001.ang) at a limit (its message, then \"Program "
     "complete\", status 0), after writing 0 pages\n",
     1, 0},
    {"page coordinates too wide for their fields",
     [](const temp_dir& d) {
       small_series(d);
       // Moves the whole page so far right that x no longer fits the printed field, so all 2 x 3 =
       // 6 dots are counted, from row 1, column 1 on. tjmap does not notice and ends with 0.
       edit_input(d, 12, "200000   x_offset");
     },
     "map_scan_001.ps: warning: 6 dots would print as asterisks, NaN or Infinity (first at row 1, "
     "column 1): PostScript interpreters cannot draw such a page; check x_scale, y_scale, the "
     "offsets and the map's numbers\n"
     "map_scan_001.ps: warning: 13 segment or legend positions would print as asterisks, NaN or "
     "Infinity: PostScript interpreters cannot draw such a page; check x_scale, y_scale, the "
     "offsets and the segment files' numbers\n"
     "summary: 0 errors, 2 warnings, 0 notes (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and Letter\n",
     2, 0},
    {"a page larger than the sheets",
     [](const temp_dir& d) {
       small_series(d);
       edit_input(d, 14, "1.0   x_scale");
       // The dots reach half a unit around their points, so the page begins at 580 - 0.5 = 579.5.
       // Its right end at 679 is beyond both sheet widths, 595 and 612; its top at 823 would still
       // fit A4 but not Letter.
       edit_input(d, 12, "580   x_offset");
       edit_input(d, 13, "780   y_offset");
     },
     "input.txt:14: warning: the page spans x 579.5 to 679, y 779.5 to 823: it fits neither A4 "
     "(595 x 842) nor Letter (612 x 792); lower x_scale and y_scale, or move it with x_offset and "
     "y_offset (scan_001.ang)\n"
     "summary: 0 errors, 1 warning, 0 notes (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits neither A4 nor "
     "Letter\n",
     2, 0},
    {"legends over a map whose y starts at 30",
     [](const temp_dir& d) {
       small_series(d);
       std::string map = small_map;
       for (const int line : {4, 5, 6})
         map = with_line(map, line, "30 45 10 " + std::to_string(line - 4) + " 30");
       for (const int line : {7, 8, 9})
         map = with_line(map, line, "10 20 30 " + std::to_string(line - 7) + " 31");
       d.write("scan_001.ang", map);
       std::string rows = "# x1 y1 x2 y2 in columns 7 to 10\n";
       // segment_rows would put the segments at y 0.5, outside a map that starts at 30, and bring
       // a second warning. These six rows lie at y 30.5, inside it, and make one whole group.
       for (int i = 0; i < 6; ++i) rows += "1 2 3 4 5 6 0.5 30.5 1.5 30.5\n";
       d.write("seg_001.txt", rows);
     },
     "input.txt:8: warning: the legends would overlap the map (they start at page y 116, the map "
     "reaches 131.5): raise y_step to 15.8 (scan_001.ang)\n"
     "summary: 0 errors, 1 warning, 0 notes (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and Letter\n",
     2, 0},
    {"real header: SqrGrid, CR LF", real_map("Test_1.ang", true),
     "scan_001.ang: note: 160 of 160 points (100.0%) are not indexed: 160 marked by their angles "
     "(beyond a full turn, as 4 pi); tjmap draws them like any other (give them the angles 0 0 0 "
     "to leave them off the page), tjmap-figure and tjmap-junctions leave them out\n"
     "summary: 0 errors, 0 warnings, 1 note (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and Letter\n",
     0, 0},
    {"real header: HexGrid over all not-indexed points", real_map("HexHeader.ang", false),
     "scan_001.ang: note: 160 of 160 points (100.0%) are not indexed: 160 marked by their angles "
     "(beyond a full turn, as 4 pi); tjmap draws them like any other (give them the angles 0 0 0 "
     "to leave them off the page), tjmap-figure and tjmap-junctions leave them out\n"
     "scan_001.ang: note: the header disagrees with the data (in brackets): GRID HexGrid (the rows "
     "make SQR); input.txt should follow the data\n"
     "summary: 0 errors, 0 warnings, 2 notes (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and Letter\n",
     0, 0},
    {"real header: no GRID key", real_map("GridMissing.ang", false),
     "scan_001.ang: note: 160 of 160 points (100.0%) are not indexed: 160 marked by their angles "
     "(beyond a full turn, as 4 pi); tjmap draws them like any other (give them the angles 0 0 0 "
     "to leave them off the page), tjmap-figure and tjmap-junctions leave them out\n"
     "summary: 0 errors, 0 warnings, 1 note (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and Letter\n",
     0, 0},
    {"real header: most keys missing", real_map("MissingHeader_1.ang", true),
     "scan_001.ang: note: 160 of 160 points (100.0%) are not indexed: 160 marked by their angles "
     "(beyond a full turn, as 4 pi); tjmap draws them like any other (give them the angles 0 0 0 "
     "to leave them off the page), tjmap-figure and tjmap-junctions leave them out\n"
     "summary: 0 errors, 0 warnings, 1 note (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and Letter\n",
     0, 0},
    {"real header: fewer points than it says", real_map("ShortFile.ang", false),
     "scan_001.ang: note: the last 8 points make an incomplete row, which tjmap does not draw\n"
     "scan_001.ang: note: 80 of 80 points (100.0%) are not indexed: 80 marked by their angles "
     "(beyond a full turn, as 4 pi); tjmap draws them like any other (give them the angles 0 0 0 "
     "to leave them off the page), tjmap-figure and tjmap-junctions leave them out\n"
     "scan_001.ang: note: the header disagrees with the data (in brackets): NROWS 4 (2 complete); "
     "input.txt should follow the data\n"
     "summary: 0 errors, 0 warnings, 3 notes (file number 1)\n"
     "tjmap would go through every file number and write 1 page; the page fits A4 and Letter\n",
     0, 0},
};

// Runs each row in a fixed order: make the folder, take a snapshot, check, compare, and run tjmap
// last. Apart from what the row's own `make` asserts, the checks are EXPECTs, so a wrong row does
// not hide the ones after it.
TEST(run_folders, report_status_nothing_touched_and_tjmap_agrees) {
  for (const run_folder& c : run_folders) {
    // Adds the row's name to failure messages, which would otherwise point at the same lines for
    // every row.
    SCOPED_TRACE(c.name);
    temp_dir dir;
    c.make(dir);
    // Taken after `make`, so files written by --init or an earlier tjmap run belong to the
    // starting state.
    const auto before = snapshot(dir.path());
    const tool_result r = run_tool(dir.path(), {}, TJMAP_CHECK_BINARY);
    EXPECT_EQ(r.out, c.report);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, c.status);
    // Must come before tjmap is run below, because tjmap writes pages and may create missing files
    // in the same folder.
    const dir_changes changes = compare(before, snapshot(dir.path()));
    EXPECT_TRUE(changes.created.empty() && changes.changed.empty() && changes.removed.empty())
        << "tjmap-check created, changed or removed a file";
    // Confirms the forecast in the report's last line against the real program, but only by exit
    // status; the number of pages it wrote is not compared.
    const tool_result tjmap = run_tool(dir.path());
    EXPECT_EQ(tjmap.exit_status, c.tjmap_status) << tjmap.out << tjmap.err;
  }
}

}  // namespace
}  // namespace tjmap::testing
