// A generated .ang series written again as .h5oina files holding the same float
// angles and as channel text files holding degrees: tjmap-junctions finds the
// same grains and junctions in all three, byte for byte, and tjmap-figure draws
// the same figures. Only what comes of the input's own form differs: the header
// of grains_NNN.ang (the source's own header, or the one of its conversion) and
// its CI column (the .ang's; the other formats have none), and the map names in
// summary.csv. Degrees cannot give every float in radians: from the channel
// text maps a grain's mean angles in grains_NNN.csv may differ in their last
// digit (a thousandth of a degree).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "h5_writer.hpp"
#include "orient/orient.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::mapformat {
namespace {

namespace fs = std::filesystem;
using testing::run_options;
using testing::run_tool;
using testing::temp_dir;
using testing::tool_result;

struct ang_point {
  float angles[3];
  float x, y, iq;
  int phase;
};

struct ang_map {
  std::vector<ang_point> points;
  int cols = 0, rows = 0;
  float step = 0;
};

// The points of a generated map, every value read as the nearest float.
ang_map read_ang(const fs::path& path) {
  std::istringstream in(testing::read_file(path));
  ang_map m;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) {
      float v = 0;
      if (std::sscanf(line.c_str(), "# NCOLS_EVEN: %d", &m.cols) == 1) continue;
      if (std::sscanf(line.c_str(), "# NROWS: %d", &m.rows) == 1) continue;
      if (std::sscanf(line.c_str(), "# XSTEP: %f", &v) == 1) m.step = v;
      continue;
    }
    std::istringstream values(line);
    std::string word[8];
    for (std::string& w : word) values >> w;
    ang_point p{};
    for (int k = 0; k < 3; ++k) p.angles[k] = std::strtof(word[k].c_str(), nullptr);
    p.x = std::strtof(word[3].c_str(), nullptr);
    p.y = std::strtof(word[4].c_str(), nullptr);
    p.iq = std::strtof(word[5].c_str(), nullptr);
    p.phase = std::atoi(word[7].c_str());
    m.points.push_back(p);
  }
  return m;
}

// Degrees as text that tjmap's conversion turns into `radians`, where a float
// does (the nearest floats to radians x 180 / pi tried in turn), else into the
// nearest value it can: degrees are coarser than radians above 1 radian, and
// the channel text map then holds angles within a float's rounding.
std::string degrees_for(float radians, int& inexact) {
  orient::euler_triple d{};
  orient::radtod3(orient::euler_triple{radians, 0, 0}, d);
  float best = d.phi1;
  float best_off = 1e9f;
  float lo = d.phi1, hi = d.phi1;
  for (int i = 0; i < 64 && best_off > 0; ++i) {
    for (const float t : {lo, hi}) {
      orient::euler_triple r{};
      orient::dtorad3(orient::euler_triple{t, 0, 0}, r);
      const float off = std::fabs(r.phi1 - radians);
      if (off < best_off) {
        best = t;
        best_off = off;
      }
    }
    lo = std::nextafter(lo, -1e9f);
    hi = std::nextafter(hi, 1e9f);
  }
  if (best_off > 0) ++inexact;
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, best).ptr;
  return std::string(buffer, end);
}

std::string text(float v) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  return std::string(buffer, end);
}

int write_ctf(const ang_map& m, const fs::path& path) {
  int inexact = 0;
  std::string t = "Channel Text File\r\nPrj\tround trip\r\nJobMode\tGrid\r\nXCells\t" +
                  std::to_string(m.cols) + "\r\nYCells\t" + std::to_string(m.rows) + "\r\nXStep\t" +
                  text(m.step) + "\r\nYStep\t" + text(m.step) +
                  "\r\nPhases\t2\r\n3.56;3.56;3.56\t90;90;90\tNickel\t11\t225\r\n"
                  "2.95;2.95;4.686\t90;90;120\tTitanium\t9\t194\r\n"
                  "Phase\tX\tY\tBands\tError\tEuler1\tEuler2\tEuler3\tMAD\tBC\tBS\r\n";
  for (const ang_point& p : m.points) {
    t += std::to_string(p.phase) + "\t" + text(p.x) + "\t" + text(p.y) + "\t8\t0\t" +
         degrees_for(p.angles[0], inexact) + "\t" + degrees_for(p.angles[1], inexact) + "\t" +
         degrees_for(p.angles[2], inexact) + "\t0.3\t" + text(p.iq) + "\t100\r\n";
  }
  testing::write_file(path, t);
  return inexact;
}

