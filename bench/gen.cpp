// tjmap_gen: writes synthetic benchmark inputs for tjmap.
//
// For each file number it writes an orientation map (<stem>_NNN.ang) on a square or hexagonal
// grid, with orientations constant inside grains, a triple-junction segment file (<stem>_NNN.txt)
// whose segments run along the grain boundaries out of the junctions, and the input.txt that
// makes tjmap read exactly those files. The output depends only on the arguments: the same seed
// gives the same bytes whichever compiler built the generator (the random numbers are our own,
// not <random>'s distributions, whose results differ between standard libraries).

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "gen_support.hpp"

namespace {

using tjmap::bench::mix_seed;
using tjmap::bench::put_fixed;
using tjmap::bench::random_source;
using tjmap::bench::round5;

// ---------------------------------------------------------------------------------------------
// Options

enum class grid_kind { sqr, hex };
enum class angle_units { degrees, radians };
// In matched mode a junction yields six segment rows, three for each of two layers; in plain mode
// it yields three.
enum class junction_mode { matched, plain };
enum class grain_layout { voronoi, worst };

// The command line after parsing. Zero rows or cols means the option was not given, which
// parse_options refuses; first and last are both included in the range of file numbers.
struct options {
  std::string out_dir;
  std::string stem = "scan";
  int first = 1;
  int last = 1;
  int rows = 0;
  int cols = 0;
  grid_kind grid = grid_kind::sqr;
  int grains = 100;
  int segments = 1000;
  angle_units units = angle_units::degrees;
  junction_mode mode = junction_mode::matched;
  grain_layout layout = grain_layout::voronoi;
  std::uint64_t seed = 1;
  double x_step = 0.5;
  bool irregular = false;
  bool two_phases = false;
  bool quiet = false;
};

void print_usage(std::FILE* to) {
  std::fputs(
      "usage: tjmap_gen --out DIR --rows R --cols C [options]\n"
      "  --out DIR            directory to write into (created if missing)\n"
      "  --stem NAME          file stem (default scan): NAME_NNN.ang, NAME_NNN.txt\n"
      "  --index N            write file number N only (default 1)\n"
      "  --first A --last B   write file numbers A to B\n"
      "  --rows R             map rows\n"
      "  --cols C             points per row (HEX: even rows; odd rows carry C + 1)\n"
      "  --grid sqr|hex       grid type (default sqr)\n"
      "  --grains G           distinct orientations per map (default 100)\n"
      "  --segments S         segment rows per file (default 1000)\n"
      "  --units deg|rad      Euler angle units in the map (default deg)\n"
      "  --mode matched|plain junction drawing mode written to input.txt (default matched)\n"
      "  --layout voronoi|worst\n"
      "                       voronoi: grains are Voronoi cells of random seeds (default);\n"
      "                       worst: the first G points introduce all G grains, the rest of\n"
      "                       the map uses only the last-introduced ones\n"
      "  --step X             grid step along a row (default 0.5)\n"
      "  --seed N             random seed (default 1)\n"
      "  --irregular          in the first and in the last 1% of a map's points, one line whose\n"
      "                       five values are separated by commas and one whose angles are\n"
      "                       written with exponents (the same decimal values: the same page)\n"
      "  --two-phases         a second phase, hexagonal titanium (# Symmetry 62), for every\n"
      "                       other grain (phase index 2); otherwise the same map\n"
      "  --quiet              no summary on standard output\n",
      to);
}

// Status 2 marks a bad command line; a failure to create or write files ends with status 1.
[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "tjmap_gen: %s\n", what.c_str());
  print_usage(stderr);
  std::exit(2);
}

// Accepts a number only if it takes up the whole text: an empty value, 12x, a leading blank or
// plus sign, and a value too large for long long are all refused.
long long parse_integer(std::string_view flag, std::string_view text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    usage_error(std::string(flag) + ": not an integer: " + std::string(text));
  }
  return value;
}

// strtod needs a terminated string, which a string_view does not promise, hence the copy. errno is
// cleared first because strtod sets it on a range error but does not reset it. The words inf and
// nan parse without error, so isfinite has to turn them away.
double parse_real(std::string_view flag, std::string_view text) {
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || *end != '\0' || errno != 0 || !std::isfinite(value)) {
    usage_error(std::string(flag) + ": not a number: " + copy);
  }
  return value;
}

// Reads the flags in any order, a later one overriding an earlier one. Checks that involve two
// options wait until the loop is over, since either of them may come first.
options parse_options(int argc, char** argv) {
  options opt;
  bool have_index = false;
  bool have_range = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      print_usage(stdout);
      std::exit(0);
    }
    if (flag == "--quiet") {
      opt.quiet = true;
      continue;
    }
    if (flag == "--irregular") {
      opt.irregular = true;
      continue;
    }
    if (flag == "--two-phases") {
      opt.two_phases = true;
      continue;
    }
    // From here on a flag takes the next argument as its value, so flags without a value have to
    // be handled above this line.
    if (i + 1 >= argc) usage_error(std::string(flag) + " needs a value");
    std::string_view value = argv[++i];
    // Compares in long long before narrowing to int, so a number beyond the range of int is
    // reported and not wrapped.
    auto integer_in = [&](long long lo, long long hi) {
      long long v = parse_integer(flag, value);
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
    } else if (flag == "--index") {
      // One file number is a range whose two ends are equal. The limit of 999 keeps the
      // three-digit file suffix at three digits.
      opt.first = opt.last = integer_in(0, 999);
      have_index = true;
    } else if (flag == "--first") {
      opt.first = integer_in(0, 999);
      have_range = true;
    } else if (flag == "--last") {
      opt.last = integer_in(0, 999);
      have_range = true;
    } else if (flag == "--rows") {
      opt.rows = integer_in(1, 100000);
    } else if (flag == "--cols") {
      opt.cols = integer_in(1, 100000);
    } else if (flag == "--grid") {
      if (value == "sqr") {
        opt.grid = grid_kind::sqr;
      } else if (value == "hex") {
        opt.grid = grid_kind::hex;
      } else {
        usage_error("--grid must be sqr or hex");
      }
    } else if (flag == "--grains") {
      opt.grains = integer_in(1, 1000000);
    } else if (flag == "--segments") {
      opt.segments = integer_in(0, 10000000);
    } else if (flag == "--units") {
      if (value == "deg") {
        opt.units = angle_units::degrees;
      } else if (value == "rad") {
        opt.units = angle_units::radians;
      } else {
        usage_error("--units must be deg or rad");
      }
    } else if (flag == "--mode") {
      if (value == "matched") {
        opt.mode = junction_mode::matched;
      } else if (value == "plain") {
        opt.mode = junction_mode::plain;
      } else {
        usage_error("--mode must be matched or plain");
      }
    } else if (flag == "--layout") {
      if (value == "voronoi") {
        opt.layout = grain_layout::voronoi;
      } else if (value == "worst") {
        opt.layout = grain_layout::worst;
      } else {
        usage_error("--layout must be voronoi or worst");
      }
    } else if (flag == "--step") {
      opt.x_step = parse_real(flag, value);
      if (!(opt.x_step > 0.0)) usage_error("--step must be positive");
    } else if (flag == "--seed") {
      // A negative seed is accepted and wraps modulo 2 to the 64th, so -1 becomes the largest
      // 64-bit value.
      opt.seed = static_cast<std::uint64_t>(parse_integer(flag, value));
    } else {
      usage_error("unknown option " + std::string(flag));
    }
  }
  if (opt.out_dir.empty()) usage_error("--out is required");
  if (opt.rows == 0 || opt.cols == 0) usage_error("--rows and --cols are required");
  if (have_index && have_range) usage_error("use either --index or --first/--last");
  // Leaving out --last keeps it at 1, so --first 5 alone is refused here.
  if (opt.first > opt.last) usage_error("--first must not be above --last");
  // Computed in long long because 100000 x 100000 points exceed an int. The limit on grains
  // matters to make_grain_map: it draws distinct points for the seeds and could not finish with
  // more seeds than points.
  const long long kept = static_cast<long long>(opt.rows) * opt.cols;
  if (opt.grains > kept) usage_error("--grains must not exceed rows * cols");
  return opt;
}

