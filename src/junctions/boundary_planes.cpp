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
  const direction3 l{line[0], line[1], line[2]};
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
  // The sector is 1 / (2 N) of the sphere for N rotations and the inversion.
  const double bins =
      std::max(1, bins_in_sector) * 2.0 * std::max(1, orient::laue_rotation_count(cls));
  // Rings of equal area (equal steps of z over [-1, 1]) and twice as many arcs:
  // a bin at the equator about square.
  rings_ = std::max(2, static_cast<std::int32_t>(std::lround(std::sqrt(bins / 2))));
  arcs_ = std::max(4, static_cast<std::int32_t>(std::lround(bins / rings_)));
  weight_.assign(static_cast<std::size_t>(rings_) * static_cast<std::size_t>(arcs_), 0.0);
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
  if (!(length > 0) || !(weight > 0)) return;
  const direction3 n{crystal_normal[0] / length, crystal_normal[1] / length,
                     crystal_normal[2] / length};
  const std::int32_t count = orient::laue_rotation_count(cls_);
  const orient::orientation_matrix* rotations = orient::laue_rotations(cls_);
  if (count == 0 || rotations == nullptr) return;
  // Every rotation of the class, and the inversion that every Laue class holds
  // (a plane's normal has no sign).
  const double share = weight / (2.0 * count);
  for (std::int32_t i = 0; i < count; ++i) {
    const direction3 image = rotate(rotations[i], n);
    weight_[bin_of(image)] += share;
    weight_[bin_of({-image[0], -image[1], -image[2]})] += share;
  }
  total_ += weight;
}

std::vector<plane_bin> plane_distribution::sector_bins() const {
  std::vector<plane_bin> bins;
  const std::int32_t count = orient::laue_rotation_count(cls_);
  const orient::orientation_matrix* rotations = orient::laue_rotations(cls_);
  if (count == 0 || rotations == nullptr) return bins;
  const double bins_total = static_cast<double>(weight_.size());
  for (std::size_t b = 0; b < weight_.size(); ++b) {
    const direction3 c = centre_of(b);
    // In the sector: no equivalent of the centre is nearer the reference.
    const double own = dot(c, sector_reference);
    bool inside = true;
    for (std::int32_t i = 0; i < count && inside; ++i) {
      const double d = dot(rotate(rotations[i], c), sector_reference);
      if (d > own + 1e-12 || -d > own + 1e-12) inside = false;
    }
    if (!inside) continue;
    plane_bin bin;
    bin.centre = c;
    bin.mrd = total_ > 0 ? weight_[b] / total_ * bins_total : 0;
    bin.weight = weight_[b] * 2.0 * count;
    bins.push_back(bin);
  }
  return bins;
}

}  // namespace tjmap::junctions
