// Page names: the map file's directory, "map_", its own name up to its last
// ".", and ".ps".
#include <gtest/gtest.h>

#include "postscript/ps_map.hpp"

namespace tjmap {
namespace {

// Checks make_ps_name on pairs of a map file's name and the page name expected for it. Each pair
// is one run of the same parameterized test, and only strings are compared, so none of the files
// or directories has to exist.
struct name_case {
  const char* map_file;
  const char* page;
};

void PrintTo(const name_case& c, std::ostream* out) {
  *out << c.map_file;
}

class page_names : public ::testing::TestWithParam<name_case> {};

TEST_P(page_names, keep_directory_and_file_stem) {
  EXPECT_EQ(make_ps_name(GetParam().map_file), GetParam().page);
}

// The dot in "run.2/" belongs to the directory and cuts nothing off. In ".hidden" the last dot is
// the first character, so the stem is empty, as it is for "dir/".
INSTANTIATE_TEST_SUITE_P(
    cases, page_names,
    ::testing::Values(name_case{"scan_001.ang", "map_scan_001.ps"},
                      name_case{"maps/scan_001.ang", "maps/map_scan_001.ps"},
                      name_case{"run.2/scan_001.ang", "run.2/map_scan_001.ps"},
                      name_case{"./scan_001.ang", "./map_scan_001.ps"},
                      name_case{"../up/scan_001.ang", "../up/map_scan_001.ps"},
                      name_case{"scan.v2_001.ang", "map_scan.v2_001.ps"},
                      name_case{"scan_001.an", "map_scan_001.ps"},
                      name_case{"scan_001", "map_scan_001.ps"},
                      name_case{"/abs/dir/scan_001.ang", "/abs/dir/map_scan_001.ps"},
                      name_case{"dir/.hidden", "dir/map_.ps"}, name_case{"dir/", "dir/map_.ps"}));

}  // namespace
}  // namespace tjmap
