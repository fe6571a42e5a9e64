// tjmap_sections: serial sections with known answers, for measuring tjmap-junctions.
//
// A 3-D Voronoi microstructure (seeds spread uniformly in a box, one random orientation and
// phase per cell) is cut by K parallel planes DZ apart. For each plane it writes a raw
// orientation map (<stem>_NNN.ang, OIM-like header and columns, SQR or HEX grid), optionally
// with orientation scatter inside the cells and points not indexed (CI -1), and a truth file
// (<stem>_NNN.truth) with every point's cell, every triple junction of the section exactly,
// their arms, dihedral angles, 3-D junction lines and matches in the next section. It also
// writes the seeds (<stem>.seeds) and an input.txt for the maps.
//
// A plane through a 3-D Voronoi diagram is a 2-D power diagram: a point p of the plane z is
// nearest to seed s where |p - s_xy|^2 + (z - s_z)^2 is least. Each cell's section is found
// exactly by clipping a polygon with the power bisectors of its neighbours, nearest first,
// until no farther seed can cut it (a seed t cuts only if |t - s| < 2 max |v - s| over the
// polygon's vertices v); the vertices where two bisectors meet are the junctions.
//
// Everything depends on the arguments only: the random numbers are our own.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gen_support.hpp"

namespace {

using tjmap::bench::mix_seed;
using tjmap::bench::put_fixed;
using tjmap::bench::random_source;
using tjmap::bench::round5;

// Random seeds fill a box, parallel planes through it are cut into exact polygons and junctions,
// and the same cuts supply both the noisy maps and the answers. main fixes the order: the drifts
// come first because they size the box, then the seeds and their bucket grid, then the cuts, and
// the orientations last because they depend on which cells touch. A seed's index identifies its
// cell throughout, from polygon labels to junction triples, and is written plus one. Seeds,
// orientations, drifts and each map's noise draw from separate streams derived from --seed. For
// each section write_map must run before write_truth, since it decides which points are not
// indexed.
constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;
// Cells that touch get orientations at least this far apart, so that no two of them can
// pass for one grain at any reasonable threshold.
constexpr double min_neighbour_disorientation = 15.0 * degree;

// ---------------------------------------------------------------------------------------------
// Options

struct options {
  // Some defaults stand for "not given" and are settled at the end of parse_options: rows and cols
  // of 0 are refused, a negative spacing becomes two steps, and a negative mode follows from the
  // number of sections. An empty out_dir is refused too.
  std::string out_dir;
  std::string stem = "scan";
  int first = 1;
  int sections = 3;
  int rows = 0;
  int cols = 0;
  bool hex = false;
  double step = 1.0;
  double spacing = -1.0;  // map units; default two steps
  double grains = 100.0;  // mean cells per section
  int phases = 1;
  double scatter = 0.0;      // degrees
  double not_indexed = 0.0;  // fraction of points
  double bands = 0.0;        // fraction of rows in bands of badly indexed points
  int drift = 0;             // whole steps between consecutive sections, at most
  bool radians = true;
  int mode = -1;  // tj_mode for input.txt; default matched when there are two sections or more
  std::uint64_t seed = 1;
  bool quiet = false;
};

void print_usage(std::FILE* to) {
  std::fputs(
      "usage: tjmap_sections --out DIR --rows R --cols C [options]\n"
      "  --out DIR            directory to write into (created if missing)\n"
      "  --stem NAME          file stem (default scan): NAME_NNN.ang, NAME_NNN.truth\n"
      "  --first N            first file number (default 1)\n"
      "  --sections K         number of sections (default 3)\n"
      "  --rows R             map rows\n"
      "  --cols C             points per row (HEX: even rows; odd rows carry C + 1)\n"
      "  --grid sqr|hex       grid type (default sqr)\n"
      "  --step X             grid step along a row (default 1)\n"
      "  --spacing DZ         distance between sections in map units (default 2 steps)\n"
      "  --grains G           mean number of cells cut by one section (default 100)\n"
      "  --phases 1|2         phases; with 2 each cell is phase 1 or 2 at random (default 1)\n"
      "  --scatter DEG        orientation scatter inside cells: each point turned about a\n"
      "                       random axis by a normal angle of this standard deviation\n"
      "  --not-indexed F      fraction of points not indexed (CI -1, random angles)\n"
      "  --bands F            this fraction of the rows in bands of 4 rows, evenly spaced, of\n"
      "                       badly indexed points (CI 0 to 0.1, random angles; not indexed\n"
      "                       in the answers)\n"
      "  --drift N            each section shifted against the previous one by random whole\n"
      "                       steps within -N..N in x and y (default 0)\n"
      "  --units deg|rad      Euler angle units in the maps (default rad)\n"
      "  --mode matched|plain tj_mode in input.txt (default matched for two sections or more)\n"
      "  --seed N             random seed (default 1)\n"
      "  --quiet              no summary on standard output\n",
      to);
}

[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "tjmap_sections: %s\n", what.c_str());
  print_usage(stderr);
  std::exit(2);
}

// The whole text has to be consumed, so "12x", an empty value, a leading plus sign and a number
// too large for long long all end in a usage error.
long long parse_integer(std::string_view flag, std::string_view text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    usage_error(std::string(flag) + ": not an integer: " + std::string(text));
  }
  return value;
}

// strtod needs a terminated string, hence the copy. errno is cleared first because strtod sets it
// on a range error but never resets it. "1e999" fails through errno, "2mm" through the unread
// rest, and "inf" or "nan" through the finite test.
double parse_real(std::string_view flag, std::string_view text) {
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || *end != '\0' || errno != 0 || !std::isfinite(value)) {
    usage_error(std::string(flag) + ": not a number: " + copy);
  }
  return value;
}

