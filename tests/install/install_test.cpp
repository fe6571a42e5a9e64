// The installed project: its files are in their places, and the installed
// binary writes the same console and pages as the one in the build tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

const fs::path prefix = TJMAP_PREFIX;
const fs::path source = TJMAP_SOURCE_DIR;

// An absolute `dir` replaces the prefix, as path's operator/ drops the left side when the right
// one is absolute.
fs::path installed(const fs::path& dir, const std::string& name) {
  return prefix / dir / name;
}

// Every regular file under `root`, by its path relative to `root`.
std::map<std::string, std::string> files_under(const fs::path& root) {
  // Relative keys let two trees in different directories compare equal when their file names and
  // contents match. Directories get no entry, so an empty one goes unnoticed in such a comparison.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
    }
  }
  return files;
}

TEST(installed, shipped_files_are_installed_unchanged) {
  struct shipped {
    fs::path installed;
    fs::path source;
  };
  // Each row pairs an installed path with the source file it must equal byte for byte.
  const shipped cases[] = {
      {installed(TJMAP_INSTALL_MANDIR, "man1/tjmap.1"), source / "doc/tjmap.1"},
      {installed(TJMAP_INSTALL_MANDIR, "man1/tjmap-check.1"), source / "doc/tjmap-check.1"},
      {installed(TJMAP_INSTALL_MANDIR, "man1/tjmap-junctions.1"), source / "doc/tjmap-junctions.1"},
      {installed(TJMAP_INSTALL_INCLUDEDIR, "orient/orient.hpp"),
       source / "src/orient/include/orient/orient.hpp"},
      {installed(TJMAP_INSTALL_INCLUDEDIR, "orient/laue.hpp"),
       source / "src/orient/include/orient/laue.hpp"},
      {installed(TJMAP_INSTALL_DOCDIR, "CHANGELOG.md"), source / "CHANGELOG.md"},
      {installed(TJMAP_INSTALL_DOCDIR, "cluster.md"), source / "doc/cluster.md"},
      {installed(TJMAP_INSTALL_DOCDIR, "tjmap-array.sh"), source / "doc/tjmap-array.sh"},
      {installed(TJMAP_INSTALL_BINDIR, "split-series"), source / "scripts/split-series"},
  };
  for (const shipped& c : cases) {
    SCOPED_TRACE(c.installed.string());
    // Fatal, so a missing file ends the test here and is not passed on to read_file.
    ASSERT_TRUE(fs::is_regular_file(c.installed));
    EXPECT_EQ(read_file(c.installed), read_file(c.source));
  }
}

TEST(installed, programs_are_executable_and_library_and_package_are_present) {
  for (const fs::path& program :
       {installed(TJMAP_INSTALL_BINDIR, "tjmap"), installed(TJMAP_INSTALL_BINDIR, "tjmap-check"),
        installed(TJMAP_INSTALL_BINDIR, "tjmap-junctions"),
        installed(TJMAP_INSTALL_BINDIR, "split-series")}) {
    SCOPED_TRACE(program.string());
    ASSERT_TRUE(fs::is_regular_file(program));
    // access asks whether the user running the test may execute the file, and returns 0 if so.
    EXPECT_EQ(::access(program.c_str(), X_OK), 0);
  }
  const fs::path lib = prefix / TJMAP_INSTALL_LIBDIR;
  for (const char* name :
       {"liborient.a", "cmake/tjmap/tjmapConfig.cmake", "cmake/tjmap/tjmapConfigVersion.cmake",
        "cmake/tjmap/tjmapTargets.cmake"}) {
    EXPECT_TRUE(fs::is_regular_file(lib / name)) << (lib / name);
  }
  // Looks for the exact line that declares the library, so the exported name, its tjmap::
  // namespace and the static kind must all stay as they are for this to pass.
  const std::string targets = read_file(lib / "cmake/tjmap/tjmapTargets.cmake");
  EXPECT_NE(targets.find("add_library(tjmap::orient STATIC IMPORTED)"), std::string::npos);
}

TEST(Install, FigureProgramAndItsManualPageAreInstalled) {
  // The skip returns from the test, so nothing below runs in a build without the figure program.
  if (!TJMAP_HAVE_FIGURE) GTEST_SKIP() << "tjmap-figure is not built (no cairo)";
  const fs::path program = installed(TJMAP_INSTALL_BINDIR, "tjmap-figure");
  ASSERT_TRUE(fs::is_regular_file(program));
  EXPECT_EQ(::access(program.c_str(), X_OK), 0);
  const fs::path page = installed(TJMAP_INSTALL_MANDIR, "man1/tjmap-figure.1");
  ASSERT_TRUE(fs::is_regular_file(page));
  EXPECT_EQ(read_file(page), read_file(source / "doc/tjmap-figure.1"));
}

// A matched-mode run over one SQR 2 x 2 map in degrees with a header line and
// one group of six segments.
void write_small_series(const temp_dir& dir) {
  // The paths in here are relative, so the tool has to run with `dir` as its working directory.
  dir.write("input.txt",
            "'maps/scan'   ang_stem\n1\n'maps/scan'\n1\n1\n1\n1.0\n1.0\n2\n2\n2\n"
            "50\n60\n100.0\n100.0\n0\n");
  // One header line and four points, at (0,0), (1,0), (0,1) and (1,1), make the five lines that
  // the console test expects to be reported.
  dir.write("maps/scan_001.ang",
            "# one header line\n"
            "10.0 20.0 30.0 0.0 0.0\n"
            "10.0 20.0 30.0 1.0 0.0\n"
            "45.0 35.0 0.0 0.0 1.0\n"
            "90.0 10.0 5.0 1.0 1.0\n");
  std::string segments;
  // Six rows make one whole matched-mode group. The seventh and tenth columns change with the row,
  // so row 3 reads "1 2 3 4 5 6 0.3 0.1 0.9 0.3".
  for (int i = 1; i <= 6; ++i) {
    segments += "1 2 3 4 5 6 0." + std::to_string(i) + " 0.1 0.9 0." + std::to_string(i) + "\n";
  }
  dir.write("maps/scan_001.txt", segments);
}