// ---------------------------------------------------------------------------------------------
// Output

// Large buffered writer; every write is checked, a failure ends the program.
class buffered_file {
 public:
  // Opens and truncates the file at once, so an unwritable path ends the program before any data
  // is produced.
  buffered_file(const std::filesystem::path& path, std::size_t capacity = std::size_t{8} << 20)
      : path_(path.string()), buffer_(capacity) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) fail("cannot create");
  }
  buffered_file(const buffered_file&) = delete;
  buffered_file& operator=(const buffered_file&) = delete;
  // Releases the handle without flushing the buffer. A caller that wants its data in the file has
  // to call close().
  ~buffered_file() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // Room for at least n more bytes; returns where to write them.
  char* reserve(std::size_t n) {
    // Flushing comes first, so the buffer grows only when a single request is larger than the
    // whole of it. The returned pointer holds until the next reserve, which may reuse or move the
    // storage; bytes put there do not count until commit.
    if (used_ + n > buffer_.size()) flush();
    if (n > buffer_.size()) buffer_.resize(n);
    return buffer_.data() + used_;
  }
  // Takes the end of what was really written, which may lie before the end of the reserved room.
  // The pointer must come from the latest reserve.
  void commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
  void write(std::string_view text) {
    char* p = reserve(text.size());
    std::memcpy(p, text.data(), text.size());
    commit(p + text.size());
  }
  void close() {
    flush();
    if (std::fclose(file_) != 0) {
      // fclose gives up the stream even when it reports an error, so the pointer is cleared to
      // rule out a second fclose.
      file_ = nullptr;
      fail("cannot close");
    }
    file_ = nullptr;
  }
  // Adds the bytes still in the buffer to those already flushed, so the figure is the same before
  // and after close().
  std::uint64_t bytes_written() const { return total_ + used_; }

 private:
  void flush() {
    if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) fail("cannot write");
    total_ += used_;
    used_ = 0;
  }
  // Reports errno, so it has to be called right after the operation that failed.
  [[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "tjmap_gen: %s %s: %s\n", what, path_.c_str(), std::strerror(errno));
    std::exit(1);
  }

  std::string path_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
  std::FILE* file_ = nullptr;
};

// Formats through put_fixed into a local buffer; width and decimals must keep the text within 64
// characters.
std::string fixed(double v, int width, int decimals) {
  char text[64];
  char* end = put_fixed(text, v, width, decimals);
  return std::string(text, end);
}

// ---------------------------------------------------------------------------------------------
// The map geometry

struct point2 {
  double x = 0.0;
  double y = 0.0;
};

// Converts between row and point numbers and map coordinates. The map starts at 0, 0; the width is
// cols steps, one step past the last point of a square row and exactly at the extra point of a
// longer HEX row.
struct map_geometry {
  int rows = 0;
  int cols = 0;  // points kept per row
  bool hex = false;
  double x_step = 0.0;
  double y_step = 0.0;

  // Points in file row r (0-based): HEX rows 0, 2, 4, ... (file rows 1, 3, 5, ...) carry one
  // more point, which tjmap reads and drops.
  int points_in_row(int r) const { return hex && r % 2 == 0 ? cols + 1 : cols; }
  // Every second HEX row is shifted by half a step. With a step of 0.5, point 2 lies at 1.0 in row
  // 0 and at 1.25 in row 1.
  double x_of(int r, int k) const {
    return (hex && r % 2 == 1 ? k + 0.5 : static_cast<double>(k)) * x_step;
  }
  double y_of(int r) const { return r * y_step; }
  point2 at(int r, int k) const { return {x_of(r, k), y_of(r)}; }
  double width() const { return cols * x_step; }
  double height() const { return rows * y_step; }
};

// ---------------------------------------------------------------------------------------------
// Grains

struct orientation {
  // All three angles are in the unit chosen with --units. big_phi covers half a turn, the other
  // two a full turn.
  double phi1 = 0.0;
  double big_phi = 0.0;
  double phi2 = 0.0;
};