options parse_options(int argc, char** argv) {
  options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      print_usage(stdout);
      std::exit(0);
    }
    if (flag == "--quiet") {
      opt.quiet = true;
      continue;
    }
    if (i + 1 >= argc) usage_error(std::string(flag) + " needs a value");
    const std::string_view value = argv[++i];
    // Reads the current flag's value and checks it before narrowing, so the cast to int cannot
    // lose anything: the bounds passed in all fit an int.
    auto integer_in = [&](long long lo, long long hi) {
      const long long v = parse_integer(flag, value);
      if (v < lo || v > hi) {
        usage_error(std::string(flag) + " must be between " + std::to_string(lo) + " and " +
                    std::to_string(hi));
      }
      return static_cast<int>(v);
    };
    if (flag == "--out") {
      opt.out_dir = value;
    } else if (flag == "--stem") {
      if (value.empty() || value.find_first_of(" \t,/'\"") != std::string_view::npos) {
        usage_error("--stem must be a plain file name (no blanks, commas, slashes or quotes)");
      }
      opt.stem = value;
    } else if (flag == "--first") {
      opt.first = integer_in(0, 999);
    } else if (flag == "--sections") {
      opt.sections = integer_in(1, 1000);
    } else if (flag == "--rows") {
      opt.rows = integer_in(2, 100000);
    } else if (flag == "--cols") {
      opt.cols = integer_in(2, 100000);
    } else if (flag == "--grid") {
      if (value != "sqr" && value != "hex") usage_error("--grid must be sqr or hex");
      opt.hex = value == "hex";
    } else if (flag == "--step") {
      opt.step = parse_real(flag, value);
      if (!(opt.step >= 0.001)) usage_error("--step must be at least 0.001");
    } else if (flag == "--spacing") {
      opt.spacing = parse_real(flag, value);
      if (!(opt.spacing > 0.0)) usage_error("--spacing must be positive");
    } else if (flag == "--grains") {
      opt.grains = parse_real(flag, value);
      if (!(opt.grains >= 1.0 && opt.grains <= 1e7)) usage_error("--grains must be 1 to 1e7");
    } else if (flag == "--phases") {
      opt.phases = integer_in(1, 2);
    } else if (flag == "--scatter") {
      opt.scatter = parse_real(flag, value);
      if (!(opt.scatter >= 0.0 && opt.scatter <= 30.0)) usage_error("--scatter must be 0 to 30");
    } else if (flag == "--not-indexed") {
      opt.not_indexed = parse_real(flag, value);
      if (!(opt.not_indexed >= 0.0 && opt.not_indexed < 1.0)) {
        usage_error("--not-indexed must be at least 0 and below 1");
      }
    } else if (flag == "--bands") {
      opt.bands = parse_real(flag, value);
      if (!(opt.bands >= 0.0 && opt.bands < 1.0))
        usage_error("--bands must be at least 0 and below 1");
    } else if (flag == "--drift") {
      opt.drift = integer_in(0, 1000);
    } else if (flag == "--units") {
      if (value != "deg" && value != "rad") usage_error("--units must be deg or rad");
      opt.radians = value == "rad";
    } else if (flag == "--mode") {
      if (value != "matched" && value != "plain") usage_error("--mode must be matched or plain");
      opt.mode = value == "matched" ? 1 : 0;
    } else if (flag == "--seed") {
      // A negative seed is accepted and wraps modulo 2^64, so -1 gives the largest 64-bit value.
      opt.seed = static_cast<std::uint64_t>(parse_integer(flag, value));
    } else {
      usage_error("unknown option " + std::string(flag));
    }
  }
  if (opt.out_dir.empty()) usage_error("--out is required");
  if (opt.rows == 0 || opt.cols == 0) usage_error("--rows and --cols are required");
  // File names carry three digits. First number 998 with 3 sections would end at 1000 and is
  // refused.
  if (opt.first + opt.sections - 1 > 999) usage_error("file numbers must stay within 0..999");
  // This has to wait until all flags are read, because --step may follow --spacing or come without
  // it.
  if (opt.spacing < 0.0) opt.spacing = 2.0 * opt.step;
  if (opt.mode < 0) opt.mode = opt.sections > 1 ? 1 : 0;
  return opt;
}

// ---------------------------------------------------------------------------------------------
// Output

class buffered_file {
 public:
  explicit buffered_file(const std::filesystem::path& path) : path_(path.string()) {
    buffer_.resize(std::size_t{4} << 20);
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) fail("cannot create");
  }
  buffered_file(const buffered_file&) = delete;
  buffered_file& operator=(const buffered_file&) = delete;
  ~buffered_file() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // Returns room for n bytes at the end of the buffered text, writing the buffer out first when
  // they would not fit. n must not exceed the buffer's 4 MiB. The caller formats into the space
  // and passes the end of its text to commit; until then nothing counts as written.
  char* reserve(std::size_t n) {
    if (used_ + n > buffer_.size()) flush();
    return buffer_.data() + used_;
  }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
  void write(std::string_view text) {
    // Text larger than the whole buffer could never fit in it, so what is pending goes out first,
    // to keep the order, and the text then goes straight to the file.
    if (text.size() > buffer_.size()) {
      flush();
      if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail("cannot write");
      return;
    }
    char* p = reserve(text.size());
    std::memcpy(p, text.data(), text.size());
    commit(p + text.size());
  }
  void line(const std::string& text) {
    write(text);
    write("\n");
  }
  void close() {
    flush();
    // Closing can still fail, for instance on a full disk, because the C library writes its own
    // buffered bytes then. The handle is cleared before the status is examined, so the destructor
    // cannot close it a second time.
    const int status = std::fclose(file_);
    file_ = nullptr;
    if (status != 0) fail("cannot close");
  }

 private:
  void flush() {
    if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) fail("cannot write");
    used_ = 0;
  }
  [[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "tjmap_sections: %s %s: %s\n", what, path_.c_str(), std::strerror(errno));
    std::exit(1);
  }

  std::string path_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::FILE* file_ = nullptr;
};

std::string fixed(double v, int width, int decimals) {
  char text[64];
  char* end = put_fixed(text, v, width, decimals);
  return std::string(text, end);
}

// Shortest text that reads back as the same double.
std::string exact(double v) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  (void)ec;
  return std::string(text, end);
}

// ---------------------------------------------------------------------------------------------
// Geometry

