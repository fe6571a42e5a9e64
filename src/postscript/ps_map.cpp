#include "postscript/ps_map.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include "colour/ipf_colour.hpp"
#include "geometry/page_geometry.hpp"
#include "parallel/thread_pool.hpp"
#include "params/data_names.hpp"
#include "postscript/dot_lines.hpp"
#include "postscript/dot_pipeline.hpp"
#include "textout/fixed_format.hpp"

namespace tjmap {

namespace {

constexpr std::string_view page_start = "%!PS\n";

// Copies without a terminator or a bounds check: the caller must have room. The returned end lets
// calls be chained.
char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Extends `styles` (indexed by grain number, entry 0 unused) to grains 1..n_grains.
void add_grain_styles(std::vector<grain_style>& styles, const grain_table& grains,
                      std::int32_t n_grains) {
  // Entry 0 takes a slot, so the size is also the next grain to make: size 11 means grains 1 to 10
  // are done. n_grains must not fall between calls, or resize() would drop styles.
  const std::size_t first = styles.empty() ? 1 : styles.size();
  styles.resize(static_cast<std::size_t>(n_grains) + 1);
  make_grain_styles(styles.data(), grains, static_cast<std::int32_t>(first), n_grains);
}

// The dots of map row j, in column order.
void write_row_dots(page_output& page, const page_layout& layout, const map_table& map,
                    const std::vector<grain_style>& styles, std::int32_t j,
                    dot_coordinate_cache& cache) {
  if (layout.n_cols <= 0) return;
  const std::size_t most = static_cast<std::size_t>(layout.n_cols) * dot_bytes;
  if (most <= page.buffer_size()) {
    page.advance(put_row_dots(page.reserve(most), layout, map, styles.data(), j, cache));
    return;
  }
  std::vector<char> row(most);
  const char* end = put_row_dots(row.data(), layout, map, styles.data(), j, cache);
  page.write({row.data(), static_cast<std::size_t>(end - row.data())});
}

// "x y<suffix>" with both numbers in point fields.
void write_point_line(page_output& page, float x, float y, std::string_view suffix) {
  constexpr int w = point_field.width;
  char* p = page.reserve(2 * w + suffix.size());
  put_fixed(p, x, w, point_field.decimals);
  put_fixed(p + w, y, w, point_field.decimals);
  page.advance(put(p + 2 * w, suffix));
}

void write_segment(page_output& page, const page_layout& layout, const segment_row& row,
                   std::string_view colour_line) {
  write_point_line(page, page_x(layout, row.x1()), page_y(layout, row.y1()), " newpath moveto\n");
  write_point_line(page, page_x(layout, row.x2()), page_y(layout, row.y2()), " lineto\n");
  page.write(colour_line);
  page.write("stroke\n");
}

}  // namespace

void make_grain_styles(grain_style* styles, const grain_table& grains, std::int32_t first,
                       std::int32_t last) {
  for (std::int32_t g = first; g <= last; ++g) {
    const orient::euler_triple& e = grains.angles(g);
    grain_style& style = styles[g];
    style.skip = draws_no_dot(e);
    if (style.skip) continue;
    float red = 0;
    float green = 0;
    float blue = 0;
    ipf_colour(e, red, green, blue);
    char* p = style.colour_line.data();
    constexpr int w = colour_field.width;
    put_fixed(p, red, w, colour_field.decimals);
    put_fixed(p + w, green, w, colour_field.decimals);
    put_fixed(p + 2 * w, blue, w, colour_field.decimals);
    put(p + 3 * w, colour_end);
  }
}

namespace {

// The field of `value`'s page coordinate, formatted only when its bits are new
// to the entry.
template <class Entry, class Page>
void put_cached(char* out, Entry& e, float value, Page page_coordinate_of) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if (!e.known || e.bits != bits) {
    put_fixed(e.text.data(), page_coordinate_of(value), dot_field.width, dot_field.decimals);
    e.bits = bits;
    e.known = true;
  }
  std::memcpy(out, e.text.data(), dot_field.width);
}

}  // namespace

void dot_coordinate_cache::put_x(char* out, const page_layout& layout, std::int32_t k, float x) {
  put_cached(out, x_[static_cast<std::size_t>(k)], x,
             [&layout](float v) { return page_x(layout, v); });
}

void dot_coordinate_cache::put_y(char* out, const page_layout& layout, float y) {
  put_cached(out, y_, y, [&layout](float v) { return page_y(layout, v); });
}

char* put_row_dots(char* out, const page_layout& layout, const map_table& map,
                   const grain_style* styles, std::int32_t j, dot_coordinate_cache& cache) {
  const map_cell* row = map.row(j);
  char* p = out;
  for (std::int32_t k = 0; k < layout.n_cols; ++k) {
    const map_cell& cell = row[k];
    const grain_style& style = styles[static_cast<std::size_t>(cell.grain)];
    if (style.skip) continue;
    p = put(p, dot_preamble);
    p = put(p, {style.colour_line.data(), colour_line_length});
    p = put(p, dot_start);
    constexpr int w = dot_field.width;
    cache.put_x(p, layout, k, cell.x);
    cache.put_y(p + w, layout, cell.y);
    p = put(p + 2 * w, dot_end);
  }
  return p;
}

