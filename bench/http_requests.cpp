// Small requests through the HTTP client (a fresh easy handle per request, connections, names and
// TLS sessions shared) against a real InfluxDB 1.x server's /ping, next to the same requests on one
// reused libcurl handle in the same run; prints requests per second of each and their ratio, then
// the client's rate from four threads at once.
//   ninja -C build http_requests && ./build/http_requests [requests]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "peers/influxdb1_peer.hpp"
#include "utils/http_client.hpp"

using namespace tessaline;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

//! The same requests on one easy handle kept for all of them.
double reused_handle_rate(const std::string& url, std::size_t requests) {
  CURL* handle = curl_easy_init();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
  auto start = Clock::now();
  for (std::size_t index = 0; index < requests; ++index)
    if (curl_easy_perform(handle) != CURLE_OK) std::fprintf(stderr, "curl request failed\n");
  double rate = static_cast<double>(requests) / seconds_since(start);
  curl_easy_cleanup(handle);
  return rate;
}

double client_rate(const utils::HttpClient& client, const std::string& url, std::size_t requests, unsigned threads) {
  std::atomic<std::size_t> failures{0};
  auto run = [&] {
    utils::HttpRequest request;
    request.url = url;
    for (std::size_t index = 0; index < requests / threads; ++index)
      if (!client.send(request)) ++failures;
  };
  auto start = Clock::now();
  std::vector<std::thread> workers;
  for (unsigned thread = 0; thread < threads; ++thread) workers.emplace_back(run);
  for (auto& worker : workers) worker.join();
  if (failures > 0) std::fprintf(stderr, "%zu requests failed\n", failures.load());
  return static_cast<double>(requests / threads * threads) / seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t requests = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5'000;
  const auto& peer = testing::influxdb1_peer(false);
  if (!peer) {
    std::fprintf(stderr, "no InfluxDB 1.x server (is /usr/bin/influxd installed?)\n");
    return 1;
  }
  const std::string url = fmt::format("http://127.0.0.1:{}/ping", peer->port);
  auto client = utils::HttpClient::build({});
  if (!client) return std::fprintf(stderr, "%s\n", client.error().render().c_str()), 1;
  (void)client_rate(*client, url, 100, 1);  // warm: the first connection
  double best_client = 0, best_reused = 0, best_parallel = 0;
  for (int round = 0; round < 3; ++round) {
    best_client = std::max(best_client, client_rate(*client, url, requests, 1));
    best_reused = std::max(best_reused, reused_handle_rate(url, requests));
    best_parallel = std::max(best_parallel, client_rate(*client, url, requests, 4));
  }
  std::printf("%zu GET /ping, best of 3:\n", requests);
  std::printf("  HTTP client (fresh handle, shared connections): %8.0f requests/s\n", best_client);
  std::printf("  one reused libcurl handle:                      %8.0f requests/s\n", best_reused);
  std::printf("  ratio: %.2f\n", best_client / best_reused);
  std::printf("  HTTP client, 4 threads:                         %8.0f requests/s\n", best_parallel);
  return 0;
}
