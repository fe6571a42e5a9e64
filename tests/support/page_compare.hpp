// Comparing pages (and other long texts) so that a difference reads in one line:
// the digests and sizes of both, and the first line where they differ.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tjmap::testing {

// FNV-1a, 64 bits: enough to tell two pages apart in a message.
inline std::string text_digest(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// Success when `got` equals `expected`; otherwise both digests and sizes and the
// first differing line (numbered from 1; a missing line shows as <end>).
inline ::testing::AssertionResult same_text(std::string_view got, std::string_view expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  const std::size_t line_start = expected.substr(0, at).rfind('\n');
  const std::size_t from = line_start == std::string_view::npos ? 0 : line_start + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < from; ++i) line += expected[i] == '\n' ? 1u : 0u;
  const auto line_of = [from](std::string_view text) -> std::string {
    if (from >= text.size()) return "<end>";
    const std::size_t end = text.find('\n', from);
    return "\"" + std::string(text.substr(from, end == std::string_view::npos ? end : end - from)) +
           "\"";
  };
  return ::testing::AssertionFailure()
         << "digest " << text_digest(got) << " (" << got.size() << " bytes), expected "
         << text_digest(expected) << " (" << expected.size() << " bytes); first difference on line "
         << line << ": " << line_of(got) << ", expected " << line_of(expected);
}

}  // namespace tjmap::testing