std::string make_ps_name(std::string_view ang_name) {
  return make_output_name(ang_name, "map_", ".ps");
}

void write_tj_overlay(page_output& page, const page_layout& layout, const segment_table& segments) {
  const std::int32_t n_segments = segments.n_segments();
  const auto draw_layer = [&](segment_layer layer, std::string_view colour_line) {
    for_each_segment_of_layer(layout.style, n_segments, layer, [&](std::int32_t row) {
      write_segment(page, layout, segments.row(row), colour_line);
    });
  };
  if (layout.style == junction_style::plain) {
    draw_layer(segment_layer::plain, "0 setgray\n0 1 0 setrgbcolor\n");
    return;
  }
  page.write("1.0 setlinewidth \n");
  draw_layer(segment_layer::bottom, "1 0 0 setrgbcolor\n");
  page.write("1.2 setlinewidth \n");
  draw_layer(segment_layer::top, "0 setgray\n");
  page.write("0.1 setlinewidth \n");
  page.write("/Helvetica 12 selectfont\n");
  page.write("1 0 0 setrgbcolor\n");
  write_point_line(page, layout.legend_x, bottom_legend_y(layout), " moveto\n");
  page.write("(bottom layer TJs) show\n");
  page.write("0 setgray\n");
  write_point_line(page, layout.legend_x, top_legend_y(layout), " moveto\n");
  page.write("(top layer TJs  ) show\n");
}

namespace detail {

namespace {

// One thread formats the dots of each reported row, in row order, into the page.
class row_pipeline final : public dot_pipeline {
 public:
  row_pipeline(page_output& page, const page_layout& layout, const map_table& map,
               const grain_table& grains)
      : page_(page), layout_(layout), map_(map), grains_(grains) {
    const std::size_t row_bytes = static_cast<std::size_t>(std::max(layout.n_cols, 1)) * dot_bytes;
    batch_rows_ = static_cast<std::int32_t>(std::max<std::size_t>(1, row_page_buffer / row_bytes));
    try {
      thread_ = pooled_thread([this] { write_dots(); });
    } catch (const std::system_error&) {
      // No thread: finish_dots() writes the dots itself.
    }
  }
  ~row_pipeline() override {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stop_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_one();
    thread_.join();
  }

  void rows_done(std::int32_t rows, std::int32_t n_grains) override {
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      rows_ready_ = rows;
      grains_ready_ = n_grains;
      wake = sleeping_ && rows_ready_ >= wake_at_;
    }
    if (wake) wake_.notify_one();
  }

  void wait_idle() override {
    if (!thread_.joinable()) return;
    std::unique_lock lock(mutex_);
    draining_ = true;
    wake_.notify_one();
    idle_.wait(lock, [&] { return formatted_ >= rows_ready_ || finished_; });
    draining_ = false;
  }

