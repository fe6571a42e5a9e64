// The fields of input.txt: the one table in params against what doc/input-txt.md
// and the man page tell users, line by line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "params/run_params.hpp"

namespace tjmap {
namespace {

// Checks that the table input_fields agrees with the two documents users read. read_source loads a
// document from the source tree, rows_of cuts its list of fields into strings "line field kind",
// and table_rows builds the same strings from the table, so one vector comparison covers numbers,
// names, kinds and order. A last test looks at the table alone: its member pointers and its lookup
// by name.
std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(TJMAP_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The spelling here has to match the words that rows_of accepts, since both end up in the compared
// strings.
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

// "line field kind" for every line of `text` that has the form
// <before>LINE<middle>FIELD<after>KIND<end>, with LINE a number, FIELD a word
// and KIND one of name, integer, real.
std::vector<std::string> rows_of(const std::string& text, std::string_view before,
                                 std::string_view middle, std::string_view after,
                                 std::string_view end) {
  std::vector<std::string> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string_view rest = line;
    if (!rest.starts_with(before)) continue;
    rest.remove_prefix(before.size());
    // Both no digit at all and digits up to the end of the line rule a line out: the second leaves
    // no room for the field.
    const std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos) continue;
    const std::string_view number = rest.substr(0, digits);
    rest.remove_prefix(digits);
    if (!rest.starts_with(middle)) continue;
    rest.remove_prefix(middle.size());
    const std::size_t word = rest.find(after);
    if (word == std::string_view::npos) continue;
    const std::string_view field = rest.substr(0, word);
    rest.remove_prefix(word + after.size());
    const std::size_t kind_end = rest.find(end);
    if (kind_end == std::string_view::npos) continue;
    const std::string_view kind = rest.substr(0, kind_end);
    if (kind != "name" && kind != "integer" && kind != "real") continue;
    // With the Markdown separators, "| 9 | `n_rows` | integer | ..." becomes "9 n_rows integer".
    // Lines that fail a step above are skipped silently, so a badly formed row shows up as a
    // missing one in the comparison.
    rows.push_back(std::string(number) + " " + std::string(field) + " " + std::string(kind));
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

TEST(input_fields, are_the_input_txt_page_table_in_order) {
  // | 9 | `n_rows` | integer | ...
  EXPECT_EQ(rows_of(read_source("doc/input-txt.md"), "| ", " | `", "` | ", " |"), table_rows());
}

TEST(input_fields, are_the_man_page_list_in_order) {
  // .BR 9 "  n_rows (integer)"
  EXPECT_EQ(rows_of(read_source("doc/tjmap.1"), ".BR ", " \"  ", " (", ")\""), table_rows());
}

TEST(input_fields, each_names_one_member_of_its_kind) {
  for (const input_field& field : input_fields) {
    // Each comparison adds 0 or 1, so the sum counts the pointers that are set; the switch then
    // checks that the one set fits the kind.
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
  // The table's size, one past the last index, is the answer for an unknown name.
  EXPECT_EQ(input_field_index("no_such_field"), input_fields.size());
}

}  // namespace
}  // namespace tjmap
