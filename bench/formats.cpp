// bench/run-formats' converter: an .ang map (square grid, the usual columns, angles
// in degrees or radians) written as a channel text file and as an .h5oina file
// of the same points, for timing the programs' readers of those formats against
// the .ang reader.
//
//   tjmap_formats ANG --degrees|--radians [--ctf OUT.ctf] [--h5oina OUT.h5oina]
//
// The .ctf holds each angle's text as the .ang writes it when the .ang is in
// degrees (else the degrees to 4 decimals, as acquisition software writes
// them), phase 0 for a point of negative CI; the .h5oina the angles in radians
// as float32, phase 0 for such points, Band Contrast from IQ.
#include <hdf5.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Holds one phase of the .ang header. The initial values stand wherever the header gives none: a
// phase without a Symmetry line keeps 11, the same number laue_of_code returns for code 43.
struct phase {
  std::string name;
  int laue = 11;
  // Three lengths, then three angles in degrees. The .ctf prints all six as they are; the .h5oina
  // wants its angles in radians and converts them when writing.
  double lattice[6] = {1, 1, 1, 90, 90, 90};
};

// Turns the .ang Symmetry code into the Laue group number both output formats store. Codes 2, 20
// and 21 share group 2; 43 and unlisted codes fall through to 11.
int laue_of_code(int code) {
  switch (code) {
    case 1:
      return 1;
    case 2:
    case 20:
    case 21:
      return 2;
    case 22:
      return 3;
    case 4:
      return 4;
    case 42:
      return 5;
    case 3:
      return 6;
    case 32:
      return 7;
    case 6:
      return 8;
    case 62:
      return 9;
    case 23:
      return 10;
    default:
      return 11;
  }
}

[[noreturn]] void die(const std::string& what) {
  std::cerr << "tjmap_formats: " << what << "\n";
  std::exit(1);
}

// Creates one dataset and fills it in a single call. The parameter type is the layout in the file
// and mem the layout at data; HDF5 converts between them, so mem has to match the C++ element
// type. The product of dims must equal the number of elements at data.
void write_numbers(hid_t file, const std::string& path, hid_t type, const void* data, hid_t mem,
                   std::vector<hsize_t> dims) {
  const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
  // Paths such as 1/EBSD/Header/X Cells name groups that nothing else here creates. Without this
  // property H5Dcreate2 would fail on the first missing group.
  H5Pset_create_intermediate_group(lcpl, 1);
  const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
  const hid_t set = H5Dcreate2(file, path.c_str(), type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT);
  if (set < 0 || H5Dwrite(set, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) < 0) {
    die("cannot write " + path);
  }
  H5Dclose(set);
  H5Sclose(space);
  H5Pclose(lcpl);
}

