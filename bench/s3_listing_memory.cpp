// Peak memory of reading one object listing answer of 10, 30, 100 and 300 MB (a store that ignores
// max-keys, or a hostile one), from a loopback stand-in that writes each answer as it goes.
// Prints, per size, the program's peak resident growth while reading it and what came of it (the
// keys and the memory they are kept in, or the refusal).
//
//   ninja -C build s3_listing_memory && build/s3_listing_memory
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "database/s3/s3_client.hpp"
#include "support/loopback_acceptor.hpp"
#include "utils/free_memory.hpp"

namespace {

using tessaline::database::s3::S3ClientConfig;
using tessaline::database::s3::S3ClientManager;

long long status_kb(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stoll(line.substr(field.size()));
  return 0;
}

// Starts the peak over from the present.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr std::string_view HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult><Name>b</Name>"
    "<IsTruncated>false</IsTruncated>";
constexpr std::string_view TAIL = "</ListBucketResult>";

// One entry of a fixed size, as a store writes it.
std::string entry(long long index) {
  return fmt::format(
      "<Contents><Key>data/2024/meters/{:012}.csv</Key><LastModified>2024-05-01T08:30:00.000Z</LastModified>"
      "<ETag>&quot;9b2cf535f27731c974343645a3985328&quot;</ETag><Size>1024</Size>"
      "<StorageClass>STANDARD</StorageClass></Contents>\n",
      index);
}

// Answers GET /mbN with a listing of about N MB, written piece by piece.
void serve(int client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    auto got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  auto at = request.find("/mb");
  long long megabytes = at == std::string::npos ? 1 : std::stoll(request.substr(at + 3));
  const auto entry_size = static_cast<long long>(entry(0).size());
  long long count = megabytes * 1'000'000 / entry_size;
  long long length = static_cast<long long>(HEAD.size() + TAIL.size()) + count * entry_size;
  std::string out = fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      length, HEAD);
  for (long long index = 0; index < count; ++index) {
    out += entry(index);
    if (out.size() < (1 << 16)) continue;
    if (::send(client, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return;
    out.clear();
  }
  out += TAIL;
  ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
}

}  // namespace

int main() {
  // In this process: it holds no more than one piece of an answer at a time.
  tessaline::testing::LoopbackAcceptor store(serve);
  S3ClientManager manager;
  S3ClientConfig config;
  config.endpoint = fmt::format("http://127.0.0.1:{}", store.port());
  config.access_key = "key";
  config.secret_key = "secret";
  config.path_style = true;
  config.timeout = std::chrono::minutes(5);
  manager.add_client("bench", config);
  std::printf("%-10s %16s  %s\n", "answer", "peak growth", "outcome");
  for (int megabytes : {10, 30, 100, 300}) {
    // What an earlier answer left to the allocator is given back first.
    tessaline::utils::release_free_memory();
    long long before = status_kb("VmRSS:");
    reset_peak();
    std::string outcome;
    {
      auto listed = manager.list_objects("bench", fmt::format("mb{}", megabytes), {});
      if (listed) {
        // What the program keeps of the answer: the records and their texts' own storage.
        std::size_t kept = listed->objects.capacity() * sizeof(listed->objects[0]);
        auto text = [](const std::string& part) { return part.capacity() > 15 ? part.capacity() + 1 : 0; };
        for (const auto& object : listed->objects)
          kept += text(object.key) + text(object.name) + text(object.last_modified) +
                  (object.etag ? text(*object.etag) : 0) + (object.storage_class ? text(*object.storage_class) : 0);
        outcome =
            fmt::format("{} keys kept in {:.1f} MiB", listed->objects.size(), static_cast<double>(kept) / (1 << 20));
      } else {
        outcome = listed.error().render();
      }
    }
    long long peak = status_kb("VmHWM:") - before;
    std::printf("%4d MB    %12.1f MiB  %s\n", megabytes, static_cast<double>(peak) / 1024.0, outcome.c_str());
  }
  return 0;
}
