// tjmap_floor: bench/run's I/O floor, the least work any program that writes tjmap's pages
// from its inputs has to do. A job reads its input files to their end (1 MiB read() calls,
// bytes dropped), then creates its output file and writes its size in zero bytes with 1 MiB
// write() calls. Jobs run on up to --threads threads at once, one job per thread at a time,
// each thread taking the next job not yet taken.
//
//   tjmap_floor [--threads N] --job SIZE OUT [IN]... [--job SIZE OUT [IN]...]...
//
// N defaults to the CPUs the process may run on (its affinity). Prints nothing; exits with
// status 1 and a message on the first failure, 2 on a usage error.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t block = std::size_t{1} << 20;

struct job {
  unsigned long long size = 0;
  const char* out = nullptr;
  std::vector<const char*> inputs;
};

[[noreturn]] void fail(const char* path) {
  std::fprintf(stderr, "tjmap_floor: %s: %s\n", path, std::strerror(errno));
  std::exit(1);
}

[[noreturn]] void usage(const char* what) {
  std::fprintf(stderr, "tjmap_floor: %s\nusage: tjmap_floor [--threads N] --job SIZE OUT [IN]...\n",
               what);
  std::exit(2);
}

unsigned long long number(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) usage("not a number");
  return value;
}

void read_all(const char* path, char* buffer) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(path);
  for (;;) {
    const ssize_t got = ::read(fd, buffer, block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(path);
    }
  }
  ::close(fd);
}

void write_zeros(const char* path, unsigned long long size, const char* zeros) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail(path);
  while (size > 0) {
    const std::size_t n = size < block ? static_cast<std::size_t>(size) : block;
    const ssize_t done = ::write(fd, zeros, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      fail(path);
    }
    size -= static_cast<unsigned long long>(done);
  }
  if (::close(fd) != 0) fail(path);
}

int affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n < 1 ? 1 : n;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = affinity_cpus();
  std::vector<job> jobs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--threads") {
      if (i + 1 >= argc) usage("--threads needs a number");
      threads = static_cast<int>(number(argv[++i]));
      if (threads < 1) usage("--threads must be at least 1");
    } else if (arg == "--job") {
      if (i + 2 >= argc) usage("--job needs SIZE and OUT");
      job j;
      j.size = number(argv[++i]);
      j.out = argv[++i];
      while (i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--") {
        j.inputs.push_back(argv[++i]);
      }
      jobs.push_back(std::move(j));
    } else {
      usage("unknown argument");
    }
  }
  if (jobs.empty()) usage("no --job");
  const std::vector<char> zeros(block, 0);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::vector<char> buffer(block);
    for (std::size_t k; (k = next.fetch_add(1)) < jobs.size();) {
      for (const char* in : jobs[k].inputs) read_all(in, buffer.data());
      write_zeros(jobs[k].out, jobs[k].size, zeros.data());
    }
  };
  const std::size_t n = static_cast<std::size_t>(threads) < jobs.size()
                            ? static_cast<std::size_t>(threads)
                            : jobs.size();
  std::vector<std::thread> others;
  for (std::size_t t = 1; t < n; ++t) others.emplace_back(work);
  work();
  for (std::thread& t : others) t.join();
  return 0;
}
