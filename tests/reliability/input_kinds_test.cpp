// Inputs that are not regular files, end to end: a map or segment file that is a
// FIFO is read once, and tjmap, tjmap-check and tjmap-figure give for it what
// they give for the regular file with its bytes (console, status and files byte
// for byte). A FIFO's writer here writes its bytes once: a program that opened
// the file a second time would wait for a writer that never comes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

// Writes `bytes` into the FIFO `path` once, as soon as a reader opens it.
class fifo_writer {
 public:
  fifo_writer(const fs::path& path, std::string bytes) : path_(path), bytes_(std::move(bytes)) {
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    thread_ = std::thread([this] { feed(); });
  }
  ~fifo_writer() {
    stop_ = true;
    thread_.join();
  }
  fifo_writer(const fifo_writer&) = delete;
  fifo_writer& operator=(const fifo_writer&) = delete;

  bool written() const { return written_; }

 private:
  void feed() {
    int fd = -1;
    while (fd < 0 && !stop_) {
      fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    for (std::size_t done = 0; done < bytes_.size();) {
      const ssize_t put = ::write(fd, bytes_.data() + done, bytes_.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    ::close(fd);
    written_ = true;
  }

  fs::path path_;
  std::string bytes_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> written_{false};
  std::thread thread_;
};

struct program {
  const char* name;
  std::string binary;
  std::vector<std::string> args;
  const char* output_prefix;  // files it writes
};

std::vector<program> programs() {
  std::vector<program> list = {{"tjmap", TJMAP_BINARY, {}, "map_"},
                               {"tjmap-check", TJMAP_CHECK_BINARY, {}, "-"}};
#ifdef TJMAP_FIGURE_BINARY
  list.push_back({"tjmap-figure", TJMAP_FIGURE_BINARY, {"--format", "png,svg"}, "fig_"});
#endif
  return list;
}

struct outcome {
  tool_result run;
  std::map<std::string, std::string> files;  // written by the program: name, content
};

outcome run_in(const fs::path& dir, const program& p) {
  outcome o;
  run_options options;
  // A program that waits on a FIFO for good is ended, and the test fails.
  options.prefix = {"timeout", "60"};
  options.args = p.args;
  o.run = run_tool(dir, options, p.binary);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(p.output_prefix, 0) == 0) {
      o.files[name] = read_file(entry.path());
      fs::remove(entry.path());
    }
  }
  return o;
}

const char* const fifo_sets[][2] = {
    {"scan_002.ang", nullptr},
    {"scan_002.txt", nullptr},
    {"scan_002.ang", "scan_002.txt"},
};

TEST(non_regular_inputs, a_fifo_gives_what_the_regular_file_gives) {
  const fs::path examples = fs::path(TJMAP_SOURCE_DIR) / "examples" / "matched";
  for (const program& p : programs()) {
    for (const auto& set : fifo_sets) {
      SCOPED_TRACE(std::string(p.name) + ", FIFO " + set[0] +
                   (set[1] ? std::string(" and ") + set[1] : ""));
      temp_dir dir;
      for (const auto& entry : fs::directory_iterator(examples)) {
        const std::string name = entry.path().filename().string();
        if (name == "input.txt" || name.rfind("scan_", 0) == 0) {
          fs::copy_file(entry.path(), dir / name);
        }
      }
      const outcome regular = run_in(dir.path(), p);
      ASSERT_EQ(regular.run.exit_status, 0) << regular.run.err;
      std::vector<std::unique_ptr<fifo_writer>> writers;
      for (const char* name : set) {
        if (name == nullptr) continue;
        const std::string bytes = dir.read(name);
        fs::remove(dir / name);
        writers.push_back(std::make_unique<fifo_writer>(dir / name, bytes));
      }
      const outcome fifo = run_in(dir.path(), p);
      EXPECT_EQ(fifo.run.exit_status, regular.run.exit_status) << fifo.run.err;
      EXPECT_EQ(fifo.run.out, regular.run.out);
      EXPECT_EQ(fifo.run.err, regular.run.err);
      EXPECT_EQ(fifo.files.size(), regular.files.size());
      for (const auto& [name, content] : regular.files) {
        const auto found = fifo.files.find(name);
        ASSERT_NE(found, fifo.files.end()) << name;
        // SVG and PNG carry no date: byte for byte.
        EXPECT_TRUE(found->second == content) << name << " differs";
      }
      for (const auto& writer : writers) EXPECT_TRUE(writer->written());
    }
  }
}

}  // namespace
}  // namespace tjmap::testing