  void finish_dots() override {
    {
      const std::lock_guard lock(mutex_);
      all_rows_ = true;
      grains_ready_ = grains_.n_grains();
    }
    wake_.notify_one();
    if (thread_.joinable()) {
      thread_.join();
    } else {
      write_dots();
    }
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // The dots of each reported row, in row order, until the last row or a stop. Its
  // first failure is kept for finish_dots().
  void write_dots() {
    try {
      std::vector<grain_style> styles;
      dot_coordinate_cache coordinates(layout_.n_cols);
      std::int32_t written = 0;
      const std::int32_t last = layout_.n_rows;
      while (written < last) {
        std::int32_t rows = 0;
        std::int32_t n_grains = 0;
        {
          std::unique_lock lock(mutex_);
          formatted_ = written;
          idle_.notify_all();
          // Woken for a batch of rows, not for each: a wake-up is dear.
          wake_at_ = std::min(written + batch_rows_, last);
          sleeping_ = true;
          wake_.wait(lock, [&] {
            return stop_ || all_rows_ || rows_ready_ >= wake_at_ ||
                   (draining_ && rows_ready_ > written);
          });
          sleeping_ = false;
          if (stop_.load(std::memory_order_relaxed)) break;
          rows = all_rows_ ? last : rows_ready_;
          n_grains = grains_ready_;
        }
        add_grain_styles(styles, grains_, n_grains);
        for (; written < rows; ++written) {
          if (stop_.load(std::memory_order_relaxed)) break;
          write_row_dots(page_, layout_, map_, styles, written + 1, coordinates);
        }
      }
    } catch (...) {
      failure_ = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    finished_ = true;
    idle_.notify_all();
  }

  page_output& page_;
  const page_layout& layout_;
  const map_table& map_;
  const grain_table& grains_;
  std::exception_ptr failure_;  // the page's first failure
  pooled_thread thread_;

  std::mutex mutex_;
  std::condition_variable wake_;   // the thread's
  std::condition_variable idle_;   // wait_idle's
  std::int32_t rows_ready_ = 0;    // rows 1..rows_ready_ are complete
  std::int32_t batch_rows_ = 1;    // rows of about row_page_buffer bytes of dots
  std::int32_t wake_at_ = 0;       // the thread sleeps until rows 1..wake_at_ are complete
  bool sleeping_ = false;          // the thread waits for rows
  bool draining_ = false;          // wait_idle waits for every row reported
  std::int32_t grains_ready_ = 0;  // so are grains 1..grains_ready_
  std::int32_t formatted_ = 0;     // rows 1..formatted_ are formatted
  bool all_rows_ = false;          // the whole map is complete
  bool finished_ = false;          // the thread has ended
  std::atomic<bool> stop_{false};  // the page is abandoned; set under the mutex
};

// The dots of each reported row formatted at once on the reader's thread, for a
// file number that has one CPU: a thread of its own would only take turns with
// the reader on that CPU, and hand each row over.
class inline_pipeline final : public dot_pipeline {
 public:
  inline_pipeline(page_output& page, const page_layout& layout, const map_table& map,
                  const grain_table& grains)
      : page_(page), layout_(layout), map_(map), grains_(grains), coordinates_(layout.n_cols) {}

  void rows_done(std::int32_t rows, std::int32_t n_grains) override {
    if (failure_) return;
    try {
      if (static_cast<std::size_t>(n_grains) >= styles_.size()) {
        add_grain_styles(styles_, grains_, n_grains);
      }
      for (const std::int32_t last = std::min(rows, layout_.n_rows); written_ < last; ++written_) {
        write_row_dots(page_, layout_, map_, styles_, written_ + 1, coordinates_);
      }
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  void wait_idle() override {}

  void finish_dots() override {
    rows_done(layout_.n_rows, grains_.n_grains());
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  page_output& page_;
  const page_layout& layout_;
  const map_table& map_;
  const grain_table& grains_;
  std::vector<grain_style> styles_;
  dot_coordinate_cache coordinates_;
  std::int32_t written_ = 0;    // rows 1..written_ are formatted
  std::exception_ptr failure_;  // the page's first failure
};

}  // namespace

std::unique_ptr<dot_pipeline> make_inline_pipeline(page_output& page, const page_layout& layout,
                                                   const map_table& map,
                                                   const grain_table& grains) {
  return std::make_unique<inline_pipeline>(page, layout, map, grains);
}

std::unique_ptr<dot_pipeline> make_row_pipeline(page_output& page, const page_layout& layout,
                                                const map_table& map, const grain_table& grains) {
  return std::make_unique<row_pipeline>(page, layout, map, grains);
}

}  // namespace detail

ps_map_writer::ps_map_writer(const std::string& ang_name, const page_layout& layout,
                             const map_table& map, const grain_table& grains,
                             int formatting_threads, std::size_t block_bytes)
    : layout_(layout), grains_(grains) {
  const bool blocks = formatting_threads >= 2;
  try {
    page_ = std::make_unique<page_output>(
        make_ps_name(ang_name), blocks ? detail::block_page_buffer : detail::row_page_buffer);
    // The dots of every cell, at most: the page's writes then land in room already
    // allocated, and what the overlay adds is little.
    const auto cells = static_cast<std::size_t>(std::max(layout.n_rows, 0)) *
                       static_cast<std::size_t>(std::max(layout.n_cols, 0));
    page_->reserve_space(page_start.size() + cells * dot_bytes);
    page_->write(page_start);
  } catch (...) {
    failure_ = std::current_exception();
    page_.reset();
    return;
  }
  if (blocks) {
    try {
      dots_ =
          detail::make_block_pipeline(*page_, layout, map, grains, formatting_threads, block_bytes);
      return;
    } catch (const std::system_error&) {
      // No threads to be had: the rows one by one.
    }
  }
  dots_ = formatting_threads < 1 ? detail::make_inline_pipeline(*page_, layout, map, grains)
                                 : detail::make_row_pipeline(*page_, layout, map, grains);
}

ps_map_writer::~ps_map_writer() {
  dots_.reset();  // its threads end before the page goes
}

void ps_map_writer::rows_done(std::int32_t rows, std::int32_t n_grains) {
  if (dots_) dots_->rows_done(rows, n_grains);
}

void ps_map_writer::wait_idle() {
  if (dots_) dots_->wait_idle();
}

void ps_map_writer::finish(const segment_table& segments) {
  finish_uncommitted(segments);
  commit();
}

void ps_map_writer::finish_uncommitted(const segment_table& segments) {
  if (failure_) std::rethrow_exception(failure_);
  dots_->finish_dots();
  write_tj_overlay(*page_, layout_, segments);
  page_->write("showpage\n");
  // All of it in the file: a page finished ahead of its turn that would not fit
  // fails here, ahead, rather than at its commit in its turn.
  page_->write_out();
}

void ps_map_writer::commit() {
  page_->commit();
}

}  // namespace tjmap
