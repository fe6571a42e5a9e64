// The registry of pages in progress, which the signal handlers remove: every page
// is in it while in progress and leaves it when committed or discarded; a page
// beyond max_pages_in_progress breaks an invariant, which builds with asserts
// stop at.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "textout/page_output.hpp"

namespace tjmap {
namespace {

std::string page_name(const testing::temp_dir& dir, int i) {
  return (dir / ("map_" + std::to_string(i) + ".ps")).string();
}

TEST(page_registry, takes_max_pages_in_progress_again_and_again) {
  testing::temp_dir dir;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<page_output>> pages;
    for (int i = 0; i < max_pages_in_progress; ++i) {
      pages.push_back(std::make_unique<page_output>(page_name(dir, i), 64));
      pages.back()->write("%!PS\n");
    }
    // Half committed, half discarded: both give their places back.
    for (int i = 0; i < max_pages_in_progress; i += 2) pages[static_cast<std::size_t>(i)]->commit();
    pages.clear();
  }
  int left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().substr(0, 4), "map_") << entry.path();
    ++left;
  }
  EXPECT_EQ(left, max_pages_in_progress / 2);
}

#ifndef NDEBUG
TEST(page_registry_death, a_page_beyond_the_registry_is_stopped_at) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::temp_dir dir;
  EXPECT_DEATH(
      {
        std::vector<std::unique_ptr<page_output>> pages;
        for (int i = 0; i <= max_pages_in_progress; ++i) {
          pages.push_back(std::make_unique<page_output>(page_name(dir, i), 64));
        }
      },
      "more pages in progress than max_pages_in_progress");
}
#endif

}  // namespace
}  // namespace tjmap
