#include "figure/figure_files.hpp"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "params/data_names.hpp"
#include "textin/io_error.hpp"
#include "textout/page_output.hpp"

#ifndef TJMAP_VERSION
#define TJMAP_VERSION "unknown"
#endif

namespace tjmap {

namespace {

constexpr double measure_scale = 64;

using surface_ptr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using context_ptr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// One replacement in a stream of bytes, made once: `find`, or with to_line_end
// the line that begins with it (its line end included), becomes `replacement`.
struct byte_replacement {
  std::string find;
  std::string replacement;
  bool to_line_end = false;
  bool done = false;
  std::string held;  // bytes that may begin `find`, or its unfinished line
};

// Cairo's stream output into the temporary file; an error is kept for the
// caller, since it may not cross cairo.
struct stream_sink {
  page_output& file;
  std::exception_ptr error;
  // SVG: every image is marked to be scaled without smoothing (cairo does not
  // say so), and the bytes of a possibly split "<image " wait here.
  bool svg = false;
  std::string held;
  // PDF and EPS: the creation date cairo writes, made reproducible.
  std::optional<byte_replacement> date;
};

void write_replaced(stream_sink& sink, std::string_view data) {
  byte_replacement& r = *sink.date;
  if (r.done) {
    sink.file.write(data);
    return;
  }
  std::string text = std::move(r.held);
  text.append(data);
  r.held.clear();
  const std::size_t at = text.find(r.find);
  if (at == std::string::npos) {
    const std::size_t keep = std::min(text.size(), r.find.size() - 1);
    sink.file.write(std::string_view(text).substr(0, text.size() - keep));
    r.held = text.substr(text.size() - keep);
    return;
  }
  std::size_t end = at + r.find.size();
  if (r.to_line_end) {
    const std::size_t line_end = text.find('\n', end);
    if (line_end == std::string::npos) {
      sink.file.write(std::string_view(text).substr(0, at));
      r.held = text.substr(at);
      return;
    }
    end = line_end + 1;
  }
  sink.file.write(std::string_view(text).substr(0, at));
  sink.file.write(r.replacement);
  sink.file.write(std::string_view(text).substr(end));
  r.done = true;
}

// SOURCE_DATE_EPOCH, when it holds a time in seconds since 1970 (UTC).
std::optional<std::tm> source_date() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || seconds < 0 || text[0] < '0' || text[0] > '9') {
    return std::nullopt;
  }
  const auto t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (::gmtime_r(&t, &utc) == nullptr || utc.tm_year + 1900 > 9999) return std::nullopt;
  return utc;
}

// "D:20231114221320Z" (PDF) and "Tue Nov 14 22:13:20 2023" (DSC) for a UTC time.
std::string pdf_time(const std::tm& utc) {
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc);
  return std::string(text, n);
}
std::string dsc_time(const std::tm& utc) {
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &utc);
  return std::string(text, n);
}

// Cairo dates a PDF when it is made; it is given this date instead, whose
// entry is then replaced, at its length so that the file's offsets hold: by
// SOURCE_DATE_EPOCH's date, or without it by blanks (no date).
constexpr const char* pdf_placeholder_date = "2000-01-01T00:00:00+00:00";
constexpr std::string_view pdf_placeholder_entry = "/CreationDate (20000101000000+00'00)";

byte_replacement pdf_date() {
  byte_replacement r;
  r.find = std::string(pdf_placeholder_entry);
  r.replacement = std::string(r.find.size(), ' ');
  if (const std::optional<std::tm> utc = source_date()) {
    const std::string entry = "/CreationDate (" + pdf_time(*utc) + ")";
    r.replacement.replace(0, entry.size(), entry);
  }
  return r;
}

// EPS: cairo's "%%CreationDate:" line gives way to SOURCE_DATE_EPOCH's date, or
// goes.
byte_replacement eps_date() {
  byte_replacement r;
  r.find = "%%CreationDate: ";
  r.to_line_end = true;
  if (const std::optional<std::tm> utc = source_date()) {
    r.replacement = "%%CreationDate: " + dsc_time(*utc) + "\n";
  }
  return r;
}

// The trailing blank keeps longer tag names from matching. The mark is 7 bytes long, so an
// unfinished one takes at most 6.
constexpr std::string_view svg_image = "<image ";
constexpr std::string_view svg_image_unsmoothed =
    "<image image-rendering=\"optimizeSpeed\" style=\"image-rendering:pixelated\" ";

void write_svg(stream_sink& sink, std::string_view data) {
  // Putting the held bytes first rejoins a tag split over two calls: with "<ima" held and "ge x="
  // arriving, the search sees it whole. `rest` points into this local string, so the new tail must
  // be copied out before returning.
  std::string text = std::move(sink.held);
  text.append(data);
  std::string_view rest = text;
  while (true) {
    const std::size_t at = rest.find(svg_image);
    if (at == std::string_view::npos) break;
    sink.file.write(rest.substr(0, at));
    sink.file.write(svg_image_unsmoothed);
    rest.remove_prefix(at + svg_image.size());
  }
  // A tail that may begin "<image " is held for the next bytes.
  const std::size_t keep = std::min(rest.size(), svg_image.size() - 1);
  sink.file.write(rest.substr(0, rest.size() - keep));
  sink.held = std::string(rest.substr(rest.size() - keep));
}

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<stream_sink*>(closure);
  try {
    const std::string_view bytes(reinterpret_cast<const char*>(data), length);
    if (sink->svg) {
      write_svg(*sink, bytes);
    } else if (sink->date) {
      write_replaced(*sink, bytes);
    } else {
      sink->file.write(bytes);
    }
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    sink->error = std::current_exception();
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

void check(cairo_status_t status, const stream_sink& sink, const std::string& target) {
  // The kept exception goes first, since the status would then only say that a write failed.
  if (sink.error) std::rethrow_exception(sink.error);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    throw io_error(target, 0,
                   std::string("cannot draw the figure: ") + cairo_status_to_string(status));
  }
}

