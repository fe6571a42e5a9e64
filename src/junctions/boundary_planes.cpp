#include "junctions/boundary_planes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "orient/orient.hpp"

namespace tjmap::junctions {

namespace {

direction3 unit(const direction3& v) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / n, v[1] / n, v[2] / n};
}

double dot(const direction3& a, const direction3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

direction3 rotate(const orient::orientation_matrix& m, const direction3& v) {
  direction3 r{};
  for (int i = 1; i <= 3; ++i) {
    r[static_cast<std::size_t>(i - 1)] = static_cast<double>(m(i, 1)) * v[0] +
                                         static_cast<double>(m(i, 2)) * v[1] +
                                         static_cast<double>(m(i, 3)) * v[2];
  }
  return r;
}

// A direction inside the sector of every class's table: away from every mirror
// and axis of the cubic classes, and near enough to [001] for the others.
const direction3 sector_reference = unit({0.31, 0.17, 0.93});

}  // namespace

std::optional<direction3> boundary_plane_normal(const std::array<float, 3>& line,
                                                double trace_degrees) {
  const double a = trace_degrees * std::numbers::pi / 180;
  const direction3 t{std::cos(a), std::sin(a), 0};
  const direction3 l{static_cast<double>(line[0]), static_cast<double>(line[1]),
                     static_cast<double>(line[2])};
  direction3 n{l[1] * t[2] - l[2] * t[1], l[2] * t[0] - l[0] * t[2], l[0] * t[1] - l[1] * t[0]};
  const double length = std::sqrt(dot(n, n));
  if (!(length > 1e-6)) return std::nullopt;
  n = {n[0] / length, n[1] / length, n[2] / length};
  // The counter-clockwise side of the trace in the section.
  const direction3 side{-t[1], t[0], 0};
  if (dot(n, side) < 0) n = {-n[0], -n[1], -n[2]};
  return n;
}

direction3 in_crystal_frame(const orient::quaternion& orientation, const direction3& sample) {
  orient::orientation_matrix g{};
  orient::qtog(orientation, g);
  return rotate(g, sample);
}

plane_distribution::plane_distribution(orient::laue_class cls, std::int32_t bins_in_sector)
    : cls_(cls) {
  const std::int32_t count = orient::laue_rotation_count(cls);
  const orient::orientation_matrix* rotations = orient::laue_rotations(cls);
  for (std::int32_t i = 0; i < count && rotations != nullptr; ++i) {
    for (const double sign : {1.0, -1.0}) {
      std::array<double, 9> m{};
      for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c) {
          m[static_cast<std::size_t>((r - 1) * 3 + c - 1)] =
              sign * static_cast<double>(rotations[i](r, c));
        }
      }
      operators_.push_back(m);
    }
  }
  // The sector is 1 / (2 N) of the sphere for N rotations and the inversion.
  const double bins = std::max(1, bins_in_sector) *
                      static_cast<double>(std::max<std::size_t>(1, operators_.size()));
  // Rings of equal area (equal steps of z over [-1, 1]) and twice as many arcs:
  // a bin at the equator about square.
  rings_ = std::max(2, static_cast<std::int32_t>(std::lround(std::sqrt(bins / 2))));
  arcs_ = std::max(4, static_cast<std::int32_t>(std::lround(bins / rings_)));
  weight_.assign(static_cast<std::size_t>(rings_) * static_cast<std::size_t>(arcs_), 0.0);
  // How far from the reference the sector's bins reach: the farthest centre in
  // the sector, and two bins' widths more for the bins' own extent.
  double farthest = 0;
  for (std::size_t b = 0; b < weight_.size(); ++b) {
    const direction3 c = centre_of(b);
    if (in_sector(c)) {
      farthest = std::max(farthest, std::acos(std::clamp(dot(c, sector_reference), -1.0, 1.0)));
    }
  }
  const double bin_width = std::sqrt(4 * std::numbers::pi / static_cast<double>(weight_.size()));
  const double reach = farthest + 2 * bin_width;
  reach_cosine_ = reach >= std::numbers::pi ? -1.0 : std::cos(reach);
}

bool plane_distribution::in_sector(const direction3& c) const {
  // No equivalent of c is nearer the reference.
  const double own = dot(c, sector_reference);
  for (const auto& m : operators_) {
    const double d = (m[0] * c[0] + m[1] * c[1] + m[2] * c[2]) * sector_reference[0] +
                     (m[3] * c[0] + m[4] * c[1] + m[5] * c[2]) * sector_reference[1] +
                     (m[6] * c[0] + m[7] * c[1] + m[8] * c[2]) * sector_reference[2];
    if (d > own + 1e-12) return false;
  }
  return true;
}

std::size_t plane_distribution::bin_of(const direction3& u) const {
  const double z = std::clamp(u[2], -1.0, 1.0);
  auto ring = static_cast<std::int32_t>(std::floor((z + 1) / 2 * rings_));
  ring = std::clamp(ring, 0, rings_ - 1);
  double azimuth = std::atan2(u[1], u[0]);
  if (azimuth < 0) azimuth += 2 * std::numbers::pi;
  auto arc = static_cast<std::int32_t>(std::floor(azimuth / (2 * std::numbers::pi) * arcs_));
  arc = std::clamp(arc, 0, arcs_ - 1);
  return static_cast<std::size_t>(ring) * static_cast<std::size_t>(arcs_) +
         static_cast<std::size_t>(arc);
}

direction3 plane_distribution::centre_of(std::size_t bin) const {
  const auto ring = static_cast<std::int32_t>(bin / static_cast<std::size_t>(arcs_));
  const auto arc = static_cast<std::int32_t>(bin % static_cast<std::size_t>(arcs_));
  const double z = -1 + 2 * (ring + 0.5) / rings_;
  const double azimuth = 2 * std::numbers::pi * (arc + 0.5) / arcs_;
  const double r = std::sqrt(std::max(0.0, 1 - z * z));
  return {r * std::cos(azimuth), r * std::sin(azimuth), z};
}

void plane_distribution::add(const direction3& crystal_normal, double weight) {
  const double length = std::sqrt(dot(crystal_normal, crystal_normal));
  if (!(length > 0) || !(weight > 0) || operators_.empty()) return;
  const direction3 n{crystal_normal[0] / length, crystal_normal[1] / length,
                     crystal_normal[2] / length};
  // Every equivalent shares the weight; only those near the sector can fall in
  // one of its bins, and only they are binned.
  const double share = weight / static_cast<double>(operators_.size());
  for (const auto& m : operators_) {
    const direction3 image{m[0] * n[0] + m[1] * n[1] + m[2] * n[2],
                           m[3] * n[0] + m[4] * n[1] + m[5] * n[2],
                           m[6] * n[0] + m[7] * n[1] + m[8] * n[2]};
    if (dot(image, sector_reference) < reach_cosine_) continue;
    weight_[bin_of(image)] += share;
  }
  total_ += weight;
}

std::vector<plane_bin> plane_distribution::sector_bins() const {
  std::vector<plane_bin> bins;
  const double bins_total = static_cast<double>(weight_.size());
  for (std::size_t b = 0; b < weight_.size(); ++b) {
    const direction3 c = centre_of(b);
    if (!in_sector(c)) continue;
    plane_bin bin;
    bin.centre = c;
    bin.mrd = total_ > 0 ? weight_[b] / total_ * bins_total : 0;
    bin.weight = weight_[b] * static_cast<double>(operators_.size());
    bins.push_back(bin);
  }
  return bins;
}

}  // namespace tjmap::junctions
