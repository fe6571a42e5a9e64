/*
 * Supports the classing of points as indexed or not: it fits the rule to the columns a map has,
 * names each cause for reports and totals the counted points.
 */
#include "angheader/not_indexed.hpp"

namespace tjmap {

const char* not_indexed_cause_text(not_indexed_cause cause) {
  switch (cause) {
    case not_indexed_cause::none:
      return "indexed";
    case not_indexed_cause::angle_marker:
      return "angle marker";
    case not_indexed_cause::low_ci:
      return "CI below the minimum";
    case not_indexed_cause::low_iq:
      return "IQ below the minimum";
    case not_indexed_cause::negative_phase:
      return "negative phase index";
  }
  return "indexed";
}

not_indexed_rule make_not_indexed_rule(const ang_header& header, bool radians, float min_ci,
                                       std::optional<float> min_iq) {
  not_indexed_rule rule;
  rule.radians = radians;
  // A negative column number means the map lacks that column, which switches its test off in
  // classify.
  rule.has_ci = header.ci_column >= 0;
  rule.has_phase = header.phase_column >= 0;
  rule.has_iq = header.iq_column >= 0;
  rule.min_ci = min_ci;
  rule.min_iq = min_iq;
  return rule;
}

std::int64_t not_indexed_counts::not_indexed() const {
  std::int64_t n = 0;
  // Slot 0 belongs to none, the indexed points, so the sum starts at 1.
  for (int i = 1; i < not_indexed_cause_count; ++i) n += by_cause[i];
  return n;
}

}  // namespace tjmap
