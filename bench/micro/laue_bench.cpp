// Laue-class disorientation: nanoseconds per call of the fast quaternion forms,
// for the cubic and hexagonal classes, over random pairs and over neighbour
// pairs (a small turn apart, as in a grain's flood fill).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "orient/laue.hpp"

namespace {

// Builds 4096 quaternion pairs from a fixed seed and times three Laue-class operations over them.
// Each benchmark passes a small lambda to a shared driver, which reads the class and the kind of
// pair from the two benchmark arguments, makes the pairs before timing starts and keeps the
// results alive. The two vectors run in parallel: index i in both forms one pair.
struct pair_set {
  std::vector<orient::quaternion> first;
  std::vector<orient::quaternion> second;
};

// 4096 pairs: random first orientations, the second either random or the first
// turned by about 1 degree.
pair_set make_pairs(bool neighbours) {
  pair_set p;
  std::uint32_t s = 7;
  const auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / static_cast<float>(1u << 24);
  };
  // The first draw splits the unit length between two sine and cosine pairs: u1 = 0.25 gives a =
  // 0.866 and b = 0.5, and a² + b² = 1 keeps the quaternion normalised. The square roots make the
  // rotations uniform.
  const auto random_rotation = [&next] {
    const float u1 = next();
    const float u2 = 6.2831855f * next();
    const float u3 = 6.2831855f * next();
    const float a = std::sqrt(1.0f - u1);
    const float b = std::sqrt(u1);
    return orient::quaternion{a * std::sin(u2), a * std::cos(u2), b * std::sin(u3),
                              b * std::cos(u3)};
  };
  for (int i = 0; i < 4096; ++i) {
    const orient::quaternion q = random_rotation();
    p.first.push_back(q);
    if (neighbours) {
      // 0.99996192 is the cosine of half a degree, and a quaternion holds half its rotation angle,
      // hence the turn of about one degree.
      const orient::quaternion turn{0.99996192f, 0.0050f, 0.0060f, 0.0035f};
      orient::quaternion r{};
      orient::qmul(turn, q, r);
      p.second.push_back(r);
    } else {
      // This takes three more draws from the same generator, so from the second pair on the first
      // orientations also differ between the two modes.
      p.second.push_back(random_rotation());
    }
  }
  return p;
}

template <typename F>
void run(benchmark::State& state, F f) {
  const pair_set p = make_pairs(state.range(1) != 0);
  const auto cls = static_cast<orient::laue_class>(state.range(0));
  for (auto _ : state) {
    for (std::size_t i = 0; i < p.first.size(); ++i) {
      benchmark::DoNotOptimize(f(cls, p.first[i], p.second[i]));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(p.first.size()));
  state.SetLabel(std::string(orient::laue_class_name(cls)) +
                 (state.range(1) != 0 ? " neighbours" : " random"));
}

void disorientation_angle(benchmark::State& state) {
  run(state, [](orient::laue_class c, const orient::quaternion& a, const orient::quaternion& b) {
    return orient::laue_disorientation_angle(c, a, b);
  });
}

void disorientation_cosine(benchmark::State& state) {
  run(state, [](orient::laue_class c, const orient::quaternion& a, const orient::quaternion& b) {
    return orient::laue_disorientation_cosine(c, a, b);
  });
}

void reduce(benchmark::State& state) {
  run(state, [](orient::laue_class c, const orient::quaternion& a, const orient::quaternion& b) {
    // The pairs are const and reused in the next iteration, so the reduction works on a copy,
    // whose cost is part of the measured time.
    orient::quaternion q = b;
    orient::laue_reduce(c, a, q);
    return q.w;
  });
}

constexpr auto cubic = static_cast<std::int64_t>(orient::laue_class::cubic_high);
constexpr auto hexagonal = static_cast<std::int64_t>(orient::laue_class::hexagonal_high);

void classes(benchmark::internal::Benchmark* b) {
  for (std::int64_t cls : {cubic, hexagonal}) {
    // The order must match the driver, which reads the class from range(0) and the neighbour flag
    // from range(1). Two classes by two modes give four runs per benchmark.
    for (std::int64_t neighbours : {0, 1}) b->Args({cls, neighbours});
  }
}

BENCHMARK(disorientation_angle)->Apply(classes);
BENCHMARK(disorientation_cosine)->Apply(classes);
BENCHMARK(reduce)->Apply(classes);

}  // namespace
