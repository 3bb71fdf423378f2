// Uploads in parts: the part sizes and checksums, what every request of an upload carries and how a
// failed one is cleaned up (from a stub, for the answers moto never gives), and whole objects put
// in parts into moto and read back.
#include "database/s3/multipart_upload.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "database/s3/s3_client.hpp"
#include "peers/moto_peer.hpp"
#include "support/peer_process.hpp"
#include "support/stub_http_server.hpp"
#include "utils/base64.hpp"

namespace tessaline::database::s3 {
namespace {

using testing::MotoPeer;
using testing::StubHttpServer;
using testing::StubRequest;
using testing::StubResponse;

// 64 bits wide, so that products such as 8 * MIB * MAX_PARTS do not wrap at 32 bits.
constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

// Bytes that differ from one part to the next and inside each.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The first term alone repeats every 256 bytes, which would make parts that start at multiples
  // of 256 identical and hide a swap. The second term shifts the sequence by one every 4093 bytes:
  // byte 0 is 0, byte 1 is 7, and byte 4093 is (28651 + 1) & 0xff = 236.
  for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>((at * 7 + at / 4093) & 0xff);
  return bytes;
}

// Gives the CRC-32 as four bytes, highest first, whatever the byte order of the machine:
// 0xCBF43926 becomes CB F4 39 26. The length is cast to zlib's uInt, so the input must fit that
// type.
std::array<unsigned char, 4> raw_crc(std::string_view bytes) {
  auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  return {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
          static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
}

std::string run(const std::string& command) { return tessaline::testing::command_output(command); }

//! A producer handing out `bytes` in pieces of at most `piece`, failing once `fail_at` is reached.
utils::BodyProducer producer_of(const std::string& bytes, std::size_t piece, std::size_t fail_at = std::string::npos) {
  // The position lives behind a shared pointer, so copies of the producer continue one stream
  // instead of each starting over.
  auto at = std::make_shared<std::size_t>(0);
  // The string is captured by reference and must outlive the producer.
  return [&bytes, piece, fail_at, at](std::span<char> out) -> utils::Result<std::size_t> {
    if (*at >= fail_at) return std::unexpected(utils::Error::io("The upload broke off", "cancelled"));
    // The check above guarantees that *at is below fail_at, so the last subtraction cannot wrap.
    // Bytes before fail_at are still handed out, and the call after them fails. Once all bytes are
    // out, the count is 0.
    auto count = std::min({out.size(), piece, bytes.size() - *at, fail_at - *at});
    std::copy_n(bytes.data() + *at, count, out.data());
    *at += count;
    return count;
  };
}

TEST(S3Multipart, PartSizesAndChecksums) {
  struct Row {
    std::uint64_t size;
    std::uint64_t part;
  };
  const Row rows[] = {
      {MULTIPART_THRESHOLD, 8 * MIB},       {std::uint64_t{5} << 30, 8 * MIB},  // the page's largest file: 640 parts
      {8 * MIB * MAX_PARTS, 8 * MIB},                                           // exactly the most parts
      {8 * MIB * MAX_PARTS + 1, 9 * MIB},    // one byte more: whole MiB, still at most MAX_PARTS
      {std::uint64_t{100} << 30, 11 * MIB},  // 10.24 MiB a part, rounded up
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    EXPECT_EQ(part_size_for(row.size), row.part);
    // Division rounded up gives the number of parts: 100 GiB is 102400 MiB, which at 11 MiB a part
    // makes 9310.
    EXPECT_LE((row.size + row.part - 1) / row.part, MAX_PARTS);
  }
  // Known CRC-32 values, big-endian in Base64.
  EXPECT_EQ(crc32_base64(""), "AAAAAA==");
  EXPECT_EQ(crc32_base64("123456789"), "y/Q5Jg==");                                    // 0xCBF43926
  EXPECT_EQ(crc32_base64("The quick brown fox jumps over the lazy dog"), "QU+jOQ==");  // 0x414FA339
}

void add_client(S3ClientManager& manager, const std::string& endpoint, const std::string& access,
                const std::string& secret) {
  S3ClientConfig config;
  config.endpoint = endpoint;
  config.access_key = access;
  config.secret_key = secret;
  // Path style puts the bucket in the path rather than in the host name, which is why the stub
  // sees targets such as /b/dir/... on a plain loopback address.
  config.path_style = true;
  manager.add_client("c", config);
}

TEST(S3MultipartStub, EveryPartCarriesItsChecksumAndAFailedCompletionAborts) {
  // A real store may answer the completion 200 and report its failure in the body.
  StubHttpServer server([](const StubRequest& request) {
    // This must come before the general POST branch, which stands for the completion.
    if (request.method == "POST" && request.target.ends_with("?uploads"))
      return StubResponse{.body =
                              "<InitiateMultipartUploadResult><UploadId>u+1/x</UploadId>"
                              "</InitiateMultipartUploadResult>"};
    if (request.method == "PUT") {
      // Takes a single digit after the 11 characters of "partNumber=", which is enough for the
      // three parts sent here. The numbered ETag lets the completion body be checked part by part.
      auto number = request.target.substr(request.target.find("partNumber=") + 11, 1);
      return StubResponse{.headers = {{"ETag", "\"etag-" + number + "\""}}};
    }
    if (request.method == "POST")
      return StubResponse{.body = "<Error><Code>InternalError</Code><Message>try again</Message></Error>"};
    return StubResponse{.status = 204};
  });
  S3ClientManager manager;
  add_client(manager, "http://127.0.0.1:" + std::to_string(server.port()), "key", "secret");
  // Two full parts and a short third one.
  const auto bytes = pattern(2 * PART_SIZE + 12345);
  // Pieces of at most 100'003 bytes make the upload gather a part from several producer calls.
  UploadBody body{.producer = producer_of(bytes, 100'003), .size = bytes.size()};
  auto stored = manager.upload_object("c", "b", "dir/a b.bin", body, std::nullopt);
  ASSERT_FALSE(stored.has_value());
  // Status 200 does not count as success: the code and message are taken from the body.
  EXPECT_EQ(stored.error().render(), "Failed to upload object: InternalError: try again (HTTP 200)");
  EXPECT_NE(failure_description(stored.error()).find("InternalError"), std::string::npos);

  auto requests = server.requests();
  // One creation, three parts, one completion and one abort. The fixed indexes below rely on this
  // count.
  ASSERT_EQ(requests.size(), 6u);
  // The space in the key is percent-encoded while the slash stays a path separator.
  EXPECT_EQ(requests[0].target, "/b/dir/a%20b.bin?uploads");
  EXPECT_EQ(requests[0].header("x-amz-checksum-algorithm"), "CRC32");
  // No content type was passed, so the default is sent.
  EXPECT_EQ(requests[0].header("content-type"), "application/octet-stream");
  // The parts, in whatever order they went: each with the CRC32 of the bytes it carried.
  std::array<std::string, 3> parts;
  // Parts may arrive in any order, so each is identified by its own partNumber and not by its
  // place in the list.
  for (std::size_t index = 1; index <= 3; ++index) {
    const auto& part = requests[index];
    ASSERT_EQ(part.method, "PUT");
    auto number = part.target.substr(part.target.find("partNumber=") + 11, 1);
    // The upload ID u+1/x has to be encoded in the query, where a bare + could be read as a space.
    EXPECT_NE(part.target.find("uploadId=u%2B1%2Fx"), std::string::npos) << part.target;
    // Computed from the bytes that arrived, so a checksum taken over other data would not match.
    auto crc = raw_crc(part.body);
    EXPECT_EQ(part.header("x-amz-checksum-crc32"),
              utils::base64_encode(std::string_view(reinterpret_cast<const char*>(crc.data()), crc.size())));
    // The request signature does not cover the body, which leaves the CRC32 header to vouch for
    // the bytes.
    EXPECT_EQ(part.header("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
    parts[std::stoul(number) - 1] = part.body;
  }
  EXPECT_EQ(parts[0].size(), PART_SIZE);
  // Joined by part number, the bodies must give back the source without gaps or overlaps.
  EXPECT_EQ(parts[0] + parts[1] + parts[2], bytes);
  const auto& complete = requests[4];
  EXPECT_EQ(complete.target, "/b/dir/a%20b.bin?uploadId=u%2B1%2Fx");
  // The quotes belong to the ETag and are escaped as &quot; in the XML.
  auto first = complete.body.find("<Part><ETag>&quot;etag-1&quot;</ETag><PartNumber>1</PartNumber><ChecksumCRC32>" +
                                  crc32_base64(parts[0]) + "</ChecksumCRC32></Part>");
  auto third = complete.body.find("<PartNumber>3</PartNumber><ChecksumCRC32>" + crc32_base64(parts[2]));
  EXPECT_NE(first, std::string::npos) << complete.body;
  EXPECT_GT(third, first);
  // The failed completion is followed by an abort for the same upload ID, so the stored parts do
  // not linger.
  EXPECT_EQ(requests[5].method, "DELETE");
  EXPECT_EQ(requests[5].target, "/b/dir/a%20b.bin?uploadId=u%2B1%2Fx");
}

TEST(S3MultipartStub, AFailedPartStopsTheRestAndAborts) {
  StubHttpServer server([](const StubRequest& request) {
    if (request.method == "POST")
      return StubResponse{.body =
                              "<InitiateMultipartUploadResult><UploadId>u</UploadId>"
                              "</InitiateMultipartUploadResult>"};
    if (request.method == "PUT")
      return StubResponse{.status = 500, .body = "<Error><Code>SlowDown</Code><Message>m</Message></Error>"};
    return StubResponse{.status = 204};
  });
  S3ClientManager manager;
  add_client(manager, "http://127.0.0.1:" + std::to_string(server.port()), "key", "secret");
  // Twenty parts are on offer; the bound on PUTs at the end says something only while
  // PARTS_IN_FLIGHT is below that.
  const auto bytes = pattern(20 * PART_SIZE);
  UploadBody body{.producer = producer_of(bytes, 1 << 20), .size = bytes.size()};
  auto stored = manager.upload_object("c", "b", "k", body, std::nullopt);
  ASSERT_FALSE(stored.has_value());
  EXPECT_NE(failure_description(stored.error()).find("SlowDown"), std::string::npos);
  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  // The abort comes last, so no part reaches the server after it.
  EXPECT_EQ(requests.back().method, "DELETE");
  std::size_t puts = 0;
  // The comparison adds 1 for a PUT and 0 otherwise.
  for (const auto& request : requests) puts += request.method == "PUT";
  // The parts already under way end; no new one starts after the failure.
  EXPECT_LE(puts, static_cast<std::size_t>(PARTS_IN_FLIGHT));
}

// -- moto ------------------------------------------------------------------------------------------

std::string bucket_name(std::string_view stem) { return "tl-" + std::string(stem) + "-" + std::to_string(::getpid()); }

// ASSERT_TRUE only leaves this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
// stop their own test as well.
void connect(S3ClientManager& manager, const MotoPeer& peer, const std::string& bucket) {
  add_client(manager, peer.endpoint(), peer.access_key, peer.secret_key);
  ASSERT_TRUE(manager.create_bucket("c", bucket, std::nullopt).has_value());
}

// Collects the object piece by piece. A failed download is recorded without ending the test, and
// whatever arrived until then is returned.
std::string download(const S3ClientManager& manager, const std::string& bucket, const std::string& key) {
  std::string bytes;
  auto got = manager.download_object("c", bucket, key, [&](std::string_view piece) -> utils::Status {
    bytes.append(piece);
    return {};
  });
  EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().render());
  return bytes;
}

TEST(S3MultipartMoto, LargeBodiesGoInPartsAndReadBackWhole) {
  TESSALINE_REQUIRE_MOTO(checking, moto_peer);
  TESSALINE_REQUIRE_MOTO(open, moto_open_peer);
  // Makes three parts, which is where the "-3" in the ETag below comes from.
  const auto bytes = pattern(2 * PART_SIZE + 54321);
  const auto folder = std::filesystem::temp_directory_path() / ("tl-multipart-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "big.bin";
  // The temporary stream closes at the end of this statement, so the file is flushed before an
  // upload opens it.
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The store's checksum of the whole: the CRC32 of the parts' CRC32s (moto's HEAD leaves out the
  // "-3" of their count).
  std::string crcs;
  // Cuts the bytes where the upload does. The three checksums go in as raw bytes, 12 in all, not
  // as Base64 or hex text.
  for (std::size_t at = 0; at < bytes.size(); at += PART_SIZE) {
    auto crc = raw_crc(std::string_view(bytes).substr(at, PART_SIZE));
    crcs.append(reinterpret_cast<const char*>(crc.data()), crc.size());
  }
  const auto composite = crc32_base64(crcs);

  struct Row {
    const char* name;
    // A reference, so that rows can be told apart by the address of their peer.
    const MotoPeer& peer;
    bool from_file;
    std::string key;
  };
  // moto's key checking mis-signs "+", "%" and non-ASCII keys (boto3's fail there too): those go
  // to the open store.
  const Row rows[] = {
      {"file, checked keys", checking, true, "big files/part one.bin"},
      {"page body, checked keys", checking, false, "big files/part two.bin"},
      {"file, awkward key", open, true, "b+c%d#e/ä ö.bin"},
      {"page body, awkward key", open, false, "b+c%d#e/ü.bin"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    S3ClientManager manager;
    // Two rows share each bucket, so the second one calls create_bucket for a bucket that already
    // exists and expects success.
    const auto bucket = bucket_name(&row.peer == &checking ? "multipart" : "multipart-open");
    ASSERT_NO_FATAL_FAILURE(connect(manager, row.peer, bucket));
    UploadBody body;
    // A file body names only the path; a producer body has to state its size as well.
    if (row.from_file)
      body.file = file;
    else
      body = UploadBody{.producer = producer_of(bytes, 65'537), .size = bytes.size()};
    auto stored = manager.upload_object("c", bucket, row.key, body, "text/csv");
    ASSERT_TRUE(stored.has_value()) << stored.error().render() << " " << failure_description(stored.error());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(download(manager, bucket, row.key) == bytes);
    auto metadata = manager.get_object_metadata("c", bucket, row.key);
    ASSERT_TRUE(metadata.has_value());
    EXPECT_TRUE((*metadata)["ETag"].ends_with("-3\"")) << (*metadata)["ETag"];
    EXPECT_EQ((*metadata)["ContentType"], "text/csv");
    EXPECT_EQ((*metadata)["ContentLength"], std::to_string(bytes.size()));
    // The curl request is unsigned, so this check runs only against the open store.
    if (&row.peer == &open) {
      // curl sends the path as written, so the keys are encoded by hand here: + is %2B, % is %25,
      // # is %23 and ä is %C3%A4.
      auto head = run(fmt::format("curl -s -I -H 'x-amz-checksum-mode: ENABLED' '{}/{}/{}'", open.endpoint(), bucket,
                                  row.from_file ? "b%2Bc%25d%23e/%C3%A4%20%C3%B6.bin" : "b%2Bc%25d%23e/%C3%BC.bin"));
      EXPECT_NE(head.find("x-amz-checksum-crc32: " + composite), std::string::npos) << head;
    }
    // The store keeps its objects in memory.
    EXPECT_TRUE(manager.delete_object("c", bucket, row.key).has_value());
  }
  // A file under the threshold is still one request.
  S3ClientManager manager;
  // The bucket was created by the first rows of the loop, so only the client is added here.
  const auto bucket = bucket_name("multipart");
  add_client(manager, checking.endpoint(), checking.access_key, checking.secret_key);
  // One byte below the threshold, the largest body that must still go as a single request.
  const auto small = bytes.substr(0, MULTIPART_THRESHOLD - 1);
  UploadBody body{.producer = producer_of(small, 1 << 20), .size = small.size()};
  ASSERT_TRUE(manager.upload_object("c", bucket, "small.bin", body, std::nullopt).has_value());
  auto metadata = manager.get_object_metadata("c", bucket, "small.bin");
  ASSERT_TRUE(metadata.has_value());
  // An ETag without a dash shows that the object was not put together from parts.
  EXPECT_EQ((*metadata)["ETag"].find('-'), std::string::npos) << (*metadata)["ETag"];
  EXPECT_TRUE(download(manager, bucket, "small.bin") == small);
  // small.bin is still in the bucket, so this also expects delete_bucket to cope with one that is
  // not empty.
  EXPECT_TRUE(manager.delete_bucket("c", bucket).has_value());
  std::filesystem::remove_all(folder);
}

TEST(S3MultipartMoto, ABodyThatBreaksOffLeavesNothingStored) {
  // The open store, whose upload listing curl can read unsigned.
  TESSALINE_REQUIRE_MOTO(peer, moto_open_peer);
  S3ClientManager manager;
  const auto bucket = bucket_name("multipart-cut");
  ASSERT_NO_FATAL_FAILURE(connect(manager, peer, bucket));
  const auto bytes = pattern(4 * PART_SIZE);
  // Breaks off at one and a half parts: the first part can be sent whole, the second never fills.
  UploadBody body{.producer = producer_of(bytes, 1 << 20, PART_SIZE + PART_SIZE / 2), .size = bytes.size()};
  auto stored = manager.upload_object("c", bucket, "cut.bin", body, std::nullopt);
  ASSERT_FALSE(stored.has_value());
  // The producer's own error comes back unchanged, without the "Failed to upload object" prefix
  // seen for a refusal by the store.
  EXPECT_EQ(stored.error().render(), "The upload broke off: cancelled");
  EXPECT_FALSE(manager.get_object_metadata("c", bucket, "cut.bin").has_value());
  auto uploads = run(fmt::format("curl -s '{}/{}?uploads'", peer.endpoint(), bucket));
  // Shows that a real listing came back; without it, an error page would also pass the check for
  // no open uploads.
  EXPECT_NE(uploads.find("ListMultipartUploadsResult"), std::string::npos) << uploads;
  EXPECT_EQ(uploads.find("<Upload>"), std::string::npos) << uploads;
}

TEST(S3MultipartMoto, AnAbortWaitsForThePartsStillUnderWay) {
  // A cancelled page stream still has parts on their way to the store; aborted before they end, a
  // part would outlive the abort (moto fails such an abort outright).
  TESSALINE_REQUIRE_MOTO(peer, moto_open_peer);
  S3ClientManager manager;
  const auto bucket = bucket_name("multipart-abort");
  ASSERT_NO_FATAL_FAILURE(connect(manager, peer, bucket));
  const auto bytes = pattern(3 * PART_SIZE);
  auto upload =
      manager.create_multipart_upload("c", bucket, "late.bin", static_cast<std::int64_t>(bytes.size()), std::nullopt);
  ASSERT_TRUE(upload.has_value());
  // Two signals fix the order of events: halfway tells the test that two parts have been handed
  // out, and cut lets the producer fail.
  std::promise<void> halfway;
  std::promise<void> cut;
  // Shared, so waiting again on a later producer call is allowed.
  auto cut_future = cut.get_future().share();
  std::size_t at = 0;
  bool told = false;
  UploadBody body{
      .producer = [&](std::span<char> out) -> utils::Result<std::size_t> {
        // Two parts whole, then the page goes away.
        if (at == 2 * PART_SIZE) {
          // Setting a promise twice throws, so told guards against a second call of the producer
          // at this point.
          if (!told) halfway.set_value();
          told = true;
          cut_future.wait();
          return std::unexpected(utils::Error::io("The upload broke off", "cancelled"));
        }
        // Stops exactly at the end of the second part, so the equality check above is sure to be
        // met.
        auto count = std::min<std::size_t>(out.size(), 2 * PART_SIZE - at);
        std::copy_n(bytes.data() + at, count, out.data());
        at += count;
        return count;
      },
      .size = bytes.size(),
  };
  // Runs on its own thread because the producer blocks until cut is set. The lambdas hold
  // references to locals here, so both futures must finish before the test returns.
  auto stream = std::async(std::launch::async, [&] {
    return manager.upload_parts("c", bucket, "late.bin", upload->upload_id, 1,
                                static_cast<std::int64_t>(upload->part_size), body);
  });
  halfway.get_future().wait();
  auto aborted = std::async(std::launch::async,
                            [&] { return manager.abort_multipart_upload("c", bucket, "late.bin", upload->upload_id); });
  // A timeout is the expected result: while the part stream is still open, the abort must not
  // return.
  EXPECT_EQ(aborted.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  // Releases the blocked producer. Both get() calls below depend on it and would otherwise wait
  // forever.
  cut.set_value();
  auto sent = stream.get();
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().render(), "The upload broke off: cancelled");
  auto done = aborted.get();
  // Once the stream has ended, the delayed abort has to succeed, and the listing below must show
  // no open upload.
  EXPECT_TRUE(done.has_value()) << (done ? "" : failure_description(done.error()));
  auto uploads = run(fmt::format("curl -s '{}/{}?uploads'", peer.endpoint(), bucket));
  EXPECT_NE(uploads.find("ListMultipartUploadsResult"), std::string::npos) << uploads;
  EXPECT_EQ(uploads.find("<Upload>"), std::string::npos) << uploads;
}

}  // namespace
}  // namespace tessaline::database::s3