struct vec3 {
  double x = 0, y = 0, z = 0;
};
vec3 operator-(vec3 a, vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dot(vec3 a, vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
vec3 cross(vec3 a, vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(vec3 a) {
  return std::sqrt(dot(a, a));
}

// Angle between two vectors, radians.
double angle_between(vec3 a, vec3 b) {
  return std::atan2(norm(cross(a, b)), dot(a, b));
}

// main fills position and phase before the sections are cut, and the Euler angles only afterwards.
// The grid and the sectioner refer to the same vector, so it must keep its size and its positions
// once they exist.
struct seed {
  vec3 at;
  int phase = 1;
  std::array<double, 3> euler{};  // radians
};

// All seeds within a radius of a point, from a grid of buckets.
class seed_grid {
 public:
  seed_grid(const std::vector<seed>& seeds, vec3 lo, vec3 hi, double bucket)
      : seeds_(seeds), lo_(lo), bucket_(bucket) {
    n_[0] = std::max(1, static_cast<int>(std::ceil((hi.x - lo.x) / bucket)));
    n_[1] = std::max(1, static_cast<int>(std::ceil((hi.y - lo.y) / bucket)));
    n_[2] = std::max(1, static_cast<int>(std::ceil((hi.z - lo.z) / bucket)));
    start_.assign(static_cast<std::size_t>(n_[0]) * static_cast<std::size_t>(n_[1]) *
                          static_cast<std::size_t>(n_[2]) +
                      1,
                  0);
    // Counts go one place to the right, so that the running sum turns them into starting
    // positions. Buckets holding 2, 0 and 1 seeds give 0, 2, 2, 3.
    for (const seed& s : seeds_) ++start_[bucket_of(s.at) + 1];
    for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
    members_.resize(seeds_.size());
    // A separate set of write positions is advanced while filling, which leaves start_ intact.
    // Seeds go in by ascending index, so each bucket lists its members in that order.
    std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < seeds_.size(); ++i) {
      members_[fill[bucket_of(seeds_[i].at)]++] = static_cast<int>(i);
    }
  }

  // Indices of the seeds within `radius` of p, with their squared distances.
  void within(vec3 p, double radius, std::vector<std::pair<double, int>>& out) const {
    out.clear();
    const double r2 = radius * radius;
    int lo[3];
    int hi[3];
    const double c[3] = {p.x - lo_.x, p.y - lo_.y, p.z - lo_.z};
    // Finds the buckets that the enclosing cube of the ball overlaps. Clamping keeps a ball
    // reaching past the box on existing buckets, and bucket_of clamps in the same way, so a seed
    // on or past the border is still met. The distance test below then drops seeds in the cube's
    // corners. The result is in bucket order, not sorted.
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::clamp(static_cast<int>(std::floor((c[a] - radius) / bucket_)), 0, n_[a] - 1);
      hi[a] = std::clamp(static_cast<int>(std::floor((c[a] + radius) / bucket_)), 0, n_[a] - 1);
    }
    for (int bz = lo[2]; bz <= hi[2]; ++bz) {
      for (int by = lo[1]; by <= hi[1]; ++by) {
        for (int bx = lo[0]; bx <= hi[0]; ++bx) {
          const std::size_t b = index(bx, by, bz);
          for (std::size_t m = start_[b]; m < start_[b + 1]; ++m) {
            const int i = members_[m];
            const vec3 d = seeds_[static_cast<std::size_t>(i)].at - p;
            const double d2 = dot(d, d);
            if (d2 <= r2) out.emplace_back(d2, i);
          }
        }
      }
    }
  }

  double bucket() const { return bucket_; }

 private:
  std::size_t index(int bx, int by, int bz) const {
    return (static_cast<std::size_t>(bz) * static_cast<std::size_t>(n_[1]) +
            static_cast<std::size_t>(by)) *
               static_cast<std::size_t>(n_[0]) +
           static_cast<std::size_t>(bx);
  }
  std::size_t bucket_of(vec3 p) const {
    const auto at = [&](double v, double lo, int n) {
      return std::clamp(static_cast<int>(std::floor((v - lo) / bucket_)), 0, n - 1);
    };
    return index(at(p.x, lo_.x, n_[0]), at(p.y, lo_.y, n_[1]), at(p.z, lo_.z, n_[2]));
  }

  const std::vector<seed>& seeds_;
  vec3 lo_;
  double bucket_;
  int n_[3] = {1, 1, 1};
  std::vector<std::size_t> start_;
  std::vector<int> members_;
};

// Seeds within a radius, nearest first (ties by index), growing the radius until at least one.
void nearest_first(const seed_grid& grid, vec3 p, double radius,
                   std::vector<std::pair<double, int>>& out) {
  for (;;) {
    grid.within(p, radius, out);
    if (!out.empty()) break;
    radius *= 2.0;
  }
  std::sort(out.begin(), out.end());
}

// ---------------------------------------------------------------------------------------------
// Orientations (Bunge Euler angles, passive matrices with the crystal axes as rows)

using matrix = std::array<double, 9>;  // row major

matrix euler_matrix(const std::array<double, 3>& e) {
  const double c1 = std::cos(e[0]), s1 = std::sin(e[0]);
  const double c = std::cos(e[1]), s = std::sin(e[1]);
  const double c2 = std::cos(e[2]), s2 = std::sin(e[2]);
  return {c1 * c2 - s1 * s2 * c,
          s1 * c2 + c1 * s2 * c,
          s2 * s,
          -c1 * s2 - s1 * c2 * c,
          -s1 * s2 + c1 * c2 * c,
          c2 * s,
          s1 * s,
          -c1 * s,
          c};
}

// fmod keeps the sign of its argument, so a negative angle needs one more full turn: -90 degrees
// becomes 270.
double wrap_2pi(double a) {
  a = std::fmod(a, 2.0 * pi);
  if (a < 0.0) a += 2.0 * pi;
  return a;
}

// The inverse of euler_matrix. Elements 6 and 7 are sin(phi1) and -cos(phi1) times sin(PHI), and
// elements 2 and 5 hold phi2 in the same way; sin(PHI) is not negative for PHI in 0 to 180
// degrees, so atan2 finds the right quadrant.
std::array<double, 3> matrix_euler(const matrix& g) {
  const double big_phi = std::acos(std::clamp(g[8], -1.0, 1.0));
  if (std::fabs(g[8]) < 1.0 - 1e-12) {
    return {wrap_2pi(std::atan2(g[6], -g[7])), big_phi, wrap_2pi(std::atan2(g[2], g[5]))};
  }
  // With PHI at 0 or 180 degrees those four elements vanish and only the sum or the difference of
  // phi1 and phi2 is defined. The whole turn goes into phi1: angles of 30, 0 and 40 degrees come
  // back as 70, 0 and 0.
  return {wrap_2pi(std::atan2(g[1], g[0])), big_phi, 0.0};
}

matrix multiply(const matrix& a, const matrix& b) {
  matrix c{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        sum += a[3 * i + k] * b[3 * k + j];
      }
      c[3 * i + j] = sum;
    }
  }
  return c;
}

matrix transpose(const matrix& a) {
  return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]};
}

// Rotation by `angle` about the unit axis (x, y, z).
matrix axis_angle(vec3 u, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  return {t * u.x * u.x + c,       t * u.x * u.y - s * u.z, t * u.x * u.z + s * u.y,
          t * u.x * u.y + s * u.z, t * u.y * u.y + c,       t * u.y * u.z - s * u.x,
          t * u.x * u.z - s * u.y, t * u.y * u.z + s * u.x, t * u.z * u.z + c};
}

// The 24 proper rotations of the cube: signed permutation matrices of determinant +1.
std::vector<matrix> cubic_rotations() {
  std::vector<matrix> out;
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  // The sign of each permutation above, in the same order; the two tables must be changed
  // together. Multiplied by the three signs it gives the determinant, so 4 of the 8 sign choices
  // pass for each permutation, and 6 times 4 makes 24.
  const int parity[6] = {1, -1, -1, 1, 1, -1};
  for (int p = 0; p < 6; ++p) {
    for (int signs = 0; signs < 8; ++signs) {
      const int sx = signs & 1 ? -1 : 1, sy = signs & 2 ? -1 : 1, sz = signs & 4 ? -1 : 1;
      if (parity[p] * sx * sy * sz != 1) continue;
      matrix m{};
      const int sign[3] = {sx, sy, sz};
      for (std::size_t r = 0; r < 3; ++r) {
        m[3 * r + static_cast<std::size_t>(perms[p][r])] = sign[r];
      }
      out.push_back(m);
    }
  }
  return out;
}

// The least angle of the rotation from b to a over the cube's symmetries. A rotation's trace is 1
// + 2 cos(angle), so a trace of 3 means 0 degrees and a trace of 1 means 90. Applying the
// symmetries on one side is enough: the trace allows those of the other side to be moved across,
// and the product of two is again in the list. The clamp keeps rounding from pushing the cosine
// outside the range of acos.
double cubic_disorientation(const matrix& a, const matrix& b, const std::vector<matrix>& ops) {
  const matrix d = multiply(a, transpose(b));
  double best = pi;
  for (const matrix& s : ops) {
    const matrix m = multiply(s, d);
    const double trace = m[0] + m[4] + m[8];
    best = std::min(best, std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)));
  }
  return best;
}

// PHI is drawn through its cosine so that orientations are uniform over all rotations. Separate
// statements fix the order of the three draws, and with it the sequence a given seed produces.
std::array<double, 3> random_orientation(random_source& rng) {
  const double phi1 = 2.0 * pi * rng.unit();
  const double big_phi = std::acos(std::clamp(2.0 * rng.unit() - 1.0, -1.0, 1.0));
  const double phi2 = 2.0 * pi * rng.unit();
  return {phi1, big_phi, phi2};
}

// A standard normal number (Box-Muller on our own uniform numbers).
double normal(random_source& rng) {
  // Turning the interval round keeps zero away from the logarithm. Two numbers are used for each
  // result and the sine partner is not kept, so calls share no state beyond the generator.
  const double u = 1.0 - rng.unit();  // (0, 1]
  const double v = rng.unit();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * pi * v);
}

// A uniform height and a uniform angle around the z axis give directions uniform on the sphere.
// The max guards the root against a tiny negative value from rounding.
vec3 random_axis(random_source& rng) {
  const double z = 2.0 * rng.unit() - 1.0;
  const double a = 2.0 * pi * rng.unit();
  const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
  return {r * std::cos(a), r * std::sin(a), z};
}

// ---------------------------------------------------------------------------------------------
// One section

struct grid_shape {
  bool hex = false;
  int rows = 0;
  int cols = 0;  // n_cols_even
  double x_step = 0;
  double y_step = 0;
  // In a HEX map with cols 10, rows 0, 2, 4 hold 11 points at 0 to 10 steps, and rows 1, 3, 5 hold
  // 10 points at 0.5 to 9.5. The file's rows count from 1, so these longer rows are its odd ones.
  int points_in_row(int r) const { return hex && r % 2 == 0 ? cols + 1 : cols; }  // r 0-based
  double x_of(int r, int k) const {
    return round5((hex && r % 2 == 1 ? k + 0.5 : static_cast<double>(k)) * x_step);
  }
  double y_of(int r) const { return round5(r * y_step); }
  // In a HEX map the longer rows reach farthest: their last point is at cols steps, the shifted
  // rows' last at cols - 0.5.
  double x_max() const { return hex ? x_of(0, cols) : x_of(0, cols - 1); }
  double y_max() const { return y_of(rows - 1); }
};