// Runs the build tree's binary in one directory and the installed one in the
// other; both must show the same and leave the same files. Returns the console.
std::string expect_same_run(const fs::path& build_tree_dir, const fs::path& installed_dir) {
  // The two directories must be separate and start with equal contents, because the runs write
  // their pages there and the trees are compared afterwards.
  const tool_result built = run_tool(build_tree_dir);
  const tool_result inst = run_tool(installed_dir, {}, installed(TJMAP_INSTALL_BINDIR, "tjmap"));
  // Only the build tree's status is held against 0; the installed one must equal it. These checks
  // are not fatal, so one run reports all the differences and the console is still returned.
  EXPECT_EQ(built.exit_status, 0) << built.err;
  EXPECT_EQ(inst.exit_status, built.exit_status);
  EXPECT_EQ(inst.out, built.out);
  EXPECT_EQ(inst.err, built.err);
  EXPECT_EQ(files_under(installed_dir), files_under(build_tree_dir));
  return inst.out;
}

TEST(installed, binary_writes_the_build_tree_binarys_console_and_page) {
  const temp_dir built;
  const temp_dir inst;
  write_small_series(built);
  write_small_series(inst);
  const std::string console = expect_same_run(built.path(), inst.path());
  ASSERT_TRUE(inst.exists("maps/map_scan_001.ps"));
  // Two binaries that were wrong in the same way would still agree, so the page's first five bytes
  // and the whole console are also checked against fixed text.
  EXPECT_EQ(inst.read("maps/map_scan_001.ps").substr(0, 5), "%!PS\n");
  EXPECT_EQ(console, banner() +
                         "File maps/scan_001.ang has          5 lines.\n"
                         "File maps/scan_001.txt has          6 lines.\n" +
                         finding + complete);
}

TEST(installed, binary_runs_the_example_series_like_the_build_tree) {
  // Every folder of examples/ that holds an input.txt is one example run.
  std::vector<fs::path> runs;
  const fs::path examples = source / "examples";
  if (fs::is_directory(examples)) {
    // The search goes to any depth, and the folder holding input.txt becomes the run's directory.
    for (const auto& entry : fs::recursive_directory_iterator(examples)) {
      if (entry.path().filename() == "input.txt") runs.push_back(entry.path().parent_path());
    }
  }
  // Without examples the test reports a skip; the loop below would otherwise pass having checked
  // nothing.
  if (runs.empty()) GTEST_SKIP() << "no example series in " << examples;
  for (const fs::path& example : runs) {
    SCOPED_TRACE(example.string());
    const temp_dir built;
    const temp_dir inst;
    for (const temp_dir* dir : {&built, &inst}) {
      // Copying twice leaves the source tree untouched and gives both binaries the same start.
      fs::copy(example, dir->path(), fs::copy_options::recursive);
      // Pages left over from an earlier demo run are not part of the example.
      for (const auto& [name, content] : files_under(dir->path())) {
        const fs::path path = dir->path() / name;
        // A page left in both copies would compare equal even if neither run wrote it. files_under
        // has finished its walk by now, so removing files does not disturb a directory iteration.
        if (path.extension() == ".ps") fs::remove(path);
      }
    }
    const std::string console = expect_same_run(built.path(), inst.path());
    // Agreement alone would accept two runs that stopped early in the same way; the closing text
    // shows that this one reached its end.
    EXPECT_TRUE(console.ends_with(complete)) << console;
  }
}

TEST(installed, check_and_split_series_work_from_the_prefix) {
  const temp_dir dir;
  write_small_series(dir);
  const tool_result checked =
      run_tool(dir.path(), {}, installed(TJMAP_INSTALL_BINDIR, "tjmap-check").string());
  const tool_result built = run_tool(dir.path(), {}, TJMAP_CHECK_BINARY);
  // Both checks ran in the same directory, one after the other, so equal results also need the
  // first to leave nothing behind that changes the second's output.
  EXPECT_EQ(checked.exit_status, built.exit_status);
  EXPECT_EQ(checked.out, built.out);
  EXPECT_TRUE(
      checked.out.ends_with("tjmap would go through every file number and write 1 page; "
                            "the page fits A4 and Letter\n"))
      << checked.out;
  // split-series finds tjmap-check beside itself.
  const tool_result split = run_tool(
      dir.path(), {{"env", "-u", "TJMAP_CHECK"}, {"input.txt", "2", (dir / "ranges").string()}},
      installed(TJMAP_INSTALL_BINDIR, "split-series").string());
  // The command unsets TJMAP_CHECK, so a value from the caller's environment cannot stand in for
  // the program beside the script. The series has one file number, so a single range, 1 to 1,
  // comes out although 2 is passed.
  EXPECT_EQ(split.exit_status, 0) << split.err;
  EXPECT_EQ(split.out, "range-01: file numbers 1 to 1\n--array=1-1\n");
  // The range gets its own folder with an input.txt inside, under the output directory given as
  // the last argument.
  EXPECT_TRUE(dir.exists("ranges/range-01/input.txt"));
}

}  // namespace
}  // namespace tjmap::testing
