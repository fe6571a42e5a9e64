// The registry of pages in progress, which the signal handlers remove: every page
// is in it while in progress and leaves it when committed or discarded, and it
// holds as many pages as a run has in progress at once, on any number of threads.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "textout/page_output.hpp"

namespace tjmap {
namespace {

std::string page_name(const testing::temp_dir& dir, int i) {
  return (dir / ("map_" + std::to_string(i) + ".ps")).string();
}

int files_in(const testing::temp_dir& dir) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    static_cast<void>(entry);
    ++n;
  }
  return n;
}

// Far more than any fixed table a run's window was once checked against.
constexpr int many_pages = 300;

TEST(page_registry, takes_many_pages_again_and_again) {
  testing::temp_dir dir;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<page_output>> pages;
    for (int i = 0; i < many_pages; ++i) {
      pages.push_back(std::make_unique<page_output>(page_name(dir, i), 64));
      pages.back()->write("%!PS\n");
    }
    // Half committed, half discarded: both give their places back.
    for (int i = 0; i < many_pages; i += 2) pages[static_cast<std::size_t>(i)]->commit();
    pages.clear();
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().substr(0, 4), "map_") << entry.path();
  }
  EXPECT_EQ(files_in(dir), many_pages / 2);
}

// A signal removes every page in progress, those of every thread, however many:
// in a child process that holds them all when SIGTERM arrives.
TEST(page_registry_death, a_signal_removes_every_page_in_progress_of_every_thread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::temp_dir dir;
  EXPECT_EXIT(
      {
        install_page_cleanup_handlers();
        constexpr int threads = 8;
        std::vector<std::vector<std::unique_ptr<page_output>>> pages(threads);
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
          writers.emplace_back([&, t] {
            for (int i = t; i < many_pages; i += threads) {
              pages[static_cast<std::size_t>(t)].push_back(
                  std::make_unique<page_output>(page_name(dir, i), 64));
            }
          });
        }
        for (auto& writer : writers) writer.join();
        if (files_in(dir) != many_pages) std::_Exit(3);
        std::raise(SIGTERM);
        std::_Exit(4);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(files_in(dir), 0);
}

}  // namespace
}  // namespace tjmap