// G random orientations, as written (5 decimals). No two share phi1, and phi1 values are at
// least 1e-4 apart, so they stay distinct after reading in single precision and converting
// degrees to radians; phi1 is never 0, so no point is a "no orientation" point.
std::vector<orientation> make_orientations(int count, angle_units units, random_source& rng) {
  const bool degrees = units == angle_units::degrees;
  const double full = degrees ? 360.0 : 2.0 * 3.14159265358979323846;
  const double half = full / 2.0;
  const double resolution = 1e-4;
  // Divides the range of phi1 into slots of 1e-4: about 3.6 million for degrees, 62831 for
  // radians.
  const auto slots = static_cast<std::size_t>(full / resolution);
  // An accepted slot blocks itself and its two neighbours. With at most a quarter of the slots
  // accepted, at most three quarters are blocked, so the drawing loop below keeps finding free
  // ones. In radians this allows 15707 grains.
  if (static_cast<std::size_t>(count) * 4 > slots) {
    std::fprintf(stderr, "tjmap_gen: %d distinct orientations do not fit in %s\n", count,
                 degrees ? "degrees" : "radians");
    std::exit(2);
  }
  // The two additional entries let the neighbour test read slot - 1 and slot + 1 without a bounds
  // check.
  std::vector<unsigned char> taken(slots + 2, 0);
  std::vector<orientation> result;
  result.reserve(static_cast<std::size_t>(count));
  while (static_cast<int>(result.size()) < count) {
    // Starting at 1 keeps phi1 away from 0.
    const std::size_t slot = 1 + rng.below(slots - 1);
    // Accepted slots are at least two apart, which is 2e-4. The jitter below takes away at most
    // 0.3e-4 of that and rounding to five decimals about 1e-5, so the promised 1e-4 remains.
    if (taken[slot - 1] || taken[slot] || taken[slot + 1]) continue;
    taken[slot] = 1;
    orientation o;
    o.phi1 = round5(static_cast<double>(slot) * resolution + rng.between(0.0, 0.3 * resolution));
    o.big_phi = round5(rng.between(0.0, half));
    o.phi2 = round5(rng.between(0.0, full));
    result.push_back(o);
  }
  return result;
}

struct seed_point {
  point2 at;
  int grain = 0;
};

// Nearest-seed search over a grid of buckets.
class seed_index {
 public:
  // Sorts the seeds by bucket with a counting sort. The seeds are held by reference, so the vector
  // must outlive the index and stay unchanged. lo and hi bound the area searched; the lower limits
  // on its sides keep the bucket size above zero.
  seed_index(const std::vector<seed_point>& seeds, point2 lo, point2 hi) : seeds_(seeds), lo_(lo) {
    const double area = std::max(hi.x - lo.x, 1e-9) * std::max(hi.y - lo.y, 1e-9);
    // Chooses the side so that a bucket holds about one seed on average: 25 seeds in an area of
    // 100 give a side of 2.
    bucket_ = std::sqrt(area / static_cast<double>(std::max<std::size_t>(seeds.size(), 1)));
    bucket_ = std::max(bucket_, 1e-9);
    nx_ = static_cast<int>((hi.x - lo.x) / bucket_) + 1;
    ny_ = static_cast<int>((hi.y - lo.y) / bucket_) + 1;
    start_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_) + 1, 0);
    // Counts are stored one place to the right, so that after the running sum start_[c] is where
    // bucket c begins and start_[c + 1] where it ends. Bucket counts of 2, 0 and 1 give 0, 2, 2,
    // 3.
    for (const seed_point& s : seeds_) ++start_[cell_of(s.at) + 1];
    for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
    members_.resize(seeds_.size());
    // A copy serves as the moving write position of each bucket, because start_ itself must keep
    // the beginnings for nearest().
    std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < seeds_.size(); ++i) members_[fill[cell_of(seeds_[i].at)]++] = i;
  }

  // Index of the nearest seed (the lowest index among equally near ones).
  std::size_t nearest(point2 p) const {
    // Searches square rings of buckets around the bucket of p, from the inside out. The index must
    // hold at least one seed: with none the result would still be 0, which fill_voronoi uses as a
    // subscript.
    const int bx = clamp_x(p.x);
    const int by = clamp_y(p.y);
    std::size_t best = 0;
    double best_d2 = std::numeric_limits<double>::infinity();
    const int max_ring = std::max(nx_, ny_);
    for (int ring = 0; ring <= max_ring; ++ring) {
      for (int y = by - ring; y <= by + ring; ++y) {
        if (y < 0 || y >= ny_) continue;
        const bool edge_row = y == by - ring || y == by + ring;
        // The top and bottom rows of a ring are walked in full, the rows between only at their two
        // ends. For ring 2 that means five buckets in rows by - 2 and by + 2, and just bx - 2 and
        // bx + 2 in the three rows between. Inner buckets were covered by earlier rings.
        const int step = edge_row ? 1 : 2 * ring;
        for (int x = bx - ring; x <= bx + ring; x += std::max(step, 1)) {
          if (x < 0 || x >= nx_) continue;
          const std::size_t cell = static_cast<std::size_t>(y) * static_cast<std::size_t>(nx_) +
                                   static_cast<std::size_t>(x);
          for (std::size_t m = start_[cell]; m < start_[cell + 1]; ++m) {
            const std::size_t i = members_[m];
            const double dx = seeds_[i].at.x - p.x;
            const double dy = seeds_[i].at.y - p.y;
            const double d2 = dx * dx + dy * dy;
            // Buckets are not visited in order of seed index, so equal distances need the explicit
            // comparison to make the lowest index win. That keeps the map independent of the
            // bucket layout.
            if (d2 < best_d2 || (d2 == best_d2 && i < best)) {
              best_d2 = d2;
              best = i;
            }
          }
        }
      }
      // Every seed outside the rings searched so far is at least ring * bucket away.
      const double reach = ring * bucket_;
      // Finding a seed does not end the search at once, as a neighbouring bucket may hold a nearer
      // one. With buckets of side 2, a seed found 1.5 away in ring 0 is accepted only after ring
      // 1, whose reach is 2.
      if (best_d2 < std::numeric_limits<double>::infinity() && best_d2 <= reach * reach) break;
    }
    return best;
  }

 private:
  // Positions outside the area are assigned to the border buckets, so the subscripts built from
  // them stay in range.
  int clamp_x(double x) const {
    return std::clamp(static_cast<int>((x - lo_.x) / bucket_), 0, nx_ - 1);
  }
  int clamp_y(double y) const {
    return std::clamp(static_cast<int>((y - lo_.y) / bucket_), 0, ny_ - 1);
  }
  std::size_t cell_of(point2 p) const {
    return static_cast<std::size_t>(clamp_y(p.y)) * static_cast<std::size_t>(nx_) +
           static_cast<std::size_t>(clamp_x(p.x));
  }

  const std::vector<seed_point>& seeds_;
  point2 lo_;
  double bucket_ = 1.0;
  int nx_ = 1;
  int ny_ = 1;
  // Bucket c owns the entries of members_ from start_[c] up to but not including start_[c + 1];
  // the entries are indices into seeds_.
  std::vector<std::size_t> start_;
  std::vector<std::size_t> members_;
};

