/*
 * Turns the text files of a generated series into the structs of truth.hpp. Seeds and truth files
 * go through data_lines, which skips blank and comment lines, so their readers see a plain
 * sequence of records led by counts; the order of reads in each function is the file format. Raw
 * maps are read line by line instead, because their header lines are kept and their layout is
 * checked more strictly. Files that cannot be opened and malformed records throw
 * std::runtime_error with the path in the message.
 */
#include "truth.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tjmap::testing {

namespace {

// Hands out one record at a time as its own stream, so a short record fails by itself and cannot
// take values from the following line.
class data_lines {
 public:
  explicit data_lines(const std::filesystem::path& path) : in_(path), path_(path.string()) {
    if (!in_) throw std::runtime_error("cannot open " + path_);
  }
  // The next line that is neither blank nor a "#" line.
  std::istringstream next() {
    std::string line;
    while (std::getline(in_, line)) {
      if (line.empty() || line[0] == '#') continue;
      return std::istringstream(line);
    }
    // Running out of lines throws, so a count larger than the records that follow cannot yield
    // default values.
    throw std::runtime_error(path_ + ": ends early");
  }
  // The count after a keyword line such as "junctions 12".
  long long count(const std::string& keyword) {
    std::istringstream s = next();
    std::string word;
    // If the line ends after the word, n keeps its -1 and the missing count is refused together
    // with a wrong keyword.
    long long n = -1;
    s >> word >> n;
    if (word != keyword || n < 0) throw std::runtime_error(path_ + ": no " + keyword + " line");
    return n;
  }

 private:
  std::ifstream in_;
  std::string path_;
};

}  // namespace

tool_result run_program(const std::filesystem::path& dir, const std::string& program,
                        std::vector<std::string> args) {
  run_options options;
  options.args = std::move(args);
  return run_tool(dir, options, program);
}

std::vector<seed_record> read_seeds(const std::filesystem::path& path) {
  data_lines in(path);
  const long long n = in.count("seeds");
  std::vector<seed_record> seeds(static_cast<std::size_t>(n));
  for (long long i = 0; i < n; ++i) {
    std::istringstream s = in.next();
    long long id = 0;
    seed_record& r = seeds[static_cast<std::size_t>(i)];
    s >> id >> r.x >> r.y >> r.z >> r.phase >> r.euler[0] >> r.euler[1] >> r.euler[2];
    // The numbers must run 1, 2, 3 and so on, because callers find cell c at seeds[c - 1].
    if (!s || id != i + 1) throw std::runtime_error(path.string() + ": bad seed line");
  }
  return seeds;
}

truth_section read_truth(const std::filesystem::path& path) {
  data_lines in(path);
  truth_section t;
  std::string word, grid;
  in.next() >> word >> t.index;
  in.next() >> word >> t.z;
  in.next() >> word >> t.drift_x >> t.drift_y;
  in.next() >> word >> grid >> t.rows >> t.cols_odd >> t.cols_even >> t.x_step >> t.y_step;
  t.hex = grid == "hex";
  const long long cells = in.count("cells");
  for (long long i = 0; i < cells; ++i) {
    std::istringstream s = in.next();
    int id = 0;
    truth_cell c;
    s >> id >> c.points >> c.phase >> c.euler[0] >> c.euler[1] >> c.euler[2];
    if (!s) throw std::runtime_error(path.string() + ": bad cell line");
    t.cells[id] = c;
  }
  const long long junctions = in.count("junctions");
  for (long long i = 0; i < junctions; ++i) {
    std::istringstream s = in.next();
    truth_junction j;
    s >> j.id >> j.x >> j.y;
    for (int& c : j.cells) s >> c;
    // The five triples stand one after another in this order, each with its three values together.
    for (auto* a : {&j.direction, &j.dihedral, &j.line, &j.true_dihedral, &j.arm_length}) {
      for (double& v : *a) s >> v;
    }
    s >> j.edge_distance >> j.next_id >> j.shift_x >> j.shift_y;
    if (!s) throw std::runtime_error(path.string() + ": bad junction line");
    t.junctions.push_back(j);
  }
  const long long points = in.count("points");
  t.points.reserve(static_cast<std::size_t>(points));
  for (long long i = 0; i < points; ++i) {
    int c = 0;
    in.next() >> c;
    // The sign is kept: a negative value is a cell whose point was not indexed.
    t.points.push_back(c);
  }
  return t;
}

std::vector<map_point> read_map(const std::filesystem::path& path,
                                std::vector<std::string>* header) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::vector<map_point> points;
  std::string line;
  while (std::getline(in, line)) {
    // A '#' anywhere makes a header line, allowed only before the first data line.
    if (line.find('#') != std::string::npos) {
      if (!points.empty()) throw std::runtime_error(path.string() + ": '#' after the header");
      if (header != nullptr) header->push_back(line);
      continue;
    }
    std::istringstream s(line);
    map_point p{};
    for (double& v : p) s >> v;
    if (!s) throw std::runtime_error(path.string() + ": bad data line: " + line);
    std::string rest;
    // Reading ten numbers succeeds on a longer line too, so an eleventh value has to be looked
    // for.
    if (s >> rest) throw std::runtime_error(path.string() + ": more than ten values: " + line);
    points.push_back(p);
  }
  return points;
}

}  // namespace tjmap::testing
