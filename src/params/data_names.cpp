/*
 * Joins strings into file names: a stem with a three-digit number, or a new name in the same
 * directory as a map file.
 */
#include "params/data_names.hpp"

#include "textin/free_format.hpp"

namespace tjmap {

std::string make_data_name(std::string_view stem, std::int32_t file_index,
                           std::string_view suffix) {
  std::string name(stem);
  name += '_';
  // One digit at a time: 42 gives 0, 4, 2. Only 0 to 999 yields three digits, the range
  // first_failed_check demands.
  name += static_cast<char>('0' + file_index / 100);
  name += static_cast<char>('0' + (file_index % 100) / 10);
  name += static_cast<char>('0' + file_index % 10);
  name += suffix;
  fit_name(name);
  return name;
}

std::string make_output_name(std::string_view ang_name, std::string_view prefix,
                             std::string_view suffix) {
  const std::size_t slash = ang_name.rfind('/');
  const std::size_t own_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view own = ang_name.substr(own_start);
  // Searched within the file's own name, so that a dot in a directory is never taken.
  const std::size_t dot = own.rfind('.');
  if (dot != std::string_view::npos) own = own.substr(0, dot);
  std::string name(ang_name.substr(0, own_start));
  name += prefix;
  name += own;
  name += suffix;
  return name;
}

}  // namespace tjmap
