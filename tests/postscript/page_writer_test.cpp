// The page writer on tables filled by hand, without the reader: the bytes of a
// small page, and, for both uses of a page (committed at once, or finished in its
// temporary file and committed later, as a series ahead of its turn does), the
// same bytes for every count of formatting threads and block size with the rows
// reported in steps, the temporary file, discarding and error precedence.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "geometry/page_geometry.hpp"
#include "postscript/dot_lines.hpp"
#include "postscript/ps_map.hpp"
#include "support/page_compare.hpp"
#include "support/ps_page.hpp"
#include "support/temp_dir.hpp"
#include "textin/io_error.hpp"
#include "textout/fixed_format.hpp"

namespace tjmap {
namespace {

// Drives ps_map_writer and the dot formatting below it with small tables built in memory, and
// compares the text they produce. One test fixes the exact bytes of a tiny page, one compares
// cached coordinates with freshly formatted ones. The typed tests then run for both ways of ending
// a page: rows are reported with rows_done, the page is finished, and the file is compared with
// the one write_ps_map gives, or the directory is checked to be empty after a page is abandoned.
TEST(page_writer, writes_a_complete_map_at_once) {
  testing::temp_dir dir;
  page_layout layout;
  layout.n_rows = 1;
  layout.n_cols = 2;
  layout.x_scale = 2.0f;
  layout.y_scale = 2.0f;
  layout.x_offset = 50;
  layout.y_offset = 100;
  map_table map(1, 2);
  grain_table grains;
  grains.start_grain_table({0.5236f, 0.0f, 0.0f});
  grains.find_or_add_grain({0.0f, 0.0f, 1.2f});  // skipped: phi1 = PHI = 0
  // Grain 1 at (2.5, 4) is drawn at 2.5 x 2 + 50 = 55 and 4 x 2 + 100 = 108. The next cell belongs
  // to the skipped grain 2, so the page holds a single dot.
  map.at(1, 1) = {1.0f, 2.5f, 4.0f};
  map.at(1, 2) = {2.0f, 9.0f, 9.0f};
  // An empty segment table: the expected text goes from the dot straight to showpage.
  testing::write_ps_map((dir / "scan_001.ang").string(), layout, map, grains, segment_table{});
  EXPECT_EQ(dir.read("map_scan_001.ps"),
            "%!PS\n1 setlinecap\n1 setlinewidth\n  1.000  0.000  0.000 setrgbcolor\n"
            "newpath    55.000  108.000 moveto 0 0 rlineto stroke\nshowpage\n");
}

// A dot's coordinates formatted once and copied for the same value: every field
// is that of its own value, in rows taken in any order, when a column's x or a
// row's y changes, for -0 beside +0, NaN and a value too wide for its field.
TEST(page_writer, copies_a_coordinate_only_for_the_same_value) {
  page_layout layout;
  layout.n_rows = 3;
  layout.n_cols = 4;
  layout.x_scale = 2.0f;
  layout.y_scale = -1.5f;
  layout.x_offset = 50;
  layout.y_offset = 100;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Column 2 keeps its x in all rows, while the other columns change theirs, so both copying and
  // formatting anew take place.
  const float x[3][4] = {
      {0.0f, 0.5f, 1.0f, 1.5f}, {0.0f, 0.5f, -0.0f, 1e9f}, {nan, 0.5f, 1.0f, 1.5f}};
  const float y[3][4] = {
      {0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.75f, 0.5f}, {-0.0f, 0.0f, nan, 1.0f}};
  map_table map(3, 4);
  for (std::int32_t j = 1; j <= 3; ++j) {
    for (std::int32_t k = 1; k <= 4; ++k) map.at(j, k) = {1.0f, x[j - 1][k - 1], y[j - 1][k - 1]};
  }
  grain_table grains;
  grains.start_grain_table({0.5236f, 0.0f, 0.0f});
  // Styles are looked up by grain number, which starts at 1, so one grain needs two elements.
  std::vector<grain_style> styles(2);
  make_grain_styles(styles.data(), grains, 1, 1);
  // The reference text: every coordinate is formatted anew with put_fixed, without the cache.
  const auto expected_row = [&](std::int32_t j) {
    std::string text;
    for (std::int32_t k = 1; k <= 4; ++k) {
      char fields[2 * dot_field.width];
      put_fixed(fields, page_x(layout, map.at(j, k).x), dot_field.width, dot_field.decimals);
      put_fixed(fields + dot_field.width, page_y(layout, map.at(j, k).y), dot_field.width,
                dot_field.decimals);
      // The fields fill the array with no terminating zero, so the string is built with its
      // length.
      text += std::string(dot_preamble) +
              std::string(styles[1].colour_line.data(), colour_line_length) +
              std::string(dot_start) + std::string(fields, sizeof fields) + std::string(dot_end);
    }
    return text;
  };
  // One cache serves all the rows below; a new one for each row would leave nothing from earlier
  // rows to be copied wrongly.
  dot_coordinate_cache cache(layout.n_cols);
  std::vector<char> out(static_cast<std::size_t>(layout.n_cols) * dot_bytes);
  // Goes forward, repeats row 3, jumps back to row 1 and repeats row 2, so the cache meets both
  // unchanged and changed values.
  for (const std::int32_t j : {1, 2, 3, 3, 1, 2, 2}) {
    SCOPED_TRACE("row " + std::to_string(j));
    const char* const begin = out.data();
    const char* end = put_row_dots(out.data(), layout, map, styles.data(), j, cache);
    EXPECT_EQ(std::string(begin, end), expected_row(j));
  }
}

// The two uses of a page.
struct committed_now {
  // Shown in failure traces; its first letter also picks the test name in page_use_names.
  static constexpr const char* name = "committed now";
  static void finish(ps_map_writer& page, const segment_table& segments, testing::temp_dir&) {
    page.finish(segments);
  }
};
struct committed_later {
  static constexpr const char* name = "uncommitted, then committed";
  static void finish(ps_map_writer& page, const segment_table& segments, testing::temp_dir& dir) {
    page.finish_uncommitted(segments);
    // Complete, but only in its temporary file.
    EXPECT_FALSE(dir.exists("map_scan_001.ps"));
    // The temporary file lies in the page's own directory, so the directory cannot be empty here.
    EXPECT_FALSE(std::filesystem::is_empty(dir.path()));
    page.commit();
  }
};

constexpr std::int32_t rows = 7;
constexpr std::int32_t cols = 5;

// Tables of 7 x 5 cells, 4 grains and 6 segments, shared by the typed tests; Use decides how a
// page is finished.
template <class Use>
class page_use : public ::testing::Test {
 protected:
  page_use() : map_(rows, cols) {
    layout_.n_rows = rows;
    layout_.n_cols = cols;
    layout_.x_scale = 2.0f;
    layout_.y_scale = -1.5f;
    layout_.x_offset = 50;
    layout_.y_offset = 100;
    layout_.style = junction_style::matched;
    layout_.legend_x = 60;
    layout_.legend_y = 90;
    // Grains with colours, one skipped (phi1 = PHI = 0), spread over the cells.
    grains_.start_grain_table({0.5236f, 0.0f, 0.0f});
    grains_.find_or_add_grain({0.0f, 0.0f, 1.2f});
    grains_.find_or_add_grain({0.1f, 0.7f, 0.3f});
    grains_.find_or_add_grain({2.0f, 1.0f, 0.5f});
    for (std::int32_t j = 1; j <= rows; ++j) {
      for (std::int32_t k = 1; k <= cols; ++k) {
        // Grain numbers run from 1 to 4: row 1 holds 1 2 3 4 1. Five neighbouring cells cover all
        // four remainders, so each row has dots of every grain and a cell of the skipped one.
        const auto g = static_cast<float>((j * 3 + k) % 4 + 1);
        map_.at(j, k) = {g, 0.5f * static_cast<float>(k), 0.5f * static_cast<float>(j)};
      }
    }
    // Room for the rows is made before they are filled, and the count is set once they are.
    segments_.hold(6);
    for (std::int32_t i = 1; i <= 6; ++i) {
      for (int c = 0; c < segment_columns; ++c) {
        // Neighbouring columns and rows differ, so a mixed-up column would change the page: row 1
        // starts 1, 2, 3.
        segments_.row(i).column[c] = static_cast<float>(i + c);
      }
    }
    segments_.set_n_segments(6);
  }
  // No map file is created under this name; it only gives the page its directory and name.
  std::string map_file() const { return (dir_ / "scan_001.ang").string(); }