// A cell's section: a convex polygon, each edge labelled with the seed across it (-1: the
// clipping rectangle). Coordinates relative to the cell's seed, in the plane.
struct polygon {
  std::vector<double> x, y;
  std::vector<int> label;  // label[i]: the edge from vertex i to vertex i + 1
};

// Keeps the part of `poly` where 2 q.d <= c (q relative to the seed), the new edge labelled t.
void clip(polygon& poly, double dx, double dy, double c, int t) {
  polygon out;
  const std::size_t n = poly.x.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    const double fi = 2.0 * (poly.x[i] * dx + poly.y[i] * dy) - c;
    const double fj = 2.0 * (poly.x[j] * dx + poly.y[j] * dy) - c;
    const bool in_i = fi <= 0.0;
    const bool in_j = fj <= 0.0;
    const auto crossing = [&] {
      // Used only when one end is inside and the other outside, so fi and fj differ and the
      // division is defined. Values of -1 and 3 place the crossing a quarter of the way along.
      const double s = fi / (fi - fj);
      return std::pair{poly.x[i] + s * (poly.x[j] - poly.x[i]),
                       poly.y[i] + s * (poly.y[j] - poly.y[i])};
    };
    if (in_i) {
      out.x.push_back(poly.x[i]);
      out.y.push_back(poly.y[i]);
      out.label.push_back(poly.label[i]);
      if (!in_j) {
        const auto [cx, cy] = crossing();
        out.x.push_back(cx);
        out.y.push_back(cy);
        // Where the outline leaves the kept side, the new edge begins, so this point carries the
        // label t.
        out.label.push_back(t);
      }
    } else if (in_j) {
      const auto [cx, cy] = crossing();
      out.x.push_back(cx);
      out.y.push_back(cy);
      // Where the outline comes back in, the rest of the old edge begins, so this point keeps that
      // edge's label.
      out.label.push_back(poly.label[i]);
    }
  }
  poly = std::move(out);
}

struct junction {
  // Keeping the triple sorted makes it one key for the junction, whichever cell it was found from,
  // and lets write_truth find the same three cells in the next section.
  std::array<int, 3> cells{};  // seed indices, ascending
  double x = 0, y = 0;         // map units
};

struct section_result {
  int index = 0;
  double z = 0;
  double drift_x = 0, drift_y = 0;  // box position of the map's origin
  std::vector<int> point_cell;      // per point in file order, seed index
  std::map<int, polygon> polygons;  // cells that reach the clipping rectangle
  std::vector<junction> junctions;  // ordered by cells
};

// Cuts one plane at a time and changes nothing of its own, so sections can be cut in any order. It
// holds references to the seeds, the grid and the shape, which must outlive it.
class sectioner {
 public:
  sectioner(const std::vector<seed>& seeds, const seed_grid& grid, const grid_shape& shape)
      : seeds_(seeds), grid_(grid), shape_(shape) {}

  // The three steps build on each other: the cells that own points start the search for polygons,
  // and the polygons' corners give the junctions.
  section_result cut(int index, double z, double drift_x, double drift_y) const {
    section_result r;
    r.index = index;
    r.z = z;
    r.drift_x = drift_x;
    r.drift_y = drift_y;
    assign_points(r);
    find_polygons(r);
    find_junctions(r);
    return r;
  }