// Stores a string as a dataset of one variable-length element, creating missing groups on the way
// as write_numbers does.
void write_text(hid_t file, const std::string& path, const std::string& value) {
  const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
  H5Pset_create_intermediate_group(lcpl, 1);
  const hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, H5T_VARIABLE);
  const hsize_t one = 1;
  const hid_t space = H5Screate_simple(1, &one, nullptr);
  const hid_t set = H5Dcreate2(file, path.c_str(), type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT);
  // For a variable-length string the write buffer is an array of char pointers, so H5Dwrite gets
  // the address of p and not the characters themselves.
  const char* p = value.c_str();
  H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &p);
  H5Dclose(set);
  H5Sclose(space);
  H5Tclose(type);
  H5Pclose(lcpl);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) die("usage: tjmap_formats ANG --degrees|--radians [--ctf OUT] [--h5oina OUT]");
  const std::string ang = argv[1];
  const bool degrees = std::string(argv[2]) == "--degrees";
  std::string ctf, h5oina;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--ctf")
      ctf = argv[i + 1];
    else if (a == "--h5oina")
      h5oina = argv[i + 1];
    else
      die("unknown option " + a);
  }
  std::ifstream in(ang);
  if (!in) die("cannot open " + ang);
  std::vector<phase> phases;
  int cols = 0, rows = 0;
  double x_step = 1, y_step = 1;
  std::string line;
  std::vector<std::string> angle_text;
  std::vector<float> euler, x, y, iq;
  std::vector<unsigned char> phase_of;
  while (std::getline(in, line)) {
    // Header lines fill the most recent phase, so a Phase line has to come before its
    // MaterialName, Symmetry and LatticeConstants lines; without one they are skipped. Words are
    // split at blanks, which is why the grid keys are compared with their colon included.
    if (!line.empty() && line[0] == '#') {
      std::istringstream h(line.substr(1));
      std::string key;
      h >> key;
      if (key == "Phase")
        phases.emplace_back();
      else if (key == "MaterialName" && !phases.empty())
        h >> phases.back().name;
      else if (key == "Symmetry" && !phases.empty()) {
        int code = 43;
        h >> code;
        phases.back().laue = laue_of_code(code);
      } else if (key == "LatticeConstants" && !phases.empty()) {
        for (double& v : phases.back().lattice) h >> v;
      } else if (key == "NCOLS_EVEN:")
        h >> cols;
      else if (key == "NROWS:")
        h >> rows;
      else if (key == "XSTEP:")
        h >> x_step;
      else if (key == "YSTEP:")
        h >> y_step;
      continue;
    }
    std::istringstream d(line);
    // The first eight columns are phi1, PHI, phi2, x, y, IQ, CI and phase. A line with fewer than
    // five words, a blank one for instance, is not a point and is skipped.
    std::string w[8];
    for (std::string& s : w) d >> s;
    if (w[4].empty()) continue;
    const double ci = std::atof(w[6].c_str());
    // Phase 0 is kept for points of negative CI. With CI 0.5 a phase column of 0 becomes 1, and 2
    // stays 2.
    const int p = ci < 0 ? 0 : std::max(1, std::atoi(w[7].c_str()));
    // Appends three entries per point, so angle k of point i sits at index 3 * i + k in euler and,
    // when a .ctf is wanted, in angle_text. Both writers below depend on that layout.
    for (int k = 0; k < 3; ++k) {
      const double v = std::atof(w[k].c_str());
      const double rad = degrees ? v * 3.14159265358979323846 / 180 : v;
      euler.push_back(p == 0 ? 0.0f : static_cast<float>(rad));
      if (!ctf.empty()) {
        if (p == 0) {
          angle_text.emplace_back("0");
        } else if (degrees) {
          angle_text.push_back(w[k]);
        } else {
          char b[32];
          // An angle of 1.57080 radians, for example, comes out as 90.0002.
          std::snprintf(b, sizeof b, "%.4f", rad * 180 / 3.14159265358979323846);
          angle_text.emplace_back(b);
        }
      }
    }
    x.push_back(static_cast<float>(std::atof(w[3].c_str())));
    y.push_back(static_cast<float>(std::atof(w[4].c_str())));
    iq.push_back(static_cast<float>(std::atof(w[5].c_str())));
    phase_of.push_back(static_cast<unsigned char>(p));
  }
  const std::size_t n = phase_of.size();
  // The writers below trust this count: the .h5oina arrays get n elements while its header states
  // cols and rows. A hexagonal map stops here, since its longer rows add points: 3 rows of 4 make
  // 12, but the file holds 5 + 4 + 5 = 14.
  if (n != static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows)) {
    die(ang + ": not a square grid of NCOLS_EVEN x NROWS points");
  }
  if (!ctf.empty()) {
    std::FILE* out = std::fopen(ctf.c_str(), "wb");
    if (out == nullptr) die("cannot create " + ctf);
    // The file is opened in binary mode and the line ends are spelled out as CR LF. The count
    // after Phases has to equal the number of phase lines the loop below writes.
    std::fprintf(out,
                 "Channel Text File\r\nPrj\t%s\r\nAuthor\tbench\r\nJobMode\tGrid\r\nXCells\t%d\r\n"
                 "YCells\t%d\r\nXStep\t%g\r\nYStep\t%g\r\nAcqE1\t0\r\nAcqE2\t0\r\nAcqE3\t0\r\n"
                 "Euler angles refer to Sample Coordinate system (CS0)!\tMag\t100\tCoverage\t100"
                 "\tDevice\t0\tKV\t20\tTiltAngle\t70\tTiltAxis\t0\r\nPhases\t%zu\r\n",
                 ang.c_str(), cols, rows, x_step, y_step, phases.size());
    for (const phase& p : phases) {
      std::fprintf(out, "%.3f;%.3f;%.3f\t%.3f;%.3f;%.3f\t%s\t%d\t0\r\n", p.lattice[0], p.lattice[1],
                   p.lattice[2], p.lattice[3], p.lattice[4], p.lattice[5], p.name.c_str(), p.laue);
    }
    std::fputs("Phase\tX\tY\tBands\tError\tEuler1\tEuler2\tEuler3\tMAD\tBC\tBS\r\n", out);
    for (std::size_t i = 0; i < n; ++i) {
      // Points of phase 0 get 0 bands and error 3, the others 8 bands and error 0. MAD and BS are
      // constants; BC is the IQ rounded to a whole number.
      std::fprintf(out, "%d\t%.4f\t%.4f\t%d\t%d\t%s\t%s\t%s\t0.5\t%.0f\t100\r\n", phase_of[i],
                   static_cast<double>(x[i]), static_cast<double>(y[i]), phase_of[i] ? 8 : 0,
                   phase_of[i] ? 0 : 3, angle_text[3 * i].c_str(), angle_text[3 * i + 1].c_str(),
                   angle_text[3 * i + 2].c_str(), static_cast<double>(iq[i]));
    }
    // Buffered text may reach the disk only at this point, so a full disk can first show up as a
    // failing fclose.
    if (std::fclose(out) != 0) die("cannot write " + ctf);
  }
  if (!h5oina.empty()) {
    const hid_t file = H5Fcreate(h5oina.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (file < 0) die("cannot create " + h5oina);
    const std::string h = "1/EBSD/Header/";
    const std::string d = "1/EBSD/Data/";
    const float steps[2] = {static_cast<float>(x_step), static_cast<float>(y_step)};
    write_numbers(file, h + "X Cells", H5T_STD_I32LE, &cols, H5T_NATIVE_INT, {1});
    write_numbers(file, h + "Y Cells", H5T_STD_I32LE, &rows, H5T_NATIVE_INT, {1});
    write_numbers(file, h + "X Step", H5T_IEEE_F32LE, &steps[0], H5T_NATIVE_FLOAT, {1});
    write_numbers(file, h + "Y Step", H5T_IEEE_F32LE, &steps[1], H5T_NATIVE_FLOAT, {1});
    // Groups are numbered from 1 to agree with the values in the Phase dataset, where 0 means a
    // point without a phase.
    for (std::size_t k = 0; k < phases.size(); ++k) {
      const std::string p = h + "Phases/" + std::to_string(k + 1) + "/";
      const phase& ph = phases[k];
      // Copied to float because the data is handed over as H5T_NATIVE_FLOAT, while lattice holds
      // doubles.
      const float lengths[3] = {static_cast<float>(ph.lattice[0]),
                                static_cast<float>(ph.lattice[1]),
                                static_cast<float>(ph.lattice[2])};
      float angles[3];
      for (int i = 0; i < 3; ++i) angles[i] = static_cast<float>(ph.lattice[3 + i] * M_PI / 180);
      write_text(file, p + "Phase Name", ph.name);
      write_numbers(file, p + "Lattice Dimensions", H5T_IEEE_F32LE, lengths, H5T_NATIVE_FLOAT, {3});
      write_numbers(file, p + "Lattice Angles", H5T_IEEE_F32LE, angles, H5T_NATIVE_FLOAT, {3});
      write_numbers(file, p + "Laue Group", H5T_STD_I32LE, &ph.laue, H5T_NATIVE_INT, {1});
    }
    // The n x 3 dataset is stored row by row, which is the order in which the reading loop
    // appended the angles.
    write_numbers(file, d + "Euler", H5T_IEEE_F32LE, euler.data(), H5T_NATIVE_FLOAT, {n, 3});
    write_numbers(file, d + "Phase", H5T_STD_U8LE, phase_of.data(), H5T_NATIVE_UCHAR, {n});
    write_numbers(file, d + "X", H5T_IEEE_F32LE, x.data(), H5T_NATIVE_FLOAT, {n});
    write_numbers(file, d + "Y", H5T_IEEE_F32LE, y.data(), H5T_NATIVE_FLOAT, {n});
    write_numbers(file, d + "Band Contrast", H5T_IEEE_F32LE, iq.data(), H5T_NATIVE_FLOAT, {n});
    H5Fclose(file);
  }
  return 0;
}
