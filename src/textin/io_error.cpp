/*
 * Puts the whole report together when the error is constructed, so that what() only hands out a
 * stored string.
 */
#include "textin/io_error.hpp"

#include <cstring>

namespace tjmap {

io_error::io_error(std::string file, std::int64_t line, std::string problem)
    : file_(std::move(file)), line_(line), problem_(std::move(problem)) {
  report_ = printable_name(file_);
  if (line_ > 0) report_ += ":" + std::to_string(line_);
  report_ += ": " + problem_;
}

io_error io_error_from_errno(const std::string& file, std::string_view problem, int err) {
  std::string text(problem);
  text += ": ";
  text += std::strerror(err);
  return io_error(file, 0, std::move(text));
}

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// The high four bits give the first digit and the low four the second, so byte 27 comes out as
// \x1B.
void put_escaped(std::string& out, unsigned char byte) {
  out += "\\x";
  out += hex_digits[byte >> 4];
  out += hex_digits[byte & 0xF];
}

}  // namespace

std::string printable_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20 and be escaped; as
    // unsigned they pass through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      put_escaped(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string quote_found(std::string_view text) {
  constexpr std::size_t max_bytes = 40;
  std::string out = "\"";
  // The limit counts bytes of `text`, not of the result: 40 escaped bytes give 160 characters
  // between the quotes.
  for (std::size_t i = 0; i < text.size() && i < max_bytes; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      put_escaped(out, byte);
    }
  }
  out += '"';
  return out;
}

}  // namespace tjmap