 private:
  // Nearest seed of every point, by tiles of 8 x 8 points: a seed can be nearest to a point of
  // a tile only if it lies within d0 + 2h of the tile's centre, where d0 is the distance of the
  // seed nearest to the centre and h the tile's half diagonal.
  void assign_points(section_result& r) const {
    const grid_shape& g = shape_;
    // Position of each row's first point in file order, needed because HEX rows differ in length:
    // with cols 10 the rows start at 0, 11, 21. The extra last element is the total.
    std::vector<std::size_t> row_start(static_cast<std::size_t>(g.rows) + 1, 0);
    for (int row = 0; row < g.rows; ++row) {
      row_start[static_cast<std::size_t>(row) + 1] =
          row_start[static_cast<std::size_t>(row)] + static_cast<std::size_t>(g.points_in_row(row));
    }
    r.point_cell.assign(row_start.back(), -1);
    constexpr int tile = 8;
    std::vector<std::pair<double, int>> near;
    for (int r0 = 0; r0 < g.rows; r0 += tile) {
      const int r1 = std::min(g.rows, r0 + tile);
      // Column cols exists only in the longer HEX rows. In a SQR map with cols a multiple of 8 the
      // last tile is empty, and the limit n below skips it.
      for (int k0 = 0; k0 <= g.cols; k0 += tile) {
        const int k1 = std::min(g.cols + 1, k0 + tile);
        const double x0 = r.drift_x + k0 * g.x_step;
        // The extra half step covers the shifted rows of a HEX map, whose points lie to the right
        // of their column number.
        const double x1 = r.drift_x + (k1 - 1 + 0.5) * g.x_step;
        const double y0 = r.drift_y + g.y_of(r0);
        const double y1 = r.drift_y + g.y_of(r1 - 1);
        const vec3 centre{(x0 + x1) / 2.0, (y0 + y1) / 2.0, r.z};
        const double half = std::hypot(x1 - x0, y1 - y0) / 2.0 + 1e-9;
        nearest_first(grid_, centre, grid_.bucket(), near);
        // A point at most h from the centre has the centre's nearest seed within d0 + h, so its
        // own nearest is no farther than that from it, nor farther than d0 + 2h from the centre.
        // With d0 = 3 and h = 2, seeds up to 7 away are enough.
        const double reach = std::sqrt(near.front().first) + 2.0 * half;
        grid_.within(centre, reach, near);
        // Sorted by index rather than distance, so that the strict comparison below settles ties.
        std::sort(near.begin(), near.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        for (int row = r0; row < r1; ++row) {
          const double y = r.drift_y + g.y_of(row);
          const int n = std::min(k1, g.points_in_row(row));
          for (int k = k0; k < n; ++k) {
            const vec3 p{r.drift_x + g.x_of(row, k), y, r.z};
            double best = std::numeric_limits<double>::infinity();
            int best_i = -1;
            for (const auto& [unused, i] : near) {
              const vec3 d = seeds_[static_cast<std::size_t>(i)].at - p;
              const double d2 = dot(d, d);
              if (d2 < best) {  // ascending indices: ties go to the lowest
                best = d2;
                best_i = i;
              }
            }
            r.point_cell[row_start[static_cast<std::size_t>(row)] + static_cast<std::size_t>(k)] =
                best_i;
          }
        }
      }
    }
  }

  // The section of cell s inside the map's rectangle widened by three steps.
  polygon cell_polygon(int s, const section_result& r) const {
    const seed& a = seeds_[static_cast<std::size_t>(s)];
    // The rectangle goes beyond the map so that junctions just outside it are found too; they
    // appear in the answers with a negative edge_distance.
    const double margin = 3.0 * shape_.x_step;
    const double ax = a.at.x, ay = a.at.y;
    const double lo_x = r.drift_x - margin - ax, hi_x = r.drift_x + shape_.x_max() + margin - ax;
    const double lo_y = r.drift_y - margin - ay, hi_y = r.drift_y + shape_.y_max() + margin - ay;
    polygon poly;
    poly.x = {lo_x, hi_x, hi_x, lo_x};
    poly.y = {lo_y, lo_y, hi_y, hi_y};
    poly.label = {-1, -1, -1, -1};
    // The squared distance of the seed from the plane. Added to a vertex's squared length in the
    // plane, it gives the vertex's squared distance from the seed in space.
    const double wa = (r.z - a.at.z) * (r.z - a.at.z);
    std::vector<std::pair<double, int>> near;
    double radius = 3.0 * grid_.bucket();
    for (;;) {
      grid_.within(a.at, radius, near);
      std::sort(near.begin(), near.end());
      bool settled = false;
      // Each try starts again from the full rectangle. The wider search lists the earlier seeds
      // once more, nearest first, so nothing has to be carried over.
      polygon trial = poly;
      for (const auto& [d2, t] : near) {
        if (t == s) continue;
        // Farthest vertex, as a 3-D distance from the seed.
        double far2 = 0.0;
        for (std::size_t i = 0; i < trial.x.size(); ++i) {
          far2 = std::max(far2, trial.x[i] * trial.x[i] + trial.y[i] * trial.y[i] + wa);
        }
        // Seed t takes a vertex v only if it is nearer to v than s is, and then |t - s| < 2 |v -
        // s|. With the farthest vertex 3 away, seeds from a distance of 6 cannot cut, and as the
        // list is sorted none of the later ones can either. The farthest vertex is found anew for
        // each seed because every cut may shrink the polygon.
        if (trial.x.empty() || d2 >= 4.0 * far2) {
          settled = true;
          break;
        }
        const seed& b = seeds_[static_cast<std::size_t>(t)];
        const double dx = b.at.x - ax, dy = b.at.y - ay;
        const double wb = (r.z - b.at.z) * (r.z - b.at.z);
        // A point q belongs to s where |q|^2 + wa <= |q - d|^2 + wb. The squares of q cancel,
        // which leaves 2 q.d <= |d|^2 + wb - wa, the form clip expects.
        clip(trial, dx, dy, dx * dx + dy * dy + wb - wa, t);
      }
      // The list ran out before the test above succeeded. Seeds not listed lie beyond radius, so
      // the polygon is final if twice its farthest vertex distance is within radius; otherwise the
      // search widens. The rectangle bounds the vertices, so the doubling ends.
      if (!settled) {
        double far2 = 0.0;
        for (std::size_t i = 0; i < trial.x.size(); ++i) {
          far2 = std::max(far2, trial.x[i] * trial.x[i] + trial.y[i] * trial.y[i] + wa);
        }
        settled = trial.x.empty() || 4.0 * far2 <= radius * radius;
      }
      if (settled) return trial;
      radius *= 2.0;
    }
  }

  void find_polygons(section_result& r) const {
    // Starts from the cells that own a point and spreads across the labelled edges. That also
    // reaches cells that slip between the grid points or lie only in the margin, which a search by
    // points alone would miss.
    std::set<int> queue(r.point_cell.begin(), r.point_cell.end());
    std::set<int> done;
    while (!queue.empty()) {
      const int s = *queue.begin();
      queue.erase(queue.begin());
      if (!done.insert(s).second) continue;
      polygon poly = cell_polygon(s, r);
      // An empty polygon means that the cell does not meet the widened rectangle in this plane. It
      // stays in done, so it is not tried again, and leads to no neighbours.
      if (poly.x.size() < 3) continue;
      for (int t : poly.label) {
        if (t >= 0 && done.count(t) == 0) queue.insert(t);
      }
      r.polygons.emplace(s, std::move(poly));
    }
  }

  void find_junctions(section_result& r) const {
    std::set<std::array<int, 3>> triples;
    for (const auto& [s, poly] : r.polygons) {
      const std::size_t n = poly.x.size();
      for (std::size_t i = 0; i < n; ++i) {
        // Vertex i ends edge i - 1 and begins edge i, so the seeds across those two edges and s
        // itself are the three cells that meet there. Corners on the clipping rectangle carry a -1
        // and are no junctions.
        const int before = poly.label[(i + n - 1) % n];
        const int after = poly.label[i];
        if (before < 0 || after < 0 || before == after) continue;
        std::array<int, 3> t{s, before, after};
        std::sort(t.begin(), t.end());
        // A junction can turn up in the polygons of all three of its cells; the set keeps it once.
        // Its order also fixes the junction numbers written to the truth file.
        triples.insert(t);
      }
    }
    for (const auto& t : triples) {
      junction j;
      j.cells = t;
      // The position is worked out from the sorted triple instead of a clipped vertex, so it does
      // not depend on the cell it was found from or on the rounding of earlier cuts.
      if (!vertex_of(t, r.z, j.x, j.y)) continue;
      j.x -= r.drift_x;
      j.y -= r.drift_y;
      r.junctions.push_back(j);
    }
  }

 public:
  // The point of plane z with equal power to the three seeds (box coordinates).
  bool vertex_of(const std::array<int, 3>& t, double z, double& x, double& y) const {
    const seed& a = seeds_[static_cast<std::size_t>(t[0])];
    const seed& b = seeds_[static_cast<std::size_t>(t[1])];
    const seed& c = seeds_[static_cast<std::size_t>(t[2])];
    const double wa = (z - a.at.z) * (z - a.at.z);
    const double bx = b.at.x - a.at.x, by = b.at.y - a.at.y;
    const double cx = c.at.x - a.at.x, cy = c.at.y - a.at.y;
    const double rb = bx * bx + by * by + (z - b.at.z) * (z - b.at.z) - wa;
    const double rc = cx * cx + cy * cy + (z - c.at.z) * (z - c.at.z) - wa;
    const double det = 2.0 * (bx * cy - by * cx);
    if (std::fabs(det) < 1e-300) return false;
    x = a.at.x + (rb * cy - rc * by) / det;
    y = a.at.y + (bx * rc - cx * rb) / det;
    return true;
  }

 private:
  const std::vector<seed>& seeds_;
  const seed_grid& grid_;
  const grid_shape& shape_;
};

// ---------------------------------------------------------------------------------------------
// The answers of one junction

struct junction_answer {
  std::array<double, 3> direction{};      // degrees, arm k along cells k | k+1
  std::array<double, 3> dihedral{};       // degrees, in the section, in cell k
  std::array<double, 3> true_dihedral{};  // degrees, in 3-D, in cell k
  std::array<double, 3> arm_length{};     // to the far end of the boundary edge, map units
  vec3 line;                              // unit, z >= 0
  double edge_distance = 0;               // to the map's rectangle, negative outside
};

junction_answer answer(const junction& j, const section_result& r, const std::vector<seed>& seeds,
                       const grid_shape& g) {
  junction_answer a;
  vec3 s[3];
  for (std::size_t k = 0; k < 3; ++k) s[k] = seeds[static_cast<std::size_t>(j.cells[k])].at;
  for (std::size_t k = 0; k < 3; ++k) {
    const vec3 p = s[k], q = s[(k + 1) % 3], o = s[(k + 2) % 3];
    // Along the bisector of p and q, away from the third seed o.
    double dx = -(q.y - p.y), dy = q.x - p.x;
    // The arm between p and q runs where the third cell is farther away. With p at (0, 0), q at
    // (2, 0) and o at (0, 2) the first candidate (0, 2) points towards o, so it is turned to (0,
    // -2), a direction of 270 degrees.
    if (dx * (o.x - p.x) + dy * (o.y - p.y) > 0.0) {
      dx = -dx;
      dy = -dy;
    }
    double deg = std::atan2(dy, dx) / degree;
    if (deg < 0.0) deg += 360.0;
    a.direction[k] = deg;
    const vec3 m = s[(k + 2) % 3];  // the cell before k
    const vec3 to_next = q - p, to_prev = m - p;
    // Boundaries stand at right angles to the lines joining the seeds, so a cell's angle is 180
    // degrees less the angle between the lines to its two neighbours. Seeds forming an equilateral
    // triangle give 180 - 60 = 120, and the three angles of a junction add up to 360.
    a.true_dihedral[k] = 180.0 - angle_between(to_next, to_prev) / degree;
    // The same rule with z dropped gives the angle seen in the plane, because the boundary traces
    // are perpendicular to the seeds' differences in x and y.
    a.dihedral[k] =
        180.0 - angle_between({to_next.x, to_next.y, 0}, {to_prev.x, to_prev.y, 0}) / degree;
    // The boundary edge in the lower cell's polygon, from this junction to its other end.
    const int lo = std::min(j.cells[k], j.cells[(k + 1) % 3]);
    const int hi = std::max(j.cells[k], j.cells[(k + 1) % 3]);
    a.arm_length[k] = 0.0;
    auto found = r.polygons.find(lo);
    if (found != r.polygons.end()) {
      const polygon& poly = found->second;
      const vec3 base = seeds[static_cast<std::size_t>(lo)].at;
      const std::size_t n = poly.x.size();
      for (std::size_t i = 0; i < n; ++i) {
        if (poly.label[i] != hi) continue;
        const std::size_t e = (i + 1) % n;
        // The junction is in map coordinates and the polygon is relative to its seed, so the drift
        // is added and the seed's position taken off before they are compared.
        const double jx = j.x + r.drift_x - base.x, jy = j.y + r.drift_y - base.y;
        const double d0 = std::hypot(poly.x[i] - jx, poly.y[i] - jy);
        const double d1 = std::hypot(poly.x[e] - jx, poly.y[e] - jy);
        // One end of the edge is the junction itself, at a distance near zero, so the larger
        // distance is the length. An arm that leaves the widened rectangle is measured to where it
        // was clipped. The length stays 0 if no edge with that label is found.
        a.arm_length[k] = std::max(d0, d1);
      }
    }
  }
  // The line along which three cells meet consists of points equally far from the three seeds, so
  // it is perpendicular to the plane through them. Flipping it to z >= 0 gives one sign for either
  // order of the product.
  vec3 line = cross(s[1] - s[0], s[2] - s[0]);
  const double len = norm(line);
  line = {line.x / len, line.y / len, line.z / len};
  if (line.z < 0.0) line = {-line.x, -line.y, -line.z};
  a.line = line;
  a.edge_distance = std::min({j.x, g.x_max() - j.x, j.y, g.y_max() - j.y});
  return a;
}

// ---------------------------------------------------------------------------------------------
// Files

std::string three_digits(int index) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", index);
  return text;
}