// The grain of every point of the file, HEX extra points included, row after row; plus the
// seeds whose Voronoi cells make up the grains (the junction segments follow their boundaries).
struct grain_map {
  map_geometry geometry;
  std::vector<int> grain;  // rows x (cols + 1), the last column used by HEX extra points only
  std::vector<seed_point> seeds;
  int first_voronoi_row = 0;  // rows above it are not made of Voronoi cells (worst layout)

  // The stride is cols + 1 on both kinds of grid. Where a row has no extra point, its last entry
  // is left at 0 and must not be read as a grain.
  int& at(int r, int k) {
    return grain[static_cast<std::size_t>(r) * static_cast<std::size_t>(geometry.cols + 1) +
                 static_cast<std::size_t>(k)];
  }
  int at(int r, int k) const {
    return grain[static_cast<std::size_t>(r) * static_cast<std::size_t>(geometry.cols + 1) +
                 static_cast<std::size_t>(k)];
  }
};

// Gives each point from from_row downwards the grain of its nearest seed. The seeds have to be in
// place before the call and must lie in those rows' part of the map.
void fill_voronoi(grain_map& m, int from_row) {
  const map_geometry& g = m.geometry;
  const point2 lo{0.0, g.y_of(from_row)};
  // One step wider than the map, so that the extra points at the end of longer HEX rows fall
  // inside the indexed area.
  const point2 hi{g.width() + g.x_step, g.height()};
  const seed_index index(m.seeds, lo, hi);
  for (int r = from_row; r < g.rows; ++r) {
    for (int k = 0; k < g.points_in_row(r); ++k) {
      m.at(r, k) = m.seeds[index.nearest(g.at(r, k))].grain;
    }
  }
  m.first_voronoi_row = from_row;
}

// Places the seeds and assigns a grain to each point, by one of two layouts. It draws from the
// shared random source, so an added, dropped or reordered draw changes everything generated after
// it.
grain_map make_grain_map(const options& opt, const map_geometry& geometry, random_source& rng) {
  grain_map m;
  m.geometry = geometry;
  m.grain.assign(
      static_cast<std::size_t>(geometry.rows) * static_cast<std::size_t>(geometry.cols + 1), 0);
  const long long kept = static_cast<long long>(geometry.rows) * geometry.cols;
  const int grains = opt.grains;

  if (opt.layout == grain_layout::voronoi) {
    // Seeds on distinct kept points: each seed's own point is nearest to it, so every one of
    // the G grains appears in what tjmap reads.
    std::vector<unsigned char> used(static_cast<std::size_t>(kept), 0);
    for (int i = 0; i < grains; ++i) {
      std::size_t p = 0;
      // Draws again until an unused point turns up. parse_options has made sure that there are at
      // least as many kept points as grains, so one is left for each seed.
      do {
        p = rng.below(static_cast<std::uint64_t>(kept));
      } while (used[p]);
      used[p] = 1;
      // Points are numbered row by row over the kept ones: with 10 columns, number 23 is point 3
      // of row 2.
      const int r = static_cast<int>(p / static_cast<std::size_t>(geometry.cols));
      const int k = static_cast<int>(p % static_cast<std::size_t>(geometry.cols));
      m.seeds.push_back({geometry.at(r, k), i});
    }
    fill_voronoi(m, 0);
    return m;
  }

  // Worst layout: the first G kept points, in reading order, introduce grains 0, 1, ..., G-1;
  // every later point belongs to one of the last few grains introduced, so a lookup that scans
  // the table in order of first appearance walks nearly all of it at every point.
  long long n = 0;
  // Declared outside the loop because its final value, the first row after the introduction, is
  // where the Voronoi part starts.
  int r = 0;
  for (; r < geometry.rows && n < grains; ++r) {
    for (int k = 0; k < geometry.points_in_row(r); ++k) {
      if (k < geometry.cols && n < grains) {
        m.at(r, k) = static_cast<int>(n++);
      } else {
        // Repeats the grain to the left. With 5 grains and 4 columns on a square grid, row 0 reads
        // 0 1 2 3, row 1 reads 4 4 4 4, and Voronoi cells begin at row 2.
        m.at(r, k) = k > 0 ? m.at(r, k - 1) : grains - 1;  // HEX extra point or row tail
      }
    }
  }
  // Rest of the intro row, if the intro ended inside it, was filled above; the remaining rows
  // are Voronoi cells of the last few grains.
  if (r < geometry.rows) {
    // At most 16 grains share the rest of the map: for 100 grains, numbers 84 to 99. A seed whose
    // cell happens to cover no point does no harm, since the introduction has already shown its
    // grain.
    const int tail = std::min(grains, 16);
    const double y0 = geometry.y_of(r);
    for (int i = 0; i < tail; ++i) {
      // Values in a braced list are evaluated from left to right, so x is drawn before y with any
      // compiler.
      const point2 at{rng.between(0.0, geometry.width()), rng.between(y0, geometry.height())};
      m.seeds.push_back({at, grains - tail + i});
    }
    fill_voronoi(m, r);
  } else {
    // The introduction took up the whole map. No seeds exist, find_junctions has no row to look
    // at, and make_segments falls back to its strokes.
    m.first_voronoi_row = geometry.rows;
  }
  return m;
}

// ---------------------------------------------------------------------------------------------
// Triple junctions and their segments

struct junction {
  // The exact meeting point, which usually lies between grid points.
  point2 at;
  std::array<std::size_t, 3> seed{};  // indices into grain_map::seeds
};

