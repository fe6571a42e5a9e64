// Where each page goes, and how it replaces what stood there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "run_input.hpp"

namespace tjmap::testing {
namespace {

const std::string one_point_map = "0.5 0.5 0.5 1 1\n";

struct name_case {
  const char* behaviour;
  const char* stem;       // as written in input.txt
  const char* map_file;   // the map file's name
  const char* page_file;  // the page's name
};

void PrintTo(const name_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class page_names : public ::testing::TestWithParam<name_case> {};

TEST_P(page_names, follow_the_map_file) {
  const name_case& c = GetParam();
  temp_dir dir;
  run_input().set(ang_stem, c.stem).write_to(dir);
  dir.write(c.map_file, one_point_map);
  const tool_result result = run_tool(dir.path());
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(dir.exists(c.page_file)) << c.page_file;
}

const std::string stem_80(80, 'p');
const std::string page_80 = "map_" + stem_80 + ".ps";

INSTANTIATE_TEST_SUITE_P(
    cases, page_names,
    ::testing::Values(
        name_case{"a plain stem", "scan", "scan_001.ang", "map_scan_001.ps"},
        name_case{"a directory", "'maps/scan'", "maps/scan_001.ang", "maps/map_scan_001.ps"},
        name_case{"a directory with a dot", "'run.2/scan'", "run.2/scan_001.ang",
                  "run.2/map_scan_001.ps"},
        name_case{"a leading ./", "'./scan'", "scan_001.ang", "map_scan_001.ps"},
        name_case{"a dot in the stem", "scan.v2", "scan.v2_001.ang", "map_scan.v2_001.ps"},
        name_case{"a name cut before its suffix", stem_80.c_str(), stem_80.c_str(),
                  page_80.c_str()}));

TEST(page_names, differ_for_every_file_number_under_a_dotted_directory) {
  temp_dir dir;
  run_input().set(ang_stem, "'run.2/scan'").files(1, 2).write_to(dir);
  dir.write("run.2/scan_001.ang", "0.5 0.5 0.5 1 1\n");
  dir.write("run.2/scan_002.ang", "0.5 0.5 0.5 2 2\n");
  EXPECT_EQ(run_tool(dir.path()).exit_status, 0);
  EXPECT_NE(dir.read("run.2/map_scan_001.ps"), dir.read("run.2/map_scan_002.ps"));
}

TEST(page_file, replaces_an_older_page_and_leaves_no_temporary_file) {
  temp_dir dir;
  run_input().write_to(dir);
  dir.write("scan_001.ang", one_point_map);
  dir.write("map_scan_001.ps", std::string(100000, 'x'));
  EXPECT_EQ(run_tool(dir.path()).exit_status, 0);
  const std::string page = dir.read("map_scan_001.ps");
  EXPECT_EQ(page.substr(0, 5), "%!PS\n");
  EXPECT_EQ(page.substr(page.size() - 9), "showpage\n");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

TEST(page_file, replaces_a_symbolic_link_instead_of_writing_through_it) {
  temp_dir dir;
  run_input().write_to(dir);
  dir.write("scan_001.ang", one_point_map);
  dir.write("elsewhere.ps", "keep me\n");
  std::filesystem::create_symlink("elsewhere.ps", dir / "map_scan_001.ps");
  EXPECT_EQ(run_tool(dir.path()).exit_status, 0);
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "map_scan_001.ps"));
  EXPECT_EQ(dir.read("elsewhere.ps"), "keep me\n");
  EXPECT_EQ(dir.read("map_scan_001.ps").substr(0, 5), "%!PS\n");
}

TEST(page_file, gets_the_mode_of_a_new_file) {
  temp_dir dir;
  run_input().write_to(dir);
  dir.write("scan_001.ang", one_point_map);
  dir.write("map_scan_001.ps", "old\n");
  ::chmod((dir / "map_scan_001.ps").c_str(), 0600);
  const mode_t mask = ::umask(027);
  const tool_result result = run_tool(dir.path());
  ::umask(mask);
  ASSERT_EQ(result.exit_status, 0);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "map_scan_001.ps").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace tjmap::testing
