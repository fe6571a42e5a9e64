// The page formatted on several threads against write_ps_map: the same bytes for
// every thread count and block size, the rows reported in steps or at once; the
// same temporary file, discarding and error precedence.
#include <gtest/gtest.h>

#include <string>

#include "postscript/parallel_ps_map.hpp"
#include "postscript/ps_map.hpp"
#include "support/temp_dir.hpp"
#include "textin/io_error.hpp"

namespace tjmap {
namespace {

constexpr std::int32_t rows = 7;
constexpr std::int32_t cols = 5;

class parallel_page_writer : public ::testing::Test {
 protected:
  parallel_page_writer() : map_(rows, cols) {
    layout_.n_rows = rows;
    layout_.n_cols = cols;
    layout_.x_scale = 2.0f;
    // The negative scale turns the y axis over: a cell at y = 2 is placed at 2 x -1.5 + 100 = 97.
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
        // The remainder runs from 0 to 3, so the grain numbers run from 1 to 4. Row 1 gives 1, 2,
        // 3, 4, 1 and row 2 starts at 4, so drawn and skipped cells are mixed within a row.
        const auto g = static_cast<float>((j * 3 + k) % 4 + 1);
        map_.at(j, k) = {g, 0.5f * static_cast<float>(k), 0.5f * static_cast<float>(j)};
      }
    }
    segments_.hold(6);
    // Segment rows count from 1 and their columns from 0. Each value is i + c, so no two rows are
    // equal and a lost or swapped row would show.
    for (std::int32_t i = 1; i <= 6; ++i) {
      for (int c = 0; c < segment_columns; ++c) {
        segments_.row(i).column[c] = static_cast<float>(i + c);
      }
    }
    segments_.set_n_segments(6);
  }
  std::string map_file() const { return (dir_ / "scan_001.ang").string(); }

  testing::temp_dir dir_;
  page_layout layout_;
  map_table map_;
  grain_table grains_;
  segment_table segments_;
};

TEST_F(parallel_page_writer, writes_the_bytes_of_write_ps_map) {
  write_ps_map(map_file(), layout_, map_, grains_, segments_);
  const std::string expected = dir_.read("map_scan_001.ps");
  // A reference without a single dot would make the comparisons below prove little, so the test
  // stops here in that case.
  ASSERT_NE(expected.find("rlineto"), std::string::npos);
  struct setting {
    int threads;
    std::size_t block_bytes;
    std::int32_t step;  // rows reported at a time
  };
  // Blocks go from one byte to 1 MiB, far more than this small page needs. The last setting has a
  // step of 7, so the loop over rows is not entered and all rows are reported in one call.
  const setting settings[] = {{1, 1, 1}, {2, 1, 2}, {3, 300, 1}, {4, 1000, 3}, {8, 1 << 20, 7}};
  for (const setting& s : settings) {
    SCOPED_TRACE("threads " + std::to_string(s.threads) + ", blocks of " +
                 std::to_string(s.block_bytes) + " bytes, rows " + std::to_string(s.step) +
                 " at a time");
    // The page left by the previous writer has the same name and the same bytes; if it stayed, a
    // run that wrote nothing would still pass.
    std::filesystem::remove(dir_ / "map_scan_001.ps");
    parallel_ps_map_writer page(map_file(), layout_, map_, grains_, s.threads, s.block_bytes);
    // The loop stops short of the last row, which the call after it reports. A step of 3 gives 3,
    // 6 and then 7; a step of 2 gives 2, 4, 6 and then 7.
    for (std::int32_t done = s.step; done < rows; done += s.step) {
      page.rows_done(done, grains_.n_grains());
      // Only steps of 1 and 2 pass through 2, so the first three settings wait in mid-page and
      // then report more rows, while the others never wait.
      if (done == 2) page.wait_idle();
    }
    page.rows_done(rows, grains_.n_grains());
    page.finish(segments_);
    EXPECT_EQ(dir_.read("map_scan_001.ps"), expected);
  }
}

TEST_F(parallel_page_writer, leaves_nothing_when_abandoned_before_finish) {
  {
    // Only 4 of the 7 rows are reported before the block ends, so the destructor runs on an
    // unfinished page.
    parallel_ps_map_writer page(map_file(), layout_, map_, grains_, 3, 1);
    page.rows_done(4, grains_.n_grains());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(parallel_page_writer, reports_a_page_it_cannot_create_when_finishing) {
  std::filesystem::create_directory(dir_ / "map_scan_001.ps");
  // As with the serial writer, these two calls are outside the try block: a failure must be kept
  // until finish, whichever thread meets it.
  parallel_ps_map_writer page(map_file(), layout_, map_, grains_, 3, 1);
  page.rows_done(rows, grains_.n_grains());
  try {
    page.finish(segments_);
    ADD_FAILURE() << "no error";
  } catch (const io_error& error) {
    EXPECT_EQ(error.file(), (dir_ / "map_scan_001.ps").string());
  }
}

}  // namespace
}  // namespace tjmap
