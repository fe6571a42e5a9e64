// The dry run: everything tjmap would do with input.txt in the working
// directory, found without creating or writing any file.
#pragma once

#include <string>

#include "check/findings.hpp"

namespace tjmap {

// Reads input.txt as tjmap does and, for every file number, the map and segment
// files tjmap would read, reporting every mistake found and how the run would end.
check_report check_run(const std::string& input_path = "input.txt");

// Shortest text of `value` that reads back as the same float.
std::string real_text(float value);

// `value` to four significant digits, for figures in messages.
std::string short_text(float value);

}  // namespace tjmap
