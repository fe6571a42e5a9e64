// A real page rendered by Ghostscript: the dots carry their colours and the
// segments theirs. Skipped where Ghostscript is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/ppm.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap {
namespace {

using testing::find_program;
using testing::parse_ppm;
using testing::ppm_image;
using testing::temp_dir;

// A 200 x 200 point page rendered at 4 pixels per point.
constexpr int pixels_per_point = 4;
constexpr int page_points = 200;

struct image {
  int width = 0;
  int height = 0;
  std::string rgb;
  // The colour of the pixel under page point (x, y), y upwards from the bottom.
  std::string at(double x, double y) const {
    const int column = static_cast<int>(x * pixels_per_point);
    const int row = height - 1 - static_cast<int>(y * pixels_per_point);
    const std::size_t i = 3 * static_cast<std::size_t>(row * width + column);
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", static_cast<unsigned char>(rgb[i]),
                  static_cast<unsigned char>(rgb[i + 1]), static_cast<unsigned char>(rgb[i + 2]));
    return text;
  }
};

image read_ppm(const std::string& bytes) {
  ppm_image ppm = parse_ppm(bytes);
  EXPECT_GT(ppm.width, 0) << "no P6 image of depth 255";
  return {ppm.width, ppm.height, std::move(ppm.rgb)};
}

class rendered_page : public ::testing::Test {
 protected:
  void SetUp() override {
    gs_ = find_program("gs");
    if (gs_.empty()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  }

  // Runs tjmap on three dots (red [001], green [011], blue [111]) and six
  // segments: rows 1-3 along y = 150, rows 4-6 along y = 120.
  image render(const char* tj_mode) {
    dir_.write("input.txt", std::string("scan\n") + tj_mode +
                                "\nseg\n1\n1\n1\n1.0\n1.0\n1\n3\n3\n0\n0\n1.0\n1.0\n1\n");
    dir_.write("scan_001.ang",
               "# three grains\n"
               "0.5 0 0 50 50\n"
               "0 0.7853982 0 100 50\n"
               "0 0.9553166 0.7853982 150 50\n");
    std::string segments = "# segments\n";
    for (const char* y : {"150", "150", "150", "120", "120", "120"}) {
      segments += std::string("0 0 0 0 0 0 20 ") + y + " 180 " + y + "\n";
    }
    dir_.write("seg_001.txt", segments);
    const testing::tool_result run = testing::run_tool(dir_.path());
    EXPECT_EQ(run.exit_status, 0) << run.err;

    const std::string size = "-dDEVICEWIDTHPOINTS=" + std::to_string(page_points) +
                             " -dDEVICEHEIGHTPOINTS=" + std::to_string(page_points);
    const std::string common = "cd '" + dir_.path().string() + "' && '" + gs_ +
                               "' -q -dSAFER -dBATCH -dNOPAUSE -dFIXEDMEDIA " + size + " -r" +
                               std::to_string(72 * pixels_per_point);
    EXPECT_EQ(std::system((common + " -sDEVICE=png16m -sOutputFile=page.png map_scan_001.ps "
                                    "2> png.err")
                              .c_str()),
              0);
    EXPECT_EQ(dir_.read("png.err"), "");
    EXPECT_GT(std::filesystem::file_size(dir_ / "page.png"), 0u);
    EXPECT_EQ(std::system((common + " -sDEVICE=ppmraw -sOutputFile=page.ppm map_scan_001.ps "
                                    "2> ppm.err")
                              .c_str()),
              0);
    return read_ppm(dir_.read("page.ppm"));
  }

  std::string gs_;
  temp_dir dir_;
};

TEST_F(rendered_page, shows_dots_and_matched_segments_in_their_colours) {
  const image page = render("1");
  ASSERT_EQ(page.width, page_points * pixels_per_point);
  EXPECT_EQ(page.at(50, 50), "ff0000");
  EXPECT_EQ(page.at(100, 50), "0cff00");  // 0.047 1.000 0.000
  EXPECT_EQ(page.at(150, 50), "0000ff");
  EXPECT_EQ(page.at(100, 150), "000000");  // top layer: black
  EXPECT_EQ(page.at(100, 120), "ff0000");  // bottom layer: red
  EXPECT_EQ(page.at(100, 100), "ffffff");  // nothing drawn here
  EXPECT_EQ(page.at(75, 50), "ffffff");    // between the dots
}

TEST_F(rendered_page, shows_plain_segments_in_green) {
  const image page = render("0");
  EXPECT_EQ(page.at(100, 150), "00ff00");
  EXPECT_EQ(page.at(100, 120), "00ff00");
  EXPECT_EQ(page.at(50, 50), "ff0000");
}

}  // namespace
}  // namespace tjmap
