// Relative boundary energies from the true dihedral angles of triple junctions.
// Without torque terms, the balance of the three boundary tensions at a junction
// (Herring's condition) is the sine law: each boundary's energy over the sine of
// the dihedral angle opposite it is the same for the three. Over many junctions,
// with the boundaries sorted into classes, the classes' energies follow by least
// squares, up to a common scale: the mean energy of the classes solved is 1.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace tjmap::junctions {

// One junction: the class of each boundary k (between grains k and k + 1 of the
// junction) and the dihedral angles, dihedral[k] in grain k between boundaries
// k - 1 and k, in degrees. The angle opposite boundary k is dihedral[(k + 2) % 3].
struct energy_junction {
  std::array<std::int16_t, 3> classes{0, 0, 0};
  std::array<float, 3> dihedral{120, 120, 120};
};

struct energy_fit_options {
  // Classes met on fewer boundaries are not solved, nor is any junction that has
  // one of them.
  std::int64_t min_count = 20;
  // Resamples of the junctions for each class's uncertainty (0: none).
  int bootstrap = 50;
  std::uint64_t seed = 1;
};

struct energy_class {
  std::int64_t boundaries = 0;  // of the class, over the usable junctions
  bool solved = false;
  double energy = 0;       // relative: the solved classes' mean is 1
  double uncertainty = 0;  // standard deviation over the resamples
};

// The energies of classes 0 to n_classes - 1. Junctions with a class outside that
// range, or a dihedral angle not between 0 and 180 degrees, are left out.
std::vector<energy_class> fit_relative_energies(const std::deque<energy_junction>& junctions,
                                                std::int32_t n_classes,
                                                const energy_fit_options& options);

}  // namespace tjmap::junctions
