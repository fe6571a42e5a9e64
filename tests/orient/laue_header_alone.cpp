// Compiled with no other include: laue.hpp must stand on its own.
#include "orient/laue.hpp"

#include <type_traits>

static_assert(std::is_aggregate_v<orient::quaternion>);
static_assert(sizeof(orient::quaternion) == 4 * sizeof(float));
static_assert(sizeof(orient::laue_class) == 1);
static_assert(static_cast<int>(orient::laue_class::cubic_high) + 1 == orient::laue_class_count);