void draw_on(cairo_surface_t* surface, const drawing& draw, const drawing_bounds& bounds,
             double scale, bool white) {
  const context_ptr cr(cairo_create(surface), &cairo_destroy);
  if (white) {
    // An RGB24 image starts out black and has no alpha, so white is painted before anything else.
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
  }
  cairo_scale(cr.get(), scale, scale);
  // Coming after the scale, the shift is in the drawing's points: with bounds.x at -12 the origin
  // lands 12 points in, or 50 pixels at 300 dpi.
  cairo_translate(cr.get(), -bounds.x, -bounds.y);
  draw(cr.get());
  cairo_show_page(cr.get());
}

}  // namespace

drawing_bounds measure_drawing(const drawing& draw) {
  const surface_ptr recording(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr),
                              &cairo_surface_destroy);
  {
    const context_ptr cr(cairo_create(recording.get()), &cairo_destroy);
    // Cairo rounds the extents to whole units: measure in 1/64 points.
    cairo_scale(cr.get(), measure_scale, measure_scale);
    draw(cr.get());
    if (cairo_status(cr.get()) == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
  }
  drawing_bounds b;
  cairo_recording_surface_ink_extents(recording.get(), &b.x, &b.y, &b.width, &b.height);
  b.x /= measure_scale;
  b.y /= measure_scale;
  b.width /= measure_scale;
  b.height /= measure_scale;
  return b;
}

void write_drawing(const std::string& target, figure_format format, const drawing& draw,
                   const drawing_bounds& bounds, double dpi, const std::string& title) {
  page_output file(target, std::size_t{1} << 22, "figure");
  stream_sink sink{file, nullptr, format == figure_format::svg, {}, std::nullopt};
  const double width = std::max(bounds.width, 1.0);
  const double height = std::max(bounds.height, 1.0);
  const std::string creator = std::string("tjmap-figure ") + TJMAP_VERSION;
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  if (format == figure_format::png) {
    const int pixel_width = static_cast<int>(std::ceil(width * dpi / 72.0 - 1e-9));
    const int pixel_height = static_cast<int>(std::ceil(height * dpi / 72.0 - 1e-9));
    const surface_ptr image(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixel_width, pixel_height),
        &cairo_surface_destroy);
    check(cairo_surface_status(image.get()), sink, target);
    draw_on(image.get(), draw, bounds, dpi / 72.0, true);
    cairo_surface_flush(image.get());
    status = cairo_surface_write_to_png_stream(image.get(), write_to_sink, &sink);
  } else {
    cairo_surface_t* raw = nullptr;
    switch (format) {
      case figure_format::pdf:
        raw = cairo_pdf_surface_create_for_stream(write_to_sink, &sink, width, height);
        cairo_pdf_surface_set_metadata(raw, CAIRO_PDF_METADATA_CREATOR, creator.c_str());
        cairo_pdf_surface_set_metadata(raw, CAIRO_PDF_METADATA_CREATE_DATE, pdf_placeholder_date);
        sink.date = pdf_date();
        if (!title.empty()) {
          cairo_pdf_surface_set_metadata(raw, CAIRO_PDF_METADATA_TITLE, title.c_str());
        }
        break;
      case figure_format::svg:
        raw = cairo_svg_surface_create_for_stream(write_to_sink, &sink, width, height);
        break;
      case figure_format::eps:
        raw = cairo_ps_surface_create_for_stream(write_to_sink, &sink, width, height);
        cairo_ps_surface_set_eps(raw, 1);
        sink.date = eps_date();
        if (!title.empty()) {
          // A DSC comment is one line of 7-bit text.
          std::string comment = "%%Title: " + title;
          for (char& c : comment) {
            if (c < 0x20 || c > 0x7E) c = '?';
          }
          cairo_ps_surface_dsc_comment(raw, comment.c_str());
        }
        break;
      case figure_format::png:
        break;
    }
    const surface_ptr surface(raw, &cairo_surface_destroy);
    check(cairo_surface_status(surface.get()), sink, target);
    draw_on(surface.get(), draw, bounds, 1.0, false);
    cairo_surface_finish(surface.get());
    status = cairo_surface_status(surface.get());
  }
  check(status, sink, target);
  file.write(sink.held);
  if (sink.date) file.write(sink.date->held);
  file.commit();
}

std::string make_figure_name(std::string_view ang_name, std::string_view suffix) {
  return make_output_name(ang_name, "fig_", "." + std::string(suffix));
}

}  // namespace tjmap
