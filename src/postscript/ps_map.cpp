#include "postscript/ps_map.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "colour/ipf_colour.hpp"
#include "geometry/page_geometry.hpp"
#include "params/data_names.hpp"
#include "postscript/dot_lines.hpp"
#include "textout/fixed_format.hpp"

namespace tjmap {

namespace {

// Bytes formatted between two writes of the page while the map is read: small
// enough that the writes go on all the time, large enough to keep their number low.
constexpr std::size_t page_buffer_size = std::size_t{1} << 20;

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Extends `styles` (indexed by grain number, entry 0 unused) to grains 1..n_grains.
void add_grain_styles(std::vector<grain_style>& styles, const grain_table& grains,
                      std::int32_t n_grains) {
  const std::size_t first = styles.empty() ? 1 : styles.size();
  styles.resize(static_cast<std::size_t>(n_grains) + 1);
  make_grain_styles(styles.data(), grains, static_cast<std::int32_t>(first), n_grains);
}

// The dots of map row j, in column order.
void write_row_dots(page_output& page, const page_layout& layout, const map_table& map,
                    const std::vector<grain_style>& styles, std::int32_t j) {
  if (layout.n_cols <= 0) return;
  const std::size_t most = static_cast<std::size_t>(layout.n_cols) * dot_bytes;
  if (most <= page_buffer_size) {
    page.advance(put_row_dots(page.reserve(most), layout, map, styles.data(), j));
    return;
  }
  std::vector<char> row(most);
  const char* end = put_row_dots(row.data(), layout, map, styles.data(), j);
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

char* put_row_dots(char* out, const page_layout& layout, const map_table& map,
                   const grain_style* styles, std::int32_t j) {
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
    put_fixed(p, page_x(layout, cell.x), w, dot_field.decimals);
    put_fixed(p + w, page_y(layout, cell.y), w, dot_field.decimals);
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

void write_ps_map(const std::string& ang_name, const page_layout& layout, const map_table& map,
                  const grain_table& grains, const segment_table& segments) {
  // The map is complete: the writer formats all of it in finish().
  ps_map_writer page(ang_name, layout, map, grains);
  page.finish(segments);
}

struct ps_map_writer::pipeline {
  pipeline(const page_layout& run, const map_table& cells, const grain_table& table)
      : layout(run), map(cells), grains(table) {}

  // The writing thread: the dots of each reported row, in row order, until the
  // last row or a stop. Its first failure is kept for finish().
  void write_dots() {
    try {
      std::vector<grain_style> styles;
      std::int32_t written = 0;
      const std::int32_t last = layout.n_rows;
      while (written < last) {
        std::int32_t rows = 0;
        std::int32_t n_grains = 0;
        {
          std::unique_lock lock(mutex);
          wake.wait(lock, [&] { return stop || all_rows || rows_ready > written; });
          if (stop.load(std::memory_order_relaxed)) return;
          rows = all_rows ? last : rows_ready;
          n_grains = grains_ready;
        }
        add_grain_styles(styles, grains, n_grains);
        for (; written < rows; ++written) {
          if (stop.load(std::memory_order_relaxed)) return;
          write_row_dots(*page, layout, map, styles, written + 1);
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }

  const page_layout& layout;
  const map_table& map;
  const grain_table& grains;
  std::unique_ptr<page_output> page;  // none when it could not be created
  std::exception_ptr failure;         // the page's first failure
  std::thread thread;

  std::mutex mutex;
  std::condition_variable wake;
  std::int32_t rows_ready = 0;    // rows 1..rows_ready are complete
  std::int32_t grains_ready = 0;  // so are grains 1..grains_ready
  bool all_rows = false;          // the whole map is complete
  std::atomic<bool> stop{false};  // the page is abandoned; set under the mutex
};

ps_map_writer::ps_map_writer(const std::string& ang_name, const page_layout& layout,
                             const map_table& map, const grain_table& grains)
    : pipeline_(std::make_unique<pipeline>(layout, map, grains)) {
  try {
    pipeline_->page = std::make_unique<page_output>(make_ps_name(ang_name), page_buffer_size);
    pipeline_->page->write("%!PS\n");
  } catch (...) {
    pipeline_->failure = std::current_exception();
    pipeline_->page.reset();
    return;
  }
  try {
    pipeline_->thread = std::thread([p = pipeline_.get()] { p->write_dots(); });
  } catch (const std::system_error&) {
    // No second thread: finish() writes the dots itself.
  }
}

ps_map_writer::~ps_map_writer() {
  if (pipeline_->thread.joinable()) {
    {
      const std::lock_guard lock(pipeline_->mutex);
      pipeline_->stop.store(true, std::memory_order_relaxed);
    }
    pipeline_->wake.notify_one();
    pipeline_->thread.join();
  }
}

void ps_map_writer::rows_done(std::int32_t rows, std::int32_t n_grains) {
  {
    const std::lock_guard lock(pipeline_->mutex);
    pipeline_->rows_ready = rows;
    pipeline_->grains_ready = n_grains;
  }
  pipeline_->wake.notify_one();
}

void ps_map_writer::finish(const segment_table& segments) {
  finish_uncommitted(segments);
  commit();
}

void ps_map_writer::commit() {
  pipeline_->page->commit();
}

void ps_map_writer::finish_uncommitted(const segment_table& segments) {
  pipeline& p = *pipeline_;
  {
    const std::lock_guard lock(p.mutex);
    p.all_rows = true;
    p.grains_ready = p.grains.n_grains();
  }
  p.wake.notify_one();
  if (p.thread.joinable()) {
    p.thread.join();
  } else if (p.page) {
    p.write_dots();
  }
  if (p.failure) std::rethrow_exception(p.failure);
  write_tj_overlay(*p.page, p.layout, segments);
  p.page->write("showpage\n");
}

}  // namespace tjmap
