/*
 * Compresses a whole buffer in memory with a single zlib pass, giving no value if zlib reports
 * failure.
 */
#include "utils/gzip.hpp"

#include <zlib.h>

namespace tessaline::utils {

std::optional<std::string> gzip_compress(std::string_view data, int level) {
  z_stream stream{};
  // 15 window bits + 16 asks zlib for the gzip wrapper instead of the zlib one.
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out;
  // Sized for the worst case up front, since deflate is called just once and has no loop to grow
  // the buffer.
  out.resize(deflateBound(&stream, static_cast<uLong>(data.size())) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  // Runs before the status check so both outcomes free zlib's state; total_out stays readable
  // afterwards.
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(stream.total_out);
  return out;
}

}  // namespace tessaline::utils