// Voronoi vertices: where three grains meet on the grid, the exact meeting point of their three
// cells is the centre of the circle through the three seeds.
std::vector<junction> find_junctions(const grain_map& m) {
  const map_geometry& g = m.geometry;
  // Inverts the seed list, from grain number to seed index, with -1 for a grain that has no seed.
  // In the worst layout this applies to the grains that occur only in the introduction.
  std::vector<int> seed_of_grain;
  for (std::size_t i = 0; i < m.seeds.size(); ++i) {
    const auto grain = static_cast<std::size_t>(m.seeds[i].grain);
    if (seed_of_grain.size() <= grain) seed_of_grain.resize(grain + 1, -1);
    seed_of_grain[grain] = static_cast<int>(i);
  }
  std::vector<std::array<int, 3>> triples;
  // Looks at each 2 x 2 window of kept points. Starting at the first Voronoi row leaves out the
  // introduction, whose grain borders follow no cell boundary.
  for (int r = m.first_voronoi_row; r + 1 < g.rows; ++r) {
    for (int k = 0; k + 1 < g.cols; ++k) {
      std::array<int, 4> w = {m.at(r, k), m.at(r, k + 1), m.at(r + 1, k), m.at(r + 1, k + 1)};
      std::sort(w.begin(), w.end());
      // A window of 4 7 over 7 9 sorts to 4 7 7 9 and reduces to 4 7 9: three grains, so a
      // junction lies nearby. Windows with two or four different grains are passed over.
      const auto distinct = std::unique(w.begin(), w.end()) - w.begin();
      if (distinct == 3) triples.push_back({w[0], w[1], w[2]});
    }
  }
  // Neighbouring windows can report the same junction. Each triple is in ascending order already,
  // so sorting the list brings equal ones together and unique leaves one of each.
  std::sort(triples.begin(), triples.end());
  triples.erase(std::unique(triples.begin(), triples.end()), triples.end());

  std::vector<junction> result;
  for (const auto& t : triples) {
    junction j;
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
      const auto grain = static_cast<std::size_t>(t[static_cast<std::size_t>(i)]);
      if (grain >= seed_of_grain.size() || seed_of_grain[grain] < 0) ok = false;
      if (ok) j.seed[static_cast<std::size_t>(i)] = static_cast<std::size_t>(seed_of_grain[grain]);
    }
    if (!ok) continue;
    const point2 a = m.seeds[j.seed[0]].at;
    const point2 b = m.seeds[j.seed[1]].at;
    const point2 c = m.seeds[j.seed[2]].at;
    // Four times the signed area of the triangle of seeds, and the divisor of the centre formula.
    // Seeds 0,0 and 4,0 and 0,2 give d = 16 and a centre at 2,1. A value near zero means the seeds
    // lie on one line and no circle passes through them.
    const double d = 2.0 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    if (std::fabs(d) < 1e-12) continue;
    const double a2 = a.x * a.x + a.y * a.y;
    const double b2 = b.x * b.x + b.y * b.y;
    const double c2 = c.x * c.x + c.y * c.y;
    j.at.x = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
    j.at.y = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
    // The centre of a flat triangle can lie far from the window that revealed it. Centres off the
    // map, or above the Voronoi rows, are dropped.
    if (j.at.x < 0.0 || j.at.x > g.width() || j.at.y < g.y_of(m.first_voronoi_row) ||
        j.at.y > g.height()) {
      continue;
    }
    result.push_back(j);
  }
  return result;
}

// One line of the segment file. The whole numbers in info are stored as doubles and turned back
// into int when written.
struct segment_row {
  std::array<double, 6> info{};  // grain a, grain b, grain c, misorientation, length, layer
  // The end at the junction; the other point is the far end of the arm.
  point2 from;
  point2 to;
};

point2 clip_to(point2 p, const map_geometry& g) {
  return {std::clamp(p.x, 0.0, g.width()), std::clamp(p.y, 0.0, g.height())};
}

// Longest t <= length with from + t * (dx, dy) inside the map; from is inside.
double inside_length(point2 from, double dx, double dy, double length, const map_geometry& g) {
  // Each direction component that is not zero limits t by the edge it heads for: from x = 9 in a
  // map 10 wide, dx = 0.5 allows t up to 2. A zero component sets no limit and would divide by
  // zero, so it is left out.
  double t = length;
  if (dx > 0.0) t = std::min(t, (g.width() - from.x) / dx);
  if (dx < 0.0) t = std::min(t, -from.x / dx);
  if (dy > 0.0) t = std::min(t, (g.height() - from.y) / dy);
  if (dy < 0.0) t = std::min(t, -from.y / dy);
  // Rounding can leave a start on the edge a hair beyond it; the limit of 0 then yields an empty
  // segment and not a backward one.
  return std::max(t, 0.0);
}

// The three boundary arms out of a junction: the arm between cells A and B runs along their
// perpendicular bisector, in the direction in which the third seed C falls behind.
std::array<segment_row, 3> arms(const grain_map& m, const junction& j, point2 shift,
                                double rotation, double length_scale, int layer,
                                random_source& rng) {
  std::array<segment_row, 3> out;
  const map_geometry& g = m.geometry;
  // The shift moves the common start of the three arms, so they still meet in one point.
  const point2 from{j.at.x + shift.x, j.at.y + shift.y};
  for (std::size_t i = 0; i < 3; ++i) {
    const seed_point& a = m.seeds[j.seed[i]];
    const seed_point& b = m.seeds[j.seed[(i + 1) % 3]];
    const seed_point& c = m.seeds[j.seed[(i + 2) % 3]];
    // The vector from a to b turned by a right angle, which is the direction of their bisector.
    // Its sign is still open.
    double dx = -(b.at.y - a.at.y);
    double dy = b.at.x - a.at.x;
    // Moving towards c would enter its cell, so the direction is reversed in that case. For a at
    // 0,0, b at 4,0 and c at 0,2 the vector 0,4 points at c and becomes 0,-4.
    if (dx * (c.at.x - a.at.x) + dy * (c.at.y - a.at.y) > 0.0) {
      dx = -dx;
      dy = -dy;
    }
    const double norm = std::hypot(dx, dy);
    if (norm > 0.0) {
      dx /= norm;
      dy /= norm;
    }
    // The same turn is applied to all three arms, so the angles between them are preserved.
    const double cr = std::cos(rotation);
    const double sr = std::sin(rotation);
    const double rx = cr * dx - sr * dy;
    const double ry = sr * dx + cr * dy;
    segment_row& s = out[i];
    // A shifted junction can fall outside the map, and inside_length expects a start inside it, so
    // clipping has to come first.
    s.from = clip_to(from, g);
    // Two to six grid steps, scaled, and cut short where the arm would leave the map.
    const double length =
        inside_length(s.from, rx, ry, g.x_step * rng.between(2.0, 6.0) * length_scale, g);
    s.to = clip_to({s.from.x + length * rx, s.from.y + length * ry}, g);
    // Grains count from 0 in memory and from 1 in the file. The length is measured between the
    // final end points, so it agrees with the coordinates after any cut at the edge.
    s.info = {static_cast<double>(a.grain + 1),
              static_cast<double>(b.grain + 1),
              static_cast<double>(c.grain + 1),
              rng.between(15.0, 62.8),
              std::hypot(s.to.x - s.from.x, s.to.y - s.from.y),
              static_cast<double>(layer)};
  }
  return out;
}

