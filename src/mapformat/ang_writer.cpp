/*
 * Turns a map from a map_reader into .ang text: header lines first, then one line per point. The
 * header lines are built in one place and used twice, once written to the file and once fed to the
 * .ang header reader, so both uses describe the same phases, grid and columns. Points are pulled
 * in blocks and gathered in a text buffer that goes to a temporary file, which gets its final name
 * only after it is closed without error.
 */
#include "mapformat/ang_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include "textin/io_error.hpp"

namespace tjmap::mapformat {

namespace {

void append_float(std::string& out, float v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

std::string float_text(float v) {
  std::string s;
  append_float(s, v);
  return s;
}

// Header text keeps to one line.
std::string one_line(std::string s) {
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

}  // namespace

std::vector<std::string> ang_header_lines(const map_header& header, const std::string& source) {
  std::vector<std::string> lines;
  lines.emplace_back("# Converted from the " + header.format + " map " + one_line(source));
  lines.emplace_back("# Frames: " + header.frames);
  lines.emplace_back("# IQ from: " + (header.has_iq ? header.iq_source : std::string("none (0)")));
  lines.emplace_back("#");
  for (const map_phase& phase : header.phases) {
    lines.emplace_back("# Phase " + std::to_string(phase.number));
    lines.emplace_back("# MaterialName  " + one_line(phase.name));
    lines.emplace_back("# Formula       " + one_line(phase.formula));
    lines.emplace_back("# Symmetry      " + std::to_string(phase.symmetry_code));
    std::string lattice = "# LatticeConstants";
    for (const float v : phase.lattice) lattice += " " + float_text(v);
    lines.emplace_back(lattice);
    lines.emplace_back("#");
  }
  lines.emplace_back("# GRID: SqrGrid");
  lines.emplace_back("# XSTEP: " + float_text(header.x_step));
  lines.emplace_back("# YSTEP: " + float_text(header.y_step));
  lines.emplace_back("# NCOLS_ODD: " + std::to_string(header.n_cols));
  lines.emplace_back("# NCOLS_EVEN: " + std::to_string(header.n_cols));
  lines.emplace_back("# NROWS: " + std::to_string(header.n_rows));
  // The count and the column names must agree with the point lines of write_ang_map, which leaves
  // out the CI value under the same has_ci condition.
  lines.emplace_back(header.has_ci ? "# COLUMN_COUNT: 8" : "# COLUMN_COUNT: 7");
  lines.emplace_back(header.has_ci ? "# COLUMN_HEADERS: phi1, PHI, phi2, x, y, IQ, CI, Phase index"
                                   : "# COLUMN_HEADERS: phi1, PHI, phi2, x, y, IQ, Phase index");
  lines.emplace_back("#");
  return lines;
}

ang_header as_ang_header(const map_header& header, const std::string& source) {
  ang_header out;
  for (const std::string& line : ang_header_lines(header, source)) {
    read_ang_header_line(line, out);
    ++out.header_lines;
  }
  // The zeros are a sample point line with as many values as COLUMN_COUNT: eight with CI, seven
  // without.
  finish_ang_header(header.has_ci ? "0 0 0 0 0 0 0 0" : "0 0 0 0 0 0 0", out);
  return out;
}

void write_ang_map(map_reader& in, const std::string& source, const std::string& out_path) {
  const std::string temp = out_path + ".part";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) throw io_error_from_errno(temp, "cannot create the .ang map", errno);
  // For failures while `out` is still open; once fclose has been called, the code below removes
  // the file itself, as a stream must not be closed twice.
  const auto discard = [&] {
    std::fclose(out);
    std::remove(temp.c_str());
  };
  try {
    std::string text;
    for (const std::string& line : ang_header_lines(in.header(), source)) text += line + "\n";
    const bool ci = in.header().has_ci;
    map_block block;
    constexpr std::size_t block_points = 1 << 16;
    while (true) {
      const std::size_t n = in.read(block, block_points);
      for (std::size_t i = 0; i < n; ++i) {
        for (const float v :
             {block.phi1[i], block.PHI[i], block.phi2[i], block.x[i], block.y[i], block.iq[i]}) {
          append_float(text, v);
          text += ' ';
        }
        if (ci) {
          append_float(text, block.ci[i]);
          text += ' ';
        }
        text += std::to_string(block.phase[i]);
        text += '\n';
      }
      // The header and the points share this buffer, which is written from 1 MiB on. The empty
      // block at the end of the map forces out what is left, even for a small map.
      if (text.size() >= (std::size_t{1} << 20) || n == 0) {
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
          throw io_error_from_errno(temp, "cannot write the .ang map", errno);
        }
        text.clear();
      }
      if (n == 0) break;
    }
    if (std::fflush(out) != 0) throw io_error_from_errno(temp, "cannot write the .ang map", errno);
  } catch (...) {
    discard();
    throw;
  }
  // Closing can still fail to write, so it is checked before the rename.
  if (std::fclose(out) != 0) {
    std::remove(temp.c_str());
    throw io_error_from_errno(temp, "cannot write the .ang map", errno);
  }
  if (std::rename(temp.c_str(), out_path.c_str()) != 0) {
    // Keeps the error of the rename, since remove may change errno.
    const int err = errno;
    std::remove(temp.c_str());
    throw io_error_from_errno(out_path, "cannot put the .ang map in place", err);
  }
}

}  // namespace tjmap::mapformat
