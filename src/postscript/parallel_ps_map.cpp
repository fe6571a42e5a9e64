// The dots of a page formatted in blocks of rows on several threads and written
// in row order by one more (ps_map_writer with two formatting threads or more).
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "parallel/ordered_work.hpp"
#include "parallel/thread_pool.hpp"
#include "postscript/dot_lines.hpp"
#include "postscript/dot_pipeline.hpp"

namespace tjmap::detail {

namespace {

// The text of the blocks formatted or waiting to be written, at most (three
// blocks at least).
constexpr std::size_t blocks_in_flight_bytes = std::size_t{16} << 20;

struct dot_block {
  std::vector<char> text;
  std::size_t size = 0;
  std::optional<dot_coordinate_cache> coordinates;  // of the blocks made in this slot
};

class block_pipeline final : public dot_pipeline {
 public:
  block_pipeline(page_output& page, const page_layout& layout, const map_table& map,
                 const grain_table& grains, int threads, std::size_t block_bytes)
      : page_(page),
        layout_(layout),
        map_(map),
        grains_(grains),
        styles_(static_cast<grain_style*>(
            std::calloc(static_cast<std::size_t>(max_grains) + 1, sizeof(grain_style)))) {
    if (!styles_) throw std::bad_alloc();
    const std::size_t row_bytes =
        static_cast<std::size_t>(layout.n_cols > 0 ? layout.n_cols : 0) * dot_bytes;
    rows_per_block_ = row_bytes == 0 || block_bytes <= row_bytes
                          ? 1
                          : static_cast<std::int32_t>(block_bytes / row_bytes);
    const std::int32_t rows = layout.n_rows > 0 ? layout.n_rows : 0;
    blocks_ = (rows + rows_per_block_ - 1) / rows_per_block_;
    const int n = threads < 1 ? 1 : threads;
    // 1.5 blocks per formatting thread, within a budget for the blocks' text.
    const std::size_t block_text = static_cast<std::size_t>(rows_per_block_) * row_bytes;
    std::size_t window = static_cast<std::size_t>(n) + static_cast<std::size_t>(n) / 2 + 1;
    if (block_text > 0) {
      window = std::min(window, std::max<std::size_t>(3, blocks_in_flight_bytes / block_text));
    }
    work_ = std::make_unique<ordered_work<dot_block>>(
        n, window, [this](std::int64_t b, dot_block& out) { format(b, out); });
    writer_ = pooled_thread([this] { write_blocks(); });
  }
  ~block_pipeline() override {
    work_->stop();
    if (writer_.joinable()) writer_.join();
  }

  void rows_done(std::int32_t rows, std::int32_t n_grains) override {
    if (n_grains > styled_) {
      make_grain_styles(styles_.get(), grains_, styled_ + 1, n_grains);
      styled_ = n_grains;
    }
    work_->allow(rows >= layout_.n_rows ? blocks_ : rows / rows_per_block_);
  }

  void wait_idle() override { work_->wait_made(); }

  void finish_dots() override {
    rows_done(layout_.n_rows, grains_.n_grains());
    if (writer_.joinable()) writer_.join();
    work_->stop();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Block b: rows b * rows_per_block + 1 onwards.
  void format(std::int64_t b, dot_block& out) const {
    const std::int32_t first = static_cast<std::int32_t>(b) * rows_per_block_ + 1;
    const std::int32_t last = std::min(first + rows_per_block_ - 1, layout_.n_rows);
    const std::size_t most = static_cast<std::size_t>(last - first + 1) *
                             static_cast<std::size_t>(layout_.n_cols) * dot_bytes;
    if (out.text.size() < most) out.text.resize(most);
    if (!out.coordinates) out.coordinates.emplace(layout_.n_cols);
    char* p = out.text.data();
    for (std::int32_t j = first; j <= last; ++j) {
      p = put_row_dots(p, layout_, map_, styles_.get(), j, *out.coordinates);
    }
    out.size = static_cast<std::size_t>(p - out.text.data());
  }

  // The writing thread: the blocks in order, until the last or a stop.
  void write_blocks() {
    try {
      for (std::int32_t b = 0; b < blocks_; ++b) {
        dot_block* block = work_->next();
        if (block == nullptr) return;
        page_.write_through({block->text.data(), block->size});
        work_->release();
      }
    } catch (...) {
      failure_ = std::current_exception();
      work_->abandon();
    }
  }

  struct release_styles {
    void operator()(grain_style* s) const { std::free(s); }
  };

  page_output& page_;
  const page_layout& layout_;
  const map_table& map_;
  const grain_table& grains_;
  // By grain number; 1..styled_ are made. Zeroed by calloc, so that only the pages
  // of the grains a map holds become resident, whatever max_grains is; entries
  // never move while the formatting threads read them.
  std::unique_ptr<grain_style[], release_styles> styles_;
  std::int32_t styled_ = 0;
  std::int32_t rows_per_block_ = 1;
  std::int32_t blocks_ = 0;
  std::exception_ptr failure_;  // the page's first failure
  std::unique_ptr<ordered_work<dot_block>> work_;
  pooled_thread writer_;
};

}  // namespace

std::unique_ptr<dot_pipeline> make_block_pipeline(page_output& page, const page_layout& layout,
                                                  const map_table& map, const grain_table& grains,
                                                  int threads, std::size_t block_bytes) {
  return std::make_unique<block_pipeline>(page, layout, map, grains, threads, block_bytes);
}

}  // namespace tjmap::detail
