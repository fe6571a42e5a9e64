// Where read_run_params found each value, and which field the first failing
// check names.
#include <gtest/gtest.h>

#include "params/run_params.hpp"
#include "support/temp_dir.hpp"

namespace tjmap::testing {
namespace {

TEST(input_sources, give_each_value_its_line_and_how_a_name_ended) {
  temp_dir dir;
  dir.write("input.txt",
            "\n  maps/scan   remark\n1\n\n'segs/tj'\n1\n1\n1\n1\n1\n2\n3\n3\n0\n0\n1\n1\n0\n");
  input_sources sources;
  const run_params p = read_run_params((dir / "input.txt").string(), sources);
  EXPECT_EQ(p.ang_stem, "maps");
  EXPECT_EQ(sources[input_field_index("ang_stem")].line, 2);
  EXPECT_FALSE(sources[input_field_index("ang_stem")].quoted);
  EXPECT_EQ(sources[input_field_index("ang_stem")].ended_by, '/');
  // The unquoted name stops at the slash, while written keeps the whole line without its leading
  // blanks.
  EXPECT_EQ(sources[input_field_index("ang_stem")].written, "maps/scan   remark");
  EXPECT_EQ(sources[input_field_index("txt_stem")].line, 5);
  EXPECT_TRUE(sources[input_field_index("txt_stem")].quoted);
  EXPECT_EQ(sources[input_field_index("in_radians")].line, 18);
  EXPECT_EQ(sources[input_field_index("tj_mode")].ended_by, 0);

  // 81 characters are more than a name holds. The same sources object is passed again, so the
  // second read has to refill its entries.
  dir.write("input.txt",
            std::string(81, 's') + "\n" + "1\nt\n1\n1\n1\n1\n1\n1\n1\n1\n0\n0\n1\n1\n0\n");
  read_run_params((dir / "input.txt").string(), sources);
  EXPECT_TRUE(sources[input_field_index("ang_stem")].cut);
  EXPECT_FALSE(sources[input_field_index("txt_stem")].cut);
  EXPECT_EQ(sources[input_field_index("txt_stem")].ended_by, 0);
}

TEST(first_failed_check, names_the_field_of_the_first_failing_test) {
  // Each checked field in turn holds 5000, which fails its test.
  for (const char* field :
       {"first_index", "last_index", "grid_type", "n_rows", "n_cols_odd", "n_cols_even"}) {
    SCOPED_TRACE(field);
    run_params p;
    p.grid_type = 1;
    // The index and member access bind before .*, so this assigns to the member the table names.
    // The listed fields must be of integer kind, since integer_value is null for the others.
    p.*input_fields[input_field_index(field)].integer_value = 5000;
    const check_failure failed = first_failed_check(p);
    // Stops on a null message, because failed.field would then be the table size and index past
    // the end.
    ASSERT_NE(failed.message, nullptr);
    EXPECT_EQ(input_fields[failed.field].name, field);
    EXPECT_STREQ(failed.message, failed_check_message(p));
  }
  run_params p;
  p.grid_type = 1;
  EXPECT_EQ(first_failed_check(p).message, nullptr);
  EXPECT_EQ(first_failed_check(p).field, input_fields.size());
  p.first_index = -1;
  p.grid_type = 7;
  EXPECT_EQ(input_fields[first_failed_check(p).field].name, "first_index");
}

TEST(quoted_name, reads_back_as_the_same_name) {
  for (const std::string name : {"scan", "maps/run 2/scan", "O'Brien", "a,b", "", "''"}) {
    SCOPED_TRACE(name);
    temp_dir dir;
    dir.write("input.txt",
              quoted_name(name) + "   ang_stem\n1\nt\n1\n1\n1\n1\n1\n1\n1\n1\n0\n0\n1\n1\n0\n");
    EXPECT_EQ(read_run_params((dir / "input.txt").string()).ang_stem, name);
  }
  // The round trip would accept other ways of quoting; this fixes the written form, with the inner
  // quote doubled.
  EXPECT_EQ(quoted_name("O'Brien"), "'O''Brien'");
}

}  // namespace
}  // namespace tjmap::testing
