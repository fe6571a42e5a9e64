// The fields of input.txt: the one table in params against what the README and
// the man page tell users, line by line.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "params/run_params.hpp"

namespace tjmap {
namespace {

std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(TJMAP_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* kind_word(field_kind kind) {
  switch (kind) {
    case field_kind::name:
      return "name";
    case field_kind::integer:
      return "integer";
    case field_kind::real:
      return "real";
  }
  return "?";
}

// "line field kind" for every match of `row` in `text` (groups: line, field, kind).
std::vector<std::string> rows_of(const std::string& text, const std::regex& row) {
  std::vector<std::string> rows;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator();
       ++it) {
    rows.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
  }
  return rows;
}

std::vector<std::string> table_rows() {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < input_fields.size(); ++i) {
    rows.push_back(std::to_string(i + 1) + " " + std::string(input_fields[i].name) + " " +
                   kind_word(input_fields[i].kind));
  }
  return rows;
}

TEST(input_fields, are_the_readme_table_in_order) {
  const std::regex row(R"(\| *(\d+) \| `(\w+)` \| (name|integer|real) \|)");
  EXPECT_EQ(rows_of(read_source("README.md"), row), table_rows());
}

TEST(input_fields, are_the_man_page_list_in_order) {
  const std::regex row(R"re(\.BR (\d+) "  (\w+) \((name|integer|real)\)")re");
  EXPECT_EQ(rows_of(read_source("doc/tjmap.1"), row), table_rows());
}

TEST(input_fields, each_names_one_member_of_its_kind) {
  for (const input_field& field : input_fields) {
    const int members = (field.name_value != nullptr) + (field.integer_value != nullptr) +
                        (field.real_value != nullptr);
    EXPECT_EQ(members, 1) << field.name;
    switch (field.kind) {
      case field_kind::name:
        EXPECT_NE(field.name_value, nullptr) << field.name;
        break;
      case field_kind::integer:
        EXPECT_NE(field.integer_value, nullptr) << field.name;
        break;
      case field_kind::real:
        EXPECT_NE(field.real_value, nullptr) << field.name;
        break;
    }
    EXPECT_LT(input_field_index(field.name), input_fields.size());
  }
  EXPECT_EQ(input_field_index("no_such_field"), input_fields.size());
}

}  // namespace
}  // namespace tjmap
