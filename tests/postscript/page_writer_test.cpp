// The page writer on tables filled by hand, without the reader.
#include <gtest/gtest.h>

#include "postscript/ps_map.hpp"
#include "support/temp_dir.hpp"
#include "textin/io_error.hpp"

namespace tjmap {
namespace {

class page_writer : public ::testing::Test {
 protected:
  page_writer() : map_(1, 2) {
    layout_.n_rows = 1;
    layout_.n_cols = 2;
    layout_.x_scale = 2.0f;
    layout_.y_scale = 2.0f;
    layout_.x_offset = 50;
    layout_.y_offset = 100;
    grains_.start_grain_table({0.5236f, 0.0f, 0.0f});
    grains_.find_or_add_grain({0.0f, 0.0f, 1.2f});  // skipped: phi1 = PHI = 0
    // A cell is the grain number, then x and y. With the scales and offsets above this dot lands
    // at 2.5 x 2 + 50 = 55 and 4 x 2 + 100 = 108.
    map_.at(1, 1) = {1.0f, 2.5f, 4.0f};
    // This cell names grain 2, the skipped one, so the expected page has no dot for it.
    map_.at(1, 2) = {2.0f, 9.0f, 9.0f};
  }
  std::string map_file() const { return (dir_ / "scan_001.ang").string(); }

  testing::temp_dir dir_;
  page_layout layout_;
  map_table map_;
  grain_table grains_;
  segment_table segments_;
};

TEST_F(page_writer, writes_a_complete_map_at_once) {
  write_ps_map(map_file(), layout_, map_, grains_, segments_);
  EXPECT_EQ(dir_.read("map_scan_001.ps"),
            "%!PS\n1 setlinecap\n1 setlinewidth\n  1.000  0.000  0.000 setrgbcolor\n"
            "newpath    55.000  108.000 moveto 0 0 rlineto stroke\nshowpage\n");
}

TEST_F(page_writer, leaves_nothing_when_abandoned_before_finish) {
  {
    // The inner block destroys the writer before the directory is checked. All rows have been
    // reported by then, so only the call to finish is lacking.
    ps_map_writer page(map_file(), layout_, map_, grains_);
    page.rows_done(1, grains_.n_grains());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(page_writer, reports_a_page_it_cannot_create_when_finishing) {
  // A directory that already has the page's name stands in the way of the page. The constructor
  // and rows_done are outside the try block, so an error thrown from them would fail the test: it
  // has to wait for finish, and it must name the final page.
  std::filesystem::create_directory(dir_ / "map_scan_001.ps");
  ps_map_writer page(map_file(), layout_, map_, grains_);
  page.rows_done(1, grains_.n_grains());
  try {
    page.finish(segments_);
    ADD_FAILURE() << "no error";
  } catch (const io_error& error) {
    EXPECT_EQ(error.file(), (dir_ / "map_scan_001.ps").string());
  }
}

}  // namespace
}  // namespace tjmap
