#include "params/data_names.hpp"

#include "textin/free_format.hpp"

namespace tjmap {

std::string make_data_name(std::string_view stem, std::int32_t file_index,
                           std::string_view suffix) {
  std::string name(stem);
  name += '_';
  name += static_cast<char>('0' + file_index / 100);
  name += static_cast<char>('0' + (file_index % 100) / 10);
  name += static_cast<char>('0' + file_index % 10);
  name += suffix;
  fit_name(name);
  return name;
}

}  // namespace tjmap