// Writes the header and then a line for each point, and records in not_indexed which points got
// random angles, for write_truth to use. The random stream is consumed in file order, so a draw
// added or removed here changes the rest of the map.
void write_map(const std::filesystem::path& path, const options& opt, const grid_shape& g,
               const section_result& r, const std::vector<seed>& seeds, random_source& rng,
               std::vector<unsigned char>& not_indexed) {
  buffered_file out(path);
  const char* unit = opt.radians ? "radians" : "degrees";
  out.line("# HEADER: Start");
  out.line("# TEM_PIXperUM          1.000000");
  out.line("# x-star                0.500000");
  out.line("# y-star                0.500000");
  out.line("# z-star                0.500000");
  out.line("# WorkingDistance       15.000000");
  out.line("# SampleTiltAngle       70.000000");
  out.line("#");
  const char* names[2][3] = {{"Nickel", "Ni", "3.520 3.520 3.520"},
                             {"Iron (Alpha)", "Fe", "2.870 2.870 2.870"}};
  for (int p = 0; p < opt.phases; ++p) {
    out.line("# Phase " + std::to_string(p + 1));
    out.line(std::string("# MaterialName  \t") + names[p][0]);
    out.line(std::string("# Formula     \t") + names[p][1]);
    out.line("# Info \t\t");
    out.line("# Symmetry              43");
    out.line(std::string("# LatticeConstants      ") + names[p][2] + "  90.000  90.000  90.000");
    out.line("# NumberFamilies        2");
    out.line("# hklFamilies   \t 1  1  1 1 0.000000 1");
    out.line("# hklFamilies   \t 2  0  0 1 0.000000 1");
    out.line("# Categories 0 0 0 0 0");
    out.line("#");
  }
  out.line(std::string("# GRID: ") + (g.hex ? "HexGrid" : "SqrGrid"));
  out.line("# XSTEP: " + fixed(g.x_step, 0, 5));
  out.line("# YSTEP: " + fixed(g.y_step, 0, 5));
  out.line("# NCOLS_ODD: " + std::to_string(g.points_in_row(0)));
  out.line("# NCOLS_EVEN: " + std::to_string(g.cols));
  out.line("# NROWS: " + std::to_string(g.rows));
  out.line("#");
  out.line("# OPERATOR: \tbenchmark");
  out.line("# SAMPLEID: \ttjmap_sections seed " + std::to_string(opt.seed));
  out.line("# SCANID: \tsection " + std::to_string(r.index) + " at z " + fixed(r.z, 0, 5));
  out.line("#");
  out.line("# COLUMN_COUNT: 10");
  out.line("# COLUMN_HEADERS: phi1, PHI, phi2, x, y, IQ, CI, Phase index, SEM, Fit");
  out.line(std::string("# COLUMN_UNITS: ") + unit + ", " + unit + ", " + unit +
           ", microns, microns, , , , , ");
  out.line("# HEADER: End");

  const double to_unit = opt.radians ? 1.0 : 1.0 / degree;
  std::vector<matrix> cell_matrix;  // computed on first use
  // Only scatter needs the matrices, and a cell's points share one, so each is computed when its
  // first scattered point comes up.
  std::vector<char> have(seeds.size(), 0);
  cell_matrix.resize(seeds.size());
  not_indexed.assign(r.point_cell.size(), 0);
  // Bands of 4 rows, one every 4 / bands rows, the first half a period in.
  const double period = opt.bands > 0.0 ? 4.0 / opt.bands : 0.0;
  const auto in_band = [&](int row) {
    if (period <= 0.0) return false;
    // With bands 0.1 the period is 40 rows and the bands cover rows 20 to 23, 60 to 63 and so on,
    // 4 rows in 40.
    const double at = std::fmod(row + 0.5 * period, period);
    return at < 4.0;
  };
  std::size_t p = 0;
  for (int row = 0; row < g.rows; ++row) {
    const double y = g.y_of(row);
    const bool band = in_band(row);
    for (int k = 0; k < g.points_in_row(row); ++k, ++p) {
      const auto cell = static_cast<std::size_t>(r.point_cell[p]);
      const seed& s = seeds[cell];
      // Draws in a fixed order for every point: not indexed, then its angles, IQ, CI, fit.
      const bool missing = (rng.unit() < opt.not_indexed) || band;
      std::array<double, 3> e = s.euler;
      if (missing) {
        e = random_orientation(rng);
      } else if (opt.scatter > 0.0) {
        if (!have[cell]) {
          cell_matrix[cell] = euler_matrix(s.euler);
          have[cell] = 1;
        }
        const vec3 axis = random_axis(rng);
        const double turn = opt.scatter * degree * normal(rng);
        // The random turn is applied to the cell's own matrix each time, never to the previous
        // point's, so the scatter does not build up across a cell.
        e = matrix_euler(multiply(axis_angle(axis, turn), cell_matrix[cell]));
      }
      const double iq = missing ? rng.between(5.0, 40.0) : rng.between(120.0, 240.0);
      // Points in a band get a low but not negative CI, while those missed singly get -1; both
      // count as not indexed in the answers.
      const double ci = band ? rng.between(0.0, 0.0999) : missing ? -1.0 : rng.between(0.1, 0.95);
      const double fit = rng.between(0.3, 1.6);
      not_indexed[p] = missing ? 1 : 0;
      // The fields at their set widths take at most 90 bytes a line, so 160 leaves room for
      // numbers that outgrow their columns.
      char* q = out.reserve(160);
      for (double v : e) {
        q = put_fixed(q, v * to_unit, opt.radians ? 9 : 10, 5);
        *q++ = ' ';
      }
      q = put_fixed(q, g.x_of(row, k), 12, 5);
      *q++ = ' ';
      q = put_fixed(q, y, 12, 5);
      *q++ = ' ';
      q = put_fixed(q, iq, 6, 1);
      *q++ = ' ';
      q = put_fixed(q, ci, 6, 3);
      *q++ = ' ';
      // A point that is not indexed still shows the phase of its true cell; only its angles, IQ
      // and CI give it away.
      q = put_fixed(q, s.phase, 2, 0);
      q = put_fixed(q, 0, 7, 0);
      *q++ = ' ';
      q = put_fixed(q, fit, 6, 3);
      *q++ = '\n';
      out.commit(q);
    }
  }
  out.close();
}