  testing::temp_dir dir_;
  page_layout layout_;
  map_table map_;
  grain_table grains_;
  segment_table segments_;
};

using page_uses = ::testing::Types<committed_now, committed_later>;
struct page_use_names {
  template <class Use>
  static std::string GetName(int) {
    // GoogleTest wants names without spaces or commas here, so the text in name cannot be used
    // itself.
    return Use::name[0] == 'c' ? "committed_now" : "committed_later";
  }
};
TYPED_TEST_SUITE(page_use, page_uses, page_use_names);

TYPED_TEST(page_use, writes_the_same_bytes_on_every_thread_count) {
  testing::write_ps_map(this->map_file(), this->layout_, this->map_, this->grains_,
                        this->segments_);
  const std::string expected = this->dir_.read("map_scan_001.ps");
  // Makes sure the reference has dots and a legend before other pages are measured against it.
  ASSERT_NE(expected.find("rlineto"), std::string::npos);
  ASSERT_NE(expected.find("top layer TJs"), std::string::npos);
  struct setting {
    int threads;
    std::size_t block_bytes;
    std::int32_t step;  // rows reported at a time
  };
  // From no formatting thread to more threads than rows, and from blocks of 1 byte to blocks of 1
  // MiB.
  const setting settings[] = {{0, 1, 1},   {0, 1, 7},    {1, 1, 1}, {1, 1, 7},      {2, 1, 2},
                              {3, 300, 1}, {4, 1000, 3}, {8, 1, 1}, {8, 1 << 20, 7}};
  for (const setting& s : settings) {
    SCOPED_TRACE(std::string(TypeParam::name) + ", " + std::to_string(s.threads) +
                 " formatting threads, blocks of " + std::to_string(s.block_bytes) +
                 " bytes, rows " + std::to_string(s.step) + " at a time");
    // Removes the page of the setting before, which could otherwise pass for this one's;
    // committed_later also expects the name to be free.
    std::filesystem::remove(this->dir_ / "map_scan_001.ps");
    ps_map_writer page(this->map_file(), this->layout_, this->map_, this->grains_, s.threads,
                       s.block_bytes);
    // Each call gives the total of rows done, not the number added. Step 3 reports 3 and 6 here
    // and 7 after the loop; step 7 reports only the final 7.
    for (std::int32_t done = s.step; done < rows; done += s.step) {
      page.rows_done(done, this->grains_.n_grains());
      // Reached with steps 1 and 2 only: the writer has to go on correctly after it has been idle
      // in mid-page.
      if (done == 2) page.wait_idle();
    }
    page.rows_done(rows, this->grains_.n_grains());
    TypeParam::finish(page, this->segments_, this->dir_);
    EXPECT_TRUE(testing::same_text(this->dir_.read("map_scan_001.ps"), expected));
  }
}

TYPED_TEST(page_use, leaves_nothing_when_abandoned) {
  for (const int threads : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " formatting threads");
    {
      ps_map_writer page(this->map_file(), this->layout_, this->map_, this->grains_, threads, 1);
      // 4 of 7 rows, then the destructor runs without any finish.
      page.rows_done(4, this->grains_.n_grains());
    }
    EXPECT_TRUE(std::filesystem::is_empty(this->dir_.path()));
    {
      // Complete in its temporary file, never committed.
      ps_map_writer page(this->map_file(), this->layout_, this->map_, this->grains_, threads, 1);
      page.rows_done(rows, this->grains_.n_grains());
      page.finish_uncommitted(this->segments_);
    }
    EXPECT_TRUE(std::filesystem::is_empty(this->dir_.path()));
  }
}

TYPED_TEST(page_use, reports_a_page_it_cannot_create_when_finishing) {
  // A directory that has the page's name keeps the page from being put there.
  std::filesystem::create_directory(this->dir_ / "map_scan_001.ps");
  for (const int threads : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " formatting threads");
    ps_map_writer page(this->map_file(), this->layout_, this->map_, this->grains_, threads, 1);
    // Outside the try block: an error thrown by the constructor or by rows_done would fail the
    // test, as it has to wait until the page is finished.
    page.rows_done(rows, this->grains_.n_grains());
    try {
      TypeParam::finish(page, this->segments_, this->dir_);
      ADD_FAILURE() << "no error";
    } catch (const io_error& error) {
      // The error names the page the user expects, not the temporary file.
      EXPECT_EQ(error.file(), (this->dir_ / "map_scan_001.ps").string());
    }
  }
}

}  // namespace
}  // namespace tjmap