void write_h5oina(const ang_map& m, const fs::path& path) {
  h5_writer w(path.string());
  const std::string h = "1/EBSD/Header/";
  const std::string d = "1/EBSD/Data/";
  w.numbers(h + "X Cells", H5T_STD_I32LE, {static_cast<double>(m.cols)});
  w.numbers(h + "Y Cells", H5T_STD_I32LE, {static_cast<double>(m.rows)});
  w.numbers(h + "X Step", H5T_IEEE_F32LE, {static_cast<double>(m.step)});
  w.numbers(h + "Y Step", H5T_IEEE_F32LE, {static_cast<double>(m.step)});
  const double right = 1.5707963267948966, third = 2.0943951023931957;
  w.text(h + "Phases/1/Phase Name", "Nickel", true);
  w.numbers(h + "Phases/1/Lattice Dimensions", H5T_IEEE_F32LE, {3.56, 3.56, 3.56});
  w.numbers(h + "Phases/1/Lattice Angles", H5T_IEEE_F32LE, {right, right, right});
  w.numbers(h + "Phases/1/Laue Group", H5T_STD_I32LE, {11});
  w.text(h + "Phases/2/Phase Name", "Titanium", true);
  w.numbers(h + "Phases/2/Lattice Dimensions", H5T_IEEE_F32LE, {2.95, 2.95, 4.686});
  w.numbers(h + "Phases/2/Lattice Angles", H5T_IEEE_F32LE, {right, right, third});
  w.numbers(h + "Phases/2/Laue Group", H5T_STD_I32LE, {9});
  std::vector<double> euler, x, y, phase, bc;
  for (const ang_point& p : m.points) {
    for (const float a : p.angles) euler.push_back(static_cast<double>(a));
    x.push_back(static_cast<double>(p.x));
    y.push_back(static_cast<double>(p.y));
    phase.push_back(p.phase);
    bc.push_back(static_cast<double>(p.iq));
  }
  w.numbers(d + "Euler", H5T_IEEE_F32LE, euler, {m.points.size(), 3});
  w.numbers(d + "Phase", H5T_STD_U8LE, phase);
  w.numbers(d + "X", H5T_IEEE_F32LE, x);
  w.numbers(d + "Y", H5T_IEEE_F32LE, y);
  w.numbers(d + "Band Contrast", H5T_IEEE_F32LE, bc);
}

// The file without its leading "#" lines.
std::string without_header(const std::string& s) {
  std::size_t at = 0;
  while (at < s.size() && s[at] == '#') at = s.find('\n', at) + 1;
  return s.substr(at);
}

// Every line without its field `k` (0-based, fields separated by one blank).
std::string without_field(const std::string& s, int k) {
  std::istringstream in(s);
  std::string out, line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string field, kept;
    for (int i = 0; fields >> field; ++i) {
      if (i == k) continue;
      kept += (kept.empty() ? "" : " ") + field;
    }
    out += kept + "\n";
  }
  return out;
}

std::string with_names_replaced(std::string s, const std::string& suffix) {
  for (std::size_t at; (at = s.find(suffix)) != std::string::npos;)
    s.replace(at, suffix.size(), ".MAP");
  return s;
}

// Two grain tables alike but for the mean angles (columns 7 to 9), which may
// differ by a thousandth of a degree.
void expect_grains_within_rounding(const std::string& got, const std::string& want) {
  std::istringstream a(got), b(want);
  std::string la, lb;
  int line = 0;
  while (true) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    ASSERT_EQ(more_a, more_b) << "line " << line;
    if (!more_a) break;
    ++line;
    std::vector<std::string> fa, fb;
    for (auto [text, fields] : {std::pair{&la, &fa}, std::pair{&lb, &fb}}) {
      std::istringstream f(*text);
      for (std::string field; std::getline(f, field, ',');) fields->push_back(field);
    }
    ASSERT_EQ(fa.size(), fb.size()) << "line " << line;
    for (std::size_t k = 0; k < fa.size(); ++k) {
      if (line > 1 && k >= 6 && k <= 8) {
        EXPECT_NEAR(std::atof(fa[k].c_str()), std::atof(fb[k].c_str()), 0.0015)
            << "line " << line << ": " << la;
      } else {
        EXPECT_EQ(fa[k], fb[k]) << "line " << line << ": " << la;
      }
    }
  }
}