// next is the following section, or null for the last one, in which case no junction has a match.
// not_indexed must be the vector that write_map filled for this same section, with one entry for
// each point.
void write_truth(const std::filesystem::path& path, const options& opt, const grid_shape& g,
                 const section_result& r, const section_result* next,
                 const std::vector<seed>& seeds, const std::vector<unsigned char>& not_indexed) {
  buffered_file out(path);
  out.line("# tjmap_sections truth of " + opt.stem + "_" + three_digits(r.index) + ".ang");
  out.line("# cells and junctions numbered from 1 as the seeds in " + opt.stem + ".seeds");
  out.line("section " + std::to_string(r.index));
  out.line("z " + exact(r.z));
  out.line("drift " + exact(r.drift_x) + " " + exact(r.drift_y));
  out.line(std::string("grid ") + (g.hex ? "hex " : "sqr ") + std::to_string(g.rows) + " " +
           std::to_string(g.points_in_row(0)) + " " + std::to_string(g.cols) + " " +
           exact(g.x_step) + " " + exact(g.y_step));
  std::map<int, long long> count;
  for (int c : r.point_cell) ++count[c];
  // Cells present in the section: those with a polygon (a cell may hold no point at all).
  std::set<int> present;
  // The polygons reach into the margin round the map, so a listed cell may have 0 points.
  for (const auto& [s, poly] : r.polygons) present.insert(s);
  for (const auto& [c, n] : count) present.insert(c);
  out.line("cells " + std::to_string(present.size()));
  out.line("# cell points phase phi1 PHI phi2 (degrees)");
  for (int c : present) {
    const seed& s = seeds[static_cast<std::size_t>(c)];
    const auto n = count.find(c);
    out.line(std::to_string(c + 1) + " " + std::to_string(n == count.end() ? 0 : n->second) + " " +
             std::to_string(s.phase) + " " + exact(s.euler[0] / degree) + " " +
             exact(s.euler[1] / degree) + " " + exact(s.euler[2] / degree));
  }
  // The same three cells meet along one straight line in space, which a plane crosses at most
  // once, so the sorted triple is enough to find the junction again in the next section.
  std::map<std::array<int, 3>, std::size_t> next_of;
  if (next != nullptr) {
    for (std::size_t i = 0; i < next->junctions.size(); ++i) next_of[next->junctions[i].cells] = i;
  }
  out.line("junctions " + std::to_string(r.junctions.size()));
  out.line(
      "# id x y cell_1 cell_2 cell_3 direction_1 direction_2 direction_3 dihedral_1 dihedral_2"
      " dihedral_3 line_x line_y line_z true_dihedral_1 true_dihedral_2 true_dihedral_3"
      " arm_length_1 arm_length_2 arm_length_3 edge_distance next_id shift_x shift_y");
  for (std::size_t i = 0; i < r.junctions.size(); ++i) {
    const junction& j = r.junctions[i];
    const junction_answer a = answer(j, r, seeds, g);
    std::string line = std::to_string(i + 1) + " " + exact(j.x) + " " + exact(j.y);
    for (int c : j.cells) line += " " + std::to_string(c + 1);
    for (double v : a.direction) line += " " + exact(v);
    for (double v : a.dihedral) line += " " + exact(v);
    line += " " + exact(a.line.x) + " " + exact(a.line.y) + " " + exact(a.line.z);
    for (double v : a.true_dihedral) line += " " + exact(v);
    for (double v : a.arm_length) line += " " + exact(v);
    line += " " + exact(a.edge_distance);
    auto m = next_of.find(j.cells);
    if (m == next_of.end()) {
      // Junctions are numbered from 1, so an id of 0 means no match in the next section.
      line += " 0 0 0";
    } else {
      const junction& n = next->junctions[m->second];
      // Both positions are relative to their own map's origin, so the shift holds the drift as
      // well as the slant of the line. For an upright line and a next map drifted by 2 steps in x,
      // shift_x is -2 steps.
      line += " " + std::to_string(m->second + 1) + " " + exact(n.x - j.x) + " " + exact(n.y - j.y);
    }
    out.line(line);
  }
  out.line("points " + std::to_string(r.point_cell.size()));
  out.line("# the cell of every point in file order, negative where the point is not indexed");
  for (std::size_t p = 0; p < r.point_cell.size(); ++p) {
    char text[24];
    // Numbering from 1 lets the sign carry the flag: seed 0 is written as 1, or as -1 when not
    // indexed, whereas a plain 0 could not show it.
    const int c = r.point_cell[p] + 1;
    const int n = std::snprintf(text, sizeof text, "%d\n", not_indexed[p] ? -c : c);
    out.write(std::string_view(text, static_cast<std::size_t>(n)));
  }
  out.close();
}

void write_seeds(const std::filesystem::path& path, const std::vector<seed>& seeds) {
  buffered_file out(path);
  out.line(
      "# tjmap_sections seeds: cell x y z (box coordinates, map units) phase phi1 PHI phi2"
      " (degrees)");
  out.line("seeds " + std::to_string(seeds.size()));
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const seed& s = seeds[i];
    out.line(std::to_string(i + 1) + " " + exact(s.at.x) + " " + exact(s.at.y) + " " +
             exact(s.at.z) + " " + std::to_string(s.phase) + " " + exact(s.euler[0] / degree) +
             " " + exact(s.euler[1] / degree) + " " + exact(s.euler[2] / degree));
  }
  out.close();
}

void write_input(const std::filesystem::path& path, const options& opt, const grid_shape& g) {
  const double extent = std::max(g.x_max(), g.y_max());
  char scale[32];
  // Scales the longer side of the map to 500: 200 SQR points at a step of 0.5 span 99.5, which
  // gives 5.025126. With at least two rows and two columns the extent is never zero.
  std::snprintf(scale, sizeof scale, "%.6f", 500.0 / extent);
  auto line = [](const std::string& value, const char* remark) {
    std::string text = value;
    // Short values are padded so that the remarks line up; a value of 14 characters or more is
    // kept whole.
    if (text.size() < 14) text.resize(14, ' ');
    return text + " " + remark + "\n";
  };
  buffered_file out(path);
  out.write(line(opt.stem, "ang_stem: map files are <stem>_NNN.ang"));
  out.write(line(std::to_string(opt.mode), "tj_mode: 0 = every segment green, else matched"));
  out.write(line(opt.stem, "txt_stem: segment files are <stem>_NNN.txt"));
  out.write(line(std::to_string(opt.first), "first file number"));
  out.write(line(std::to_string(opt.first + opt.sections - 1), "last file number"));
  out.write(line(g.hex ? "0" : "1", "grid_type: 0 = HEX, 1 = SQR"));
  out.write(line(fixed(g.x_step, 0, 5), "x_step"));
  out.write(line(fixed(g.y_step, 0, 5), "y_step"));
  out.write(line(std::to_string(g.rows), "n_rows"));
  out.write(line(std::to_string(g.points_in_row(0)), "n_cols_odd"));
  out.write(line(std::to_string(g.cols), "n_cols_even"));
  out.write(line("50", "x_offset"));
  out.write(line("100", "y_offset"));
  out.write(line(scale, "x_scale"));
  out.write(line(scale, "y_scale"));
  out.write(line(opt.radians ? "1" : "0", "in_radians: 0 = angles in degrees, else radians"));
  out.close();
}

}  // namespace