// Produces exactly opt.segments rows, going through the junctions as often as needed, and reports
// through junctions_found how many different ones the map has.
std::vector<segment_row> make_segments(const options& opt, const grain_map& m, random_source& rng,
                                       std::size_t& junctions_found) {
  const map_geometry& g = m.geometry;
  std::vector<junction> junctions = find_junctions(m);
  junctions_found = junctions.size();
  // Spread the junctions over the map instead of listing them grain by grain.
  for (std::size_t i = junctions.size(); i > 1; --i) {
    // A shuffle written out over the program's own random numbers; std::shuffle may order the same
    // input differently from one standard library to another.
    std::swap(junctions[i - 1], junctions[rng.below(i)]);
  }
  std::vector<segment_row> rows;
  const auto wanted = static_cast<std::size_t>(opt.segments);
  // Rows are added up to six at a time, so the last round can overshoot by as many as five: 1000
  // wanted rows grow to 1002 in matched mode.
  rows.reserve(wanted + 6);
  std::size_t next = 0;
  while (rows.size() < wanted) {
    if (junctions.empty()) {
      // No junction at all (one or two grains): short boundary-free strokes.
      segment_row s;
      s.from = {rng.between(0.0, g.width()), rng.between(0.0, g.height())};
      s.to = clip_to({s.from.x + g.x_step * 3.0, s.from.y + g.y_step * 2.0}, g);
      s.info = {1.0, 1.0, 1.0, 0.0, std::hypot(s.to.x - s.from.x, s.to.y - s.from.y), 1.0};
      rows.push_back(s);
      continue;
    }
    // Later passes over the same junctions use shorter arms.
    const std::size_t pass = next / junctions.size();
    const double length_scale = 1.0 / static_cast<double>(pass + 1);
    const junction& j = junctions[next++ % junctions.size()];
    for (const segment_row& s : arms(m, j, {0.0, 0.0}, 0.0, length_scale, 1, rng)) {
      rows.push_back(s);
    }
    if (opt.mode == junction_mode::matched) {
      // The matching junction of the layer below: nearby, slightly turned.
      const point2 shift{rng.between(-1.0, 1.0) * g.x_step, rng.between(-1.0, 1.0) * g.y_step};
      // In radians, so at most about 8.6 degrees either way.
      const double turn = rng.between(-0.15, 0.15);
      // The lower layer follows its upper layer directly, which gives the groups of six that
      // write_segment_file announces. Lengths and misorientations are drawn anew, so the two
      // layers differ in those as well.
      for (const segment_row& s : arms(m, j, shift, turn, length_scale, 2, rng)) {
        rows.push_back(s);
      }
    }
  }
  // Cuts off the overshoot. The last group may stay incomplete: 1000 rows are 166 groups of six
  // and four rows more.
  rows.resize(wanted);
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Files

std::string three_digits(int index) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", index);
  return text;
}

// Used for the map header and for input.txt alike, so both state a step with the same digits.
std::string step_text(double v) {
  return fixed(v, 0, 5);
}

struct written_map {
  // Size of the file; lines counts the header as well, data_lines the points alone.
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  std::uint64_t data_lines = 0;
};

// --irregular: which lines of the map are written irregularly. In the first and in the last 1%
// of its points: 1, a line whose values are separated by commas; 2, a line whose three angles
// carry exponents. 0 for every other line.
int irregular_kind(std::uint64_t point, std::uint64_t points) {
  // For 1000 points early is 5 and late is 993, so points 5 and 993 get commas and points 6 and
  // 994 exponents.
  const std::uint64_t early = points / 200;
  // The numbers are unsigned, so the test comes first to keep the subtraction from wrapping on a
  // map of very few points.
  const std::uint64_t late = points >= early + 2 ? points - 2 - early : 0;
  if (point == early || point == late) return 1;
  if (point == early + 1 || point == late + 1) return 2;
  return 0;
}

// The line (with its line end) rewritten as irregular_kind says, with the same decimal values:
// kind 1 joins the first five values with commas, kind 2 writes each angle d.ddddd as
// dddddde-5.
std::string irregular_line(std::string_view line, int kind) {
  // The fields are views into the caller's line, which must not change until the result has been
  // built as a separate string.
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\n')) ++i;
    const std::size_t from = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\n') ++i;
    if (i > from) fields.push_back(line.substr(from, i - from));
  }
  std::string out;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    // Only the four gaps between the first five fields become commas; IQ and the columns after it
    // stay separated by blanks.
    if (f > 0) out += kind == 1 && f < 5 ? "," : " ";
    if (kind == 2 && f < 3) {
      // Drops the decimal point and makes up for it in the exponent: 123.45678 becomes
      // 12345678e-5.
      const std::size_t dot = fields[f].find('.');
      std::string digits(fields[f].substr(0, dot));
      if (dot != std::string_view::npos) digits += fields[f].substr(dot + 1);
      const std::size_t decimals = dot == std::string_view::npos ? 0 : fields[f].size() - dot - 1;
      out += digits + "e-" + std::to_string(decimals);
    } else {
      out += fields[f];
    }
  }
  out += '\n';
  return out;
}

