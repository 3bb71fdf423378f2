#pragma once
// Large uploads go in parts sent side by side, each with its CRC32, as the AWS SDKs send them: the
// store takes several parts in at once and joins them at the end from their checksums, where one
// request would be taken in at one connection's pace and then read whole again to be checked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/s3/s3_api.hpp"
#include "utils/error.hpp"

namespace tessaline::database::s3 {

//! From this size an upload goes in parts; a smaller one is one PutObject.
inline constexpr std::uint64_t MULTIPART_THRESHOLD = std::uint64_t{8} << 20;
//! The part size, grown for objects that would need more parts than the store takes.
inline constexpr std::uint64_t PART_SIZE = std::uint64_t{8} << 20;
inline constexpr std::uint64_t MAX_PARTS = 10'000;
//! Parts in flight at once. A body arriving from the page holds each of them in memory.
inline constexpr int PARTS_IN_FLIGHT = 8;
//! Parts in flight for each of the streams the page sends one upload in: each is held whole, and
//! the page's streams already keep the store as busy as more would.
inline constexpr int PARTS_IN_FLIGHT_PER_STREAM = 1;

//! PART_SIZE, or the smallest whole number of MiB that fits `size` in MAX_PARTS parts.
std::uint64_t part_size_for(std::uint64_t size);

//! Base64 of the CRC32 of `bytes`, big-endian, as the store's checksum headers carry it.
std::string crc32_base64(std::string_view bytes);

struct MultipartOptions {
  //! 0: part_size_for(size).
  std::uint64_t part_size = 0;
  int parallel = PARTS_IN_FLIGHT;
};

//! Uploads `body` (a file, or a producer of exactly `size` bytes read in order) in parts. Any
//! failure aborts the upload, so no parts stay stored, and is what the call answers.
utils::Status upload_in_parts(const S3Api& api, std::string_view bucket, std::string_view key, const UploadBody& body,
                              std::uint64_t size, const std::optional<std::string>& content_type,
                              MultipartOptions options = {});

//! Sends `body` (`size` bytes read in order) as the parts numbered from `first_part`, each
//! `options.part_size` long but the last; answers them in order. The caller owns the upload: a
//! failure aborts nothing.
utils::Result<std::vector<UploadedPart>> upload_parts(const S3Api& api, std::string_view bucket, std::string_view key,
                                                      std::string_view upload_id, const UploadBody& body,
                                                      std::uint64_t size, int first_part, MultipartOptions options);

//! Aborts the upload, logging (never answering) a failure.
void abort_upload(const S3Api& api, std::string_view bucket, std::string_view key, std::string_view upload_id);

}  // namespace tessaline::database::s3
