// Uses the installed library; exits non-zero when a result is off.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <orient/laue.hpp>
#include <orient/orient.hpp>

namespace {

// A small program runs a few orient and Laue routines on inputs with known answers. Each failed
// check is printed and counted here, and the run goes on, so one run shows all failures before
// main turns the count into the exit code.
int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  orient::orientation_matrix g{};
  orient::etog({1.0f, 2.0f, 3.0f}, g);
  // Compared exactly, so the matrix entry must be the float cosine itself.
  check(g(3, 3) == std::cos(2.0f), "etog puts cos PHI at (3,3)");

  orient::euler_triple e{};
  orient::gtoe(g, e);
  check(std::fabs(e.phi1 - 1.0f) < 1e-5f && std::fabs(e.PHI - 2.0f) < 1e-5f &&
            std::fabs(e.phi2 - 3.0f) < 1e-5f,
        "gtoe inverts etog");

  orient::symop_table table{};
  int32_t n = 0;
  orient::get_symop(3, table, n);
  check(n == 24, "cubic class has 24 operators");

  orient::orientation_matrix dg{};
  orient::vector3 axis{};
  float angle = 0.0f;
  // The angle must come out positive, so the sense of the turn shows in the axis, here -z.
  orient::disg(table, n, {0.0f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}, dg, axis, angle);
  check(std::fabs(angle - 0.1f) < 1e-6f, "disg finds the 0.1 rad rotation");
  check(std::fabs(axis(3) + 1.0f) < 2e-6f, "disg axis is -z");

  orient::laue_class cls = orient::laue_class::triclinic;
  check(orient::laue_class_of_code(62, cls) && cls == orient::laue_class::hexagonal_high,
        "symmetry code 62 is 6/mmm");
  check(orient::laue_rotation_count(cls) == 12, "6/mmm has 12 rotations");
  float laue_angle = -1.0f;
  orient::laue_disorientation(cls, {0.0f, 0.0f, 0.0f}, cls, {1.1f, 0.0f, 0.0f}, laue_angle);
  // 1.1 - 1.0472 leaves about 0.0528 rad.
  check(std::fabs(laue_angle - (1.1f - orient::const1 / 3.0f)) < 1e-5f,
        "6/mmm folds a 1.1 rad turn about c by 60 degrees");

  if (failures == 0) std::printf("orient consumer: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