// Writes the header, then one line per point in reading order. It draws two random numbers per
// grain and one per point, and the two special options add no draws, so they leave the other
// values of the map as they were.
written_map write_map_file(const std::filesystem::path& path, const options& opt,
                           const grain_map& m, const std::vector<orientation>& grains,
                           random_source& rng) {
  const map_geometry& g = m.geometry;
  buffered_file out(path);
  written_map info;
  auto header = [&](const std::string& line) {
    out.write(line);
    out.write("\n");
    ++info.lines;
  };
  header("# TEM_PIXperUM          1.000000");
  header("# x-star                0.500000");
  header("# y-star                0.500000");
  header("# z-star                0.500000");
  header("# WorkingDistance       15.000000");
  header("#");
  header("# Phase 1");
  header("# MaterialName  \tNickel");
  header("# Formula     \tNi");
  header("# Info \t\t");
  header("# Symmetry              43");
  header("# LatticeConstants      3.560 3.560 3.560  90.000  90.000  90.000");
  header("# NumberFamilies        4");
  header("# hklFamilies   \t 1  1  1 1 0.000000");
  header("# hklFamilies   \t 2  0  0 1 0.000000");
  header("# hklFamilies   \t 2  2  0 1 0.000000");
  header("# hklFamilies   \t 3  1  1 1 0.000000");
  header("# Categories 0 0 0 0 0");
  header("#");
  if (opt.two_phases) {
    header("# Phase 2");
    header("# MaterialName  \tTitanium");
    header("# Formula     \tTi");
    header("# Info \t\t");
    header("# Symmetry              62");
    header("# LatticeConstants      2.950 2.950 4.686  90.000  90.000 120.000");
    header("#");
  }
  header(std::string("# GRID: ") + (g.hex ? "HexGrid" : "SqrGrid"));
  header("# XSTEP: " + step_text(g.x_step));
  header("# YSTEP: " + step_text(g.y_step));
  // Rows are counted from 1 in these names, so the first row is an odd one and on a HEX grid
  // carries the extra point.
  header("# NCOLS_ODD: " + std::to_string(g.points_in_row(0)));
  header("# NCOLS_EVEN: " + std::to_string(g.cols));
  header("# NROWS: " + std::to_string(g.rows));
  header("#");
  header("# OPERATOR: \tbenchmark");
  header("# SAMPLEID: \tsynthetic");
  header("# SCANID: \ttjmap_gen seed " + std::to_string(opt.seed) + ", " +
         std::to_string(opt.grains) + " grains, " +
         (opt.layout == grain_layout::worst ? "worst" : "voronoi") + " layout");
  header(std::string("# Euler angles in ") +
         (opt.units == angle_units::degrees ? "degrees" : "radians"));
  header("# Columns: phi1 PHI phi2 x y IQ CI phase detector fit");
  header("#");

  // Everything constant inside a grain is formatted once: the three angles, then CI, phase,
  // detector and fit.
  std::vector<std::string> angles(grains.size());
  std::vector<std::string> tails(grains.size());
  for (std::size_t i = 0; i < grains.size(); ++i) {
    angles[i] = fixed(grains[i].phi1, 10, 5) + fixed(grains[i].big_phi, 10, 5) +
                fixed(grains[i].phi2, 10, 5);
    // Two draws in this order: the operands of + have no fixed order of evaluation.
    const double ci = rng.between(0.05, 0.99);
    const double fit = rng.between(0.3, 1.6);
    // Grains with an odd index belong to phase 2. ci and fit have been drawn by then, so the
    // choice does not disturb the random sequence.
    const bool second = opt.two_phases && i % 2 == 1;
    tails[i] = fixed(ci, 7, 3) + (second ? "  2  0" : "  1  0") + fixed(fit, 7, 3) + "\n";
  }
  // An x coordinate depends only on the point number and on whether the row is shifted, so two
  // tables serve the whole map. They run up to and including cols for the extra HEX point.
  std::vector<std::string> x_text[2];
  for (int parity = 0; parity < 2; ++parity) {
    for (int k = 0; k <= g.cols; ++k)
      x_text[parity].push_back(fixed(round5(g.x_of(parity, k)), 13, 5));
  }
  const double base_iq = 180.0;
  std::uint64_t points = 0;
  // irregular_kind places its lines relative to the end of the map, so the total has to be known
  // before the first point is written.
  for (int r = 0; r < g.rows; ++r) points += static_cast<std::uint64_t>(g.points_in_row(r));
  std::uint64_t point = 0;
  for (int r = 0; r < g.rows; ++r) {
    const std::string y = fixed(round5(g.y_of(r)), 13, 5);
    const std::vector<std::string>& xs = x_text[r % 2];
    const int n = g.points_in_row(r);
    for (int k = 0; k < n; ++k) {
      const auto grain = static_cast<std::size_t>(m.at(r, k));
      const std::string& a = angles[grain];
      const std::string& x = xs[static_cast<std::size_t>(k)];
      const std::string& t = tails[grain];
      // Leaves room beyond the sum of the parts, for the IQ column and for the rewriting below: an
      // angle in exponent form is longer, 123.45678 having 9 characters and 12345678e-5 having 11.
      char* p = out.reserve(a.size() + x.size() + y.size() + 16 + t.size() + 32);
      char* const start = p;
      std::memcpy(p, a.data(), a.size());
      p += a.size();
      std::memcpy(p, x.data(), x.size());
      p += x.size();
      std::memcpy(p, y.data(), y.size());
      p += y.size();
      // Gives IQ values from 180.0 to 399.9 in steps of 0.1.
      p = put_fixed(p, base_iq + static_cast<double>(rng.below(2200)) / 10.0, 7, 1);
      std::memcpy(p, t.data(), t.size());
      p += t.size();
      if (opt.irregular) {
        const int kind = irregular_kind(point, points);
        if (kind != 0) {
          // The rewritten line is a string of its own, so it can be copied over the original in
          // the buffer. This has to happen before commit, which fixes the length of the line.
          const std::string line = irregular_line(std::string_view(start, p), kind);
          std::memcpy(start, line.data(), line.size());
          p = start + line.size();
        }
      }
      out.commit(p);
      ++point;
    }
    info.lines += static_cast<std::uint64_t>(n);
    info.data_lines += static_cast<std::uint64_t>(n);
  }
  out.close();
  info.bytes = out.bytes_written();
  return info;
}

