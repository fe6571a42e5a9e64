// Compiled with no other include: orient.hpp must stand on its own.
#include "orient/orient.hpp"

#include <type_traits>

static_assert(std::is_aggregate_v<orient::vector3>);
static_assert(std::is_aggregate_v<orient::orientation_matrix>);
static_assert(sizeof(orient::symop_table) == 216 * sizeof(float));
static_assert(orient::const1 == 3.1415927f);
static_assert(orient::vector3{0, 0, 1}(3) == 1.0f);
static_assert(orient::orientation_matrix{{0, 1, 2, 3, 4, 5, 6, 7, 8}}(2, 3) == 7.0f);
