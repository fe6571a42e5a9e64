/*
 * Writes a map's PostScript page while the map is still being read, with the dots split into
 * blocks of rows. As rows are reported, the styles of new grains are made first, then complete
 * blocks are let through for formatting; one writing thread passes the filled buffers to the page
 * in block order. finish() lets the remaining blocks through and joins that thread before it
 * appends the overlay and commits. Layout, map and grains are held by reference, so they must
 * outlive the writer.
 */
#include "postscript/parallel_ps_map.hpp"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "parallel/ordered_work.hpp"
#include "postscript/dot_lines.hpp"
#include "postscript/ps_map.hpp"
#include "textout/page_output.hpp"

namespace tjmap {

namespace {

// `size` counts the bytes in use and can be below text.size(), since skipped cells leave no dots.
struct dot_block {
  std::vector<char> text;
  std::size_t size = 0;
};

}  // namespace

struct parallel_ps_map_writer::pipeline {
  pipeline(const page_layout& run, const map_table& cells, const grain_table& table,
           std::size_t block_bytes)
      : layout(run),
        map(cells),
        grains(table),
        styles(static_cast<grain_style*>(
            std::calloc(static_cast<std::size_t>(max_grains) + 1, sizeof(grain_style)))) {
    if (!styles) throw std::bad_alloc();
    const std::size_t row_bytes =
        static_cast<std::size_t>(layout.n_cols > 0 ? layout.n_cols : 0) * dot_bytes;
    // With 500 columns a row takes up to 500 * 115 = 57500 bytes, so a block of 1048576 bytes
    // holds 18 rows. A row wider than a block still gets a block of its own, and an empty row must
    // not reach the division.
    rows_per_block = row_bytes == 0 || block_bytes <= row_bytes
                         ? 1
                         : static_cast<std::int32_t>(block_bytes / row_bytes);
    const std::int32_t rows = layout.n_rows > 0 ? layout.n_rows : 0;
    // Rounded up for a short last block: 100 rows at 18 a block give 117 / 18 = 6 blocks, the last
    // holding rows 91 to 100.
    blocks = (rows + rows_per_block - 1) / rows_per_block;
  }

  // Block b: rows b * rows_per_block + 1 onwards.
  void format(std::int64_t b, dot_block& out) const {
    const std::int32_t first = static_cast<std::int32_t>(b) * rows_per_block + 1;
    const std::int32_t last = std::min(first + rows_per_block - 1, layout.n_rows);
    const std::size_t most = static_cast<std::size_t>(last - first + 1) *
                             static_cast<std::size_t>(layout.n_cols) * dot_bytes;
    if (out.text.size() < most) out.text.resize(most);
    char* p = out.text.data();
    for (std::int32_t j = first; j <= last; ++j) p = put_row_dots(p, layout, map, styles.get(), j);
    out.size = static_cast<std::size_t>(p - out.text.data());
  }

  // The writing thread: the blocks in order, until the last or a stop.
  void write_blocks() {
    try {
      for (std::int32_t b = 0; b < blocks; ++b) {
        dot_block* block = work->next();
        if (block == nullptr) return;
        page->write_through({block->text.data(), block->size});
        work->release();
      }
    } catch (...) {
      // An exception leaving a thread's function would terminate the program, so it is kept here;
      // finish() reads it after the join.
      failure = std::current_exception();
      work->abandon();
    }
  }

  const page_layout& layout;
  const map_table& map;
  const grain_table& grains;
  struct release_styles {
    void operator()(grain_style* s) const { std::free(s); }
  };
  // By grain number; 1..styled are made. Zeroed by calloc, so that only the pages
  // of the grains a map holds become resident, whatever max_grains is; entries
  // never move while the formatting threads read them.
  std::unique_ptr<grain_style[], release_styles> styles;
  std::int32_t styled = 0;
  std::int32_t rows_per_block = 1;
  std::int32_t blocks = 0;
  std::unique_ptr<page_output> page;  // none when it could not be created
  std::exception_ptr failure;         // the page's first failure
  std::unique_ptr<ordered_work<dot_block>> work;
  std::thread writer;
};

parallel_ps_map_writer::parallel_ps_map_writer(const std::string& ang_name,
                                               const page_layout& layout, const map_table& map,
                                               const grain_table& grains, int threads,
                                               std::size_t block_bytes)
    : pipeline_(std::make_unique<pipeline>(layout, map, grains, block_bytes)) {
  pipeline& p = *pipeline_;
  try {
    p.page = std::make_unique<page_output>(make_ps_name(ang_name), std::size_t{1} << 16);
    p.page->write("%!PS\n");
  } catch (...) {
    p.failure = std::current_exception();
    // Without a page `work` stays null, so rows_done() and wait_idle() do nothing and finish()
    // rethrows the failure.
    p.page.reset();
    return;
  }
  const int n = threads < 1 ? 1 : threads;
  p.work = std::make_unique<ordered_work<dot_block>>(
      n, static_cast<std::size_t>(n) + static_cast<std::size_t>(n) / 2 + 1,
      [&p](std::int64_t b, dot_block& out) { p.format(b, out); });
  p.writer = std::thread([&p] { p.write_blocks(); });
}

parallel_ps_map_writer::~parallel_ps_map_writer() {
  pipeline& p = *pipeline_;
  if (p.work) p.work->stop();
  if (p.writer.joinable()) p.writer.join();
}

void parallel_ps_map_writer::rows_done(std::int32_t rows, std::int32_t n_grains) {
  pipeline& p = *pipeline_;
  if (!p.work) return;
  // Styles must be ready before allow(), because format() reads them. Only new grains are made, 11
  // to 14 when `styled` is 10 and n_grains is 14, so entries other threads may be reading are not
  // rewritten.
  if (n_grains > p.styled) {
    make_grain_styles(p.styles.get(), p.grains, p.styled + 1, n_grains);
    p.styled = n_grains;
  }
  // Only whole blocks are let through: at 18 rows a block, 40 rows allow 2 blocks and rows 37 to
  // 40 wait. Once all rows are in, the short last block goes too.
  p.work->allow(rows >= p.layout.n_rows ? p.blocks : rows / p.rows_per_block);
}

void parallel_ps_map_writer::wait_idle() {
  if (pipeline_->work) pipeline_->work->wait_made();
}

void parallel_ps_map_writer::finish(const segment_table& segments) {
  pipeline& p = *pipeline_;
  if (p.work) {
    rows_done(p.layout.n_rows, p.grains.n_grains());
    if (p.writer.joinable()) p.writer.join();
    p.work->stop();
  }
  // Tested before the page is used, since the page is null when it could not be created.
  if (p.failure) std::rethrow_exception(p.failure);
  write_tj_overlay(*p.page, p.layout, segments);
  p.page->write("showpage\n");
  p.page->commit();
}

}  // namespace tjmap