TEST(RoundTrip, SameGrainsJunctionsAndFiguresFromEveryFormat) {
  const temp_dir dir;
  const tool_result gen =
      run_tool(dir.path(),
               {{},
                {"--out", "ang", "--rows", "40", "--cols", "50", "--grains", "25", "--units", "rad",
                 "--two-phases", "--first", "1", "--last", "2", "--segments", "5", "--quiet"}},
               TJMAP_GEN_BINARY);
  ASSERT_EQ(gen.exit_status, 0) << gen.err;
  const std::vector<std::pair<std::string, std::string>> formats = {{"ctf", ".ctf"},
                                                                    {"h5oina", ".h5oina"}};
  for (const auto& [folder, suffix] : formats) {
    fs::create_directories(dir / folder);
    fs::copy_file(dir / "ang" / "input.txt", dir / folder / "input.txt");
    for (const char* n : {"001", "002"}) {
      const ang_map m = read_ang(dir / "ang" / ("scan_" + std::string(n) + ".ang"));
      ASSERT_EQ(m.points.size(), 2000u);
      fs::copy_file(dir / "ang" / ("scan_" + std::string(n) + ".txt"),
                    dir / folder / ("scan_" + std::string(n) + ".txt"));
      const fs::path out = dir / folder / ("scan_" + std::string(n) + suffix);
      if (suffix == ".ctf") {
        std::printf("%s: %d of %zu angles within rounding\n", out.filename().c_str(),
                    write_ctf(m, out), 3 * m.points.size());
      } else {
        write_h5oina(m, out);
      }
    }
  }
  std::map<std::string, tool_result> junctions, figures;
  for (const std::string folder : {"ang", "ctf", "h5oina"}) {
    junctions[folder] =
        run_tool(dir / folder, {{}, {"--out", "j", "--threads", "2"}}, TJMAP_JUNCTIONS_BINARY);
    ASSERT_EQ(junctions[folder].exit_status, 0) << folder << ": " << junctions[folder].err;
    figures[folder] =
        run_tool(dir / folder, {{}, {"--format", "png,svg", "--title", "M"}}, TJMAP_FIGURE_BINARY);
    ASSERT_EQ(figures[folder].exit_status, 0) << folder << ": " << figures[folder].err;
  }
  for (const std::string folder : {"ctf", "h5oina"}) {
    SCOPED_TRACE(folder);
    const std::string suffix = "." + folder;
    EXPECT_EQ(with_names_replaced(junctions[folder].out, suffix),
              with_names_replaced(junctions["ang"].out, ".ang"));
    for (const char* n : {"001", "002"}) {
      const std::string grain_table = std::string("grains_") + n + ".csv";
      if (folder == "ctf") {
        expect_grains_within_rounding(testing::read_file(dir / folder / "j" / grain_table),
                                      testing::read_file(dir / "ang" / "j" / grain_table));
      } else {
        EXPECT_EQ(testing::read_file(dir / folder / "j" / grain_table),
                  testing::read_file(dir / "ang" / "j" / grain_table));
      }
      const std::string junction_table = std::string("junctions_") + n + ".csv";
      EXPECT_EQ(testing::read_file(dir / folder / "j" / junction_table),
                testing::read_file(dir / "ang" / "j" / junction_table));
      const std::string arms = std::string("grains_") + n + ".txt";
      EXPECT_EQ(testing::read_file(dir / folder / "j" / arms),
                testing::read_file(dir / "ang" / "j" / arms));
      // The grain maps: the source's header, then the same points with the
      // source's columns (the .ang's CI, which the other formats lack, left out).
      const std::string grains = std::string("grains_") + n + ".ang";
      const std::string got = without_header(testing::read_file(dir / folder / "j" / grains));
      EXPECT_EQ(got,
                without_field(without_header(testing::read_file(dir / "ang" / "j" / grains)), 6));
      EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 2000);
      for (const std::string fig : {".png", ".svg"}) {
        const std::string ours = "fig_scan_" + std::string(n) + fig;
        EXPECT_EQ(testing::read_file(dir / folder / ours), testing::read_file(dir / "ang" / ours))
            << ours;
      }
    }
    EXPECT_EQ(testing::read_file(dir / folder / "j" / "input.txt"),
              testing::read_file(dir / "ang" / "j" / "input.txt"));
    EXPECT_EQ(with_names_replaced(testing::read_file(dir / folder / "j" / "summary.csv"), suffix),
              with_names_replaced(testing::read_file(dir / "ang" / "j" / "summary.csv"), ".ang"));
  }
  // tjmap draws the grain maps of every format alike.
  for (const std::string folder : {"ang", "h5oina"}) {
    const tool_result page = run_tool(dir / folder / "j");
    EXPECT_EQ(page.exit_status, 0) << page.err;
  }
  EXPECT_EQ(testing::read_file(dir / "h5oina" / "j" / "map_grains_001.ps"),
            testing::read_file(dir / "ang" / "j" / "map_grains_001.ps"));
}

}  // namespace
}  // namespace tjmap::mapformat