int main(int argc, char** argv) {
  const options opt = parse_options(argc, argv);
  std::error_code ec;
  std::filesystem::create_directories(opt.out_dir, ec);
  if (ec) {
    std::fprintf(stderr, "tjmap_sections: cannot create %s: %s\n", opt.out_dir.c_str(),
                 ec.message().c_str());
    return 1;
  }
  const std::filesystem::path dir(opt.out_dir);

  grid_shape g;
  g.hex = opt.hex;
  g.rows = opt.rows;
  g.cols = opt.cols;
  g.x_step = round5(opt.step);
  // Rows of a HEX grid are closer than the points along them, by sqrt(3)/2, so a step of 1 gives
  // rows about 0.866 apart.
  g.y_step = opt.hex ? round5(opt.step * std::sqrt(3.0) / 2.0) : g.x_step;

  // Drifts first: they widen the box that the seeds fill.
  random_source drift_rng(mix_seed(opt.seed, 3));
  std::vector<std::pair<double, double>> drift(static_cast<std::size_t>(opt.sections));
  int drift_lo[2] = {0, 0}, drift_hi[2] = {0, 0}, at[2] = {0, 0};
  for (std::size_t k = 1; k < drift.size(); ++k) {
    for (int a = 0; a < 2; ++a) {
      const auto choices = static_cast<std::uint64_t>(2 * static_cast<long long>(opt.drift) + 1);
      // A random walk: each section's drift adds to that of the one before. With --drift 2 there
      // are 5 choices, 0 to 4, moved to -2 to 2. The extremes start at 0, so they cover the first
      // section, which is never shifted.
      at[a] += static_cast<int>(drift_rng.below(choices)) - opt.drift;
      drift_lo[a] = std::min(drift_lo[a], at[a]);
      drift_hi[a] = std::max(drift_hi[a], at[a]);
    }
    drift[k] = {at[0] * g.x_step, at[1] * g.y_step};
  }

  // Seeds: density from the mean number of cells a section cuts (a plane through a Poisson
  // Voronoi diagram of density L meets 1.458 L^(2/3) cells per unit area).
  const double width = g.x_max() + (drift_hi[0] - drift_lo[0]) * g.x_step;
  const double height = g.y_max() + (drift_hi[1] - drift_lo[1]) * g.y_step;
  // Solves the relation above for L. A map of 100 by 100 with 100 cells gives (100 / 14580)^1.5,
  // about 0.00057 seeds per unit volume, and a mean spacing near 12.07.
  const double density = std::pow(opt.grains / (1.458 * width * height), 1.5);
  const double spacing = std::cbrt(1.0 / density);
  // The box goes 2.5 mean spacings beyond the planes on every side, about 30 in that example, so
  // that cells at the map's edge have neighbours outside it.
  const double margin = 2.5 * spacing;
  const vec3 lo{drift_lo[0] * g.x_step - margin, drift_lo[1] * g.y_step - margin, -margin};
  const vec3 hi{drift_hi[0] * g.x_step + g.x_max() + margin,
                drift_hi[1] * g.y_step + g.y_max() + margin,
                (opt.sections - 1) * opt.spacing + margin};
  const double volume = (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z);
  const auto n_seeds = static_cast<std::size_t>(std::max(4.0, std::round(volume * density)));
  random_source seed_rng(mix_seed(opt.seed, 1));
  std::vector<seed> seeds(n_seeds);
  for (seed& s : seeds) {
    // A braced list is evaluated from left to right, so x, y and z take their draws in a fixed
    // order; function arguments would not promise that.
    s.at = {seed_rng.between(lo.x, hi.x), seed_rng.between(lo.y, hi.y),
            seed_rng.between(lo.z, hi.z)};
    s.phase = opt.phases == 2 ? 1 + static_cast<int>(seed_rng.below(2)) : 1;
  }
  // With the mean spacing as bucket size a bucket holds about one seed, which keeps the searches
  // short.
  const seed_grid grid(seeds, lo, hi, spacing);
  const sectioner cutter(seeds, grid, g);

  std::vector<section_result> cuts;
  for (int k = 0; k < opt.sections; ++k) {
    const auto& [dx, dy] = drift[static_cast<std::size_t>(k)];
    cuts.push_back(cutter.cut(opt.first + k, k * opt.spacing, dx, dy));
  }

  // Orientations, seed by seed, redrawn while too near that of a touching cell drawn before.
  std::vector<std::set<int>> touching(seeds.size());
  for (const section_result& r : cuts) {
    for (const auto& [s, poly] : r.polygons) {
      for (int t : poly.label) {
        if (t >= 0) {
          touching[static_cast<std::size_t>(s)].insert(t);
          touching[static_cast<std::size_t>(t)].insert(s);
        }
      }
    }
  }
  const std::vector<matrix> ops = cubic_rotations();
  random_source orientation_rng(mix_seed(opt.seed, 2));
  std::vector<matrix> g_of(seeds.size());
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    for (int attempt = 0;; ++attempt) {
      seeds[i].euler = random_orientation(orientation_rng);
      g_of[i] = euler_matrix(seeds[i].euler);
      bool far_enough = true;
      for (int t : touching[i]) {
        // Seeds with a higher index have no orientation yet; they are compared with this one when
        // their turn comes.
        if (static_cast<std::size_t>(t) < i &&
            cubic_disorientation(g_of[i], g_of[static_cast<std::size_t>(t)], ops) <
                min_neighbour_disorientation) {
          far_enough = false;
          break;
        }
      }
      // The limit ends the loop for a cell whose neighbours leave too little room: after 1001
      // draws the last one stands, whatever its angle.
      if (far_enough || attempt == 1000) break;
    }
  }

  write_seeds(dir / (opt.stem + ".seeds"), seeds);
  std::size_t junctions = 0, cells = 0;
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const section_result& r = cuts[k];
    const std::string name = opt.stem + "_" + three_digits(r.index);
    // The stream depends on the file number, so a section's noise does not change with how much
    // the sections before it drew. Adding 100 keeps these streams apart from 1, 2 and 3, used for
    // seeds, orientations and drifts.
    random_source rng(mix_seed(opt.seed, 100 + static_cast<std::uint64_t>(r.index)));
    std::vector<unsigned char> not_indexed;
    write_map(dir / (name + ".ang"), opt, g, r, seeds, rng, not_indexed);
    // Pointers into cuts are valid here because the vector is complete and no longer grows.
    write_truth(dir / (name + ".truth"), opt, g, r, k + 1 < cuts.size() ? &cuts[k + 1] : nullptr,
                seeds, not_indexed);
    junctions += r.junctions.size();
    cells += r.polygons.size();
  }
  write_input(dir / "input.txt", opt, g);
  if (!opt.quiet) {
    std::printf(
        "%d section(s) of %d x %d points through %zu seeds: %.1f cells and %.1f junctions"
        " a section\n",
        opt.sections, g.rows, g.cols, seeds.size(),
        static_cast<double>(cells) / static_cast<double>(cuts.size()),
        static_cast<double>(junctions) / static_cast<double>(cuts.size()));
  }
  return 0;
}
