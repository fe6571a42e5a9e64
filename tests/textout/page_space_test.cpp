// Room reserved for a page before it is written: the committed page holds exactly
// the bytes written and no more room than they take, whether it was committed at
// once or written out first; a discarded page leaves nothing; a reservation the
// file system cannot give changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "textout/page_output.hpp"

namespace tjmap {
namespace {

constexpr std::size_t reservation = std::size_t{64} << 20;

// Bytes the file system has allocated to the file.
long long allocated_bytes(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.st_blocks) * 512;
}

std::string body(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

int files_in(const testing::temp_dir& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++n;
  return n;
}

struct space_case {
  const char* name;
  std::size_t reserve;     // bytes asked for (0: none)
  std::size_t written;     // bytes written
  bool written_out_first;  // write_out() before commit()
  bool reserve_late;       // reserved only after bytes reached the file
};

void PrintTo(const space_case& c, std::ostream* out) {
  *out << c.name;
}

class page_space : public ::testing::TestWithParam<space_case> {};

TEST_P(page_space, the_page_holds_the_bytes_written_and_no_more_room) {
  const space_case& c = GetParam();
  testing::temp_dir dir;
  const std::string target = (dir / "map_1.ps").string();
  const std::string text = body(c.written);
  {
    page_output page(target, 4096);
    if (!c.reserve_late) page.reserve_space(c.reserve);
    page.write_through(text.substr(0, text.size() / 2));
    if (c.reserve_late) page.reserve_space(c.reserve);
    page.write(text.substr(text.size() / 2));
    if (c.written_out_first) page.write_out();
    page.commit();
  }
  EXPECT_EQ(dir.read("map_1.ps"), text);
  EXPECT_EQ(files_in(dir), 1);
  // The bytes' own blocks and perhaps one of the file system's bookkeeping; the
  // reservation, had it stayed, would be 64 MiB.
  EXPECT_LE(allocated_bytes(dir / "map_1.ps"), static_cast<long long>(c.written) + (1 << 20));
}

INSTANTIATE_TEST_SUITE_P(
    reservations, page_space,
    ::testing::Values(space_case{"none", 0, 100'000, false, false},
                      space_case{"far_more_than_written", reservation, 100'000, false, false},
                      space_case{"written_out_then_committed", reservation, 100'000, true, false},
                      space_case{"exactly_what_is_written", 100'000, 100'000, false, false},
                      space_case{"less_than_written", 10'000, 100'000, false, false},
                      space_case{"after_the_first_bytes", reservation, 100'000, false, true},
                      space_case{"beyond_any_file_system", std::size_t{1} << 62, 100'000, false,
                                 false},
                      space_case{"an_empty_page", reservation, 0, false, false}),
    [](const ::testing::TestParamInfo<space_case>& param) {
      return std::string(param.param.name);
    });

TEST(page_space, a_discarded_page_leaves_neither_file_nor_room) {
  testing::temp_dir dir;
  {
    page_output page((dir / "map_1.ps").string(), 4096);
    page.reserve_space(reservation);
    page.write_through(body(10'000));
  }
  EXPECT_EQ(files_in(dir), 0);
}

TEST(page_space, a_refused_reservation_leaves_the_file_empty_and_unallocated) {
  testing::temp_dir dir;
  page_output page((dir / "map_1.ps").string(), 4096);
  page.reserve_space(std::size_t{1} << 62);
  std::string temporary;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    temporary = entry.path().string();
  }
  ASSERT_FALSE(temporary.empty());
  EXPECT_EQ(std::filesystem::file_size(temporary), 0u);
  EXPECT_EQ(allocated_bytes(temporary), 0);
}

}  // namespace
}  // namespace tjmap