// Writes three comment lines and then one line per segment, and returns the size of the file in
// bytes.
std::uint64_t write_segment_file(const std::filesystem::path& path, const options& opt,
                                 const std::vector<segment_row>& rows) {
  buffered_file out(path, std::size_t{1} << 20);
  out.write("# Triple junction segments\n");
  out.write(std::string("# Layout: ") +
            (opt.mode == junction_mode::matched
                 ? "groups of six, rows 1-3 top layer, rows 4-6 bottom layer\n"
                 : "one segment per row\n"));
  out.write("# Columns: grain_a grain_b grain_c misorientation length layer x1 y1 x2 y2\n");
  for (const segment_row& s : rows) {
    char line[256];
    const int n = std::snprintf(
        line, sizeof line, "%6d %6d %6d %8.3f %9.5f %2d %12.5f %12.5f %12.5f %12.5f\n",
        static_cast<int>(s.info[0]), static_cast<int>(s.info[1]), static_cast<int>(s.info[2]),
        s.info[3], s.info[4], static_cast<int>(s.info[5]), s.from.x, s.from.y, s.to.x, s.to.y);
    out.write(std::string_view(line, static_cast<std::size_t>(n)));
  }
  out.close();
  return out.bytes_written();
}

void write_input_file(const std::filesystem::path& path, const options& opt,
                      const map_geometry& g) {
  // The map fills a 500-unit square on the page, 50 units in and 100 up; the legends of the
  // matched mode sit above it.
  const double extent = std::max(g.width(), g.height());
  // One scale for both axes, taken from the longer side, keeps the map's proportions. A map 500
  // wide and 250 high gets scale 1 and fills half the square.
  const double scale = 500.0 / extent;
  char scale_text[32];
  std::snprintf(scale_text, sizeof scale_text, "%.6f", scale);
  // Pads the value to 14 characters. A longer one is kept whole, and the blank added after it
  // still separates it from the remark.
  auto line = [](const std::string& value, const char* remark) {
    std::string text = value;
    if (text.size() < 14) text.resize(14, ' ');
    return text + " " + remark + "\n";
  };
  buffered_file out(path, std::size_t{1} << 16);
  out.write(line(opt.stem, "ang_stem: map files are <stem>_NNN.ang"));
  out.write(line(opt.mode == junction_mode::matched ? "1" : "0",
                 "tj_mode: 0 = every segment green, else matched top/bottom layers"));
  out.write(line(opt.stem, "txt_stem: segment files are <stem>_NNN.txt"));
  // A single input.txt covers the whole range of file numbers, which is why the grid and the units
  // are the same for all of them.
  out.write(line(std::to_string(opt.first), "first file number"));
  out.write(line(std::to_string(opt.last), "last file number"));
  out.write(line(g.hex ? "0" : "1", "grid_type: 0 = HEX, 1 = SQR"));
  out.write(line(step_text(g.x_step), "x_step"));
  out.write(line(step_text(g.y_step), "y_step"));
  out.write(line(std::to_string(g.rows), "n_rows"));
  out.write(line(std::to_string(g.points_in_row(0)), "n_cols_odd"));
  out.write(line(std::to_string(g.cols), "n_cols_even"));
  out.write(line("50", "x_offset"));
  out.write(line("100", "y_offset"));
  out.write(line(scale_text, "x_scale"));
  out.write(line(scale_text, "y_scale"));
  out.write(line(opt.units == angle_units::degrees ? "0" : "1",
                 "in_radians: 0 = angles in degrees, else radians"));
  out.close();
}

}  // namespace

int main(int argc, char** argv) {
  const options opt = parse_options(argc, argv);
  const auto started = std::chrono::steady_clock::now();
  std::error_code ec;
  // A directory that exists already is no error.
  std::filesystem::create_directories(opt.out_dir, ec);
  if (ec) {
    std::fprintf(stderr, "tjmap_gen: cannot create %s: %s\n", opt.out_dir.c_str(),
                 ec.message().c_str());
    return 1;
  }
  const std::filesystem::path dir(opt.out_dir);

  map_geometry geometry;
  geometry.rows = opt.rows;
  geometry.cols = opt.cols;
  geometry.hex = opt.grid == grid_kind::hex;
  // Rounded to the five decimals the files show, so that coordinates are multiples of the step a
  // reader finds in the header.
  geometry.x_step = round5(opt.x_step);
  // On a HEX grid rows lie closer together than points: a step of 0.5 gives 0.43301.
  geometry.y_step = geometry.hex ? round5(opt.x_step * std::sqrt(3.0) / 2.0) : geometry.x_step;

  std::uint64_t total_bytes = 0;
  for (int index = opt.first; index <= opt.last; ++index) {
    // Each file number starts its own random sequence, so file 7 comes out the same whether it is
    // written alone with --index 7 or as part of a range.
    random_source rng(mix_seed(opt.seed, static_cast<std::uint64_t>(index)));
    // The steps below share rng, so their order is part of what determines the output:
    // orientations, grain map, segments, then the map file.
    const std::vector<orientation> grains = make_orientations(opt.grains, opt.units, rng);
    const grain_map m = make_grain_map(opt, geometry, rng);
    std::size_t junctions = 0;
    const std::vector<segment_row> rows = make_segments(opt, m, rng, junctions);
    const std::string name = opt.stem + "_" + three_digits(index);
    const written_map map_info = write_map_file(dir / (name + ".ang"), opt, m, grains, rng);
    const std::uint64_t segment_bytes = write_segment_file(dir / (name + ".txt"), opt, rows);
    total_bytes += map_info.bytes + segment_bytes;
    // For a range only the first file is reported, as a sample.
    if (!opt.quiet && (opt.first == opt.last || index == opt.first)) {
      std::printf("%s.ang: %llu data lines, %llu bytes; %s.txt: %zu segments from %zu junctions\n",
                  name.c_str(), static_cast<unsigned long long>(map_info.data_lines),
                  static_cast<unsigned long long>(map_info.bytes), name.c_str(), rows.size(),
                  junctions);
    }
  }
  // Replaces an input.txt already in the directory, so separate --index runs into one directory
  // leave the one naming the last run's number.
  write_input_file(dir / "input.txt", opt, geometry);
  if (!opt.quiet) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("wrote %d file number(s), %llu bytes, in %.2f s\n", opt.last - opt.first + 1,
                static_cast<unsigned long long>(total_bytes), seconds);
  }
  return 0;
}
