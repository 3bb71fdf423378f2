// How long the version detection takes on the ports of the real IoTDB servers (uncompressed,
// compressed and TLS RPC), with the detector's own settings (5 s per probe); prints the fastest and
// the slowest of a few rounds per server and what was found.
//   ninja -C build iotdb_detection && ./build/iotdb_detection [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "peers/iotdb_peer.hpp"
#include "services/database_version_detector.hpp"

using namespace tessaline;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  struct Server {
    const char* name;
    const std::optional<testing::IotdbPeer>& peer;
  };
  const Server servers[] = {{"uncompressed RPC", testing::iotdb_peer()},
                            {"compressed RPC", testing::iotdb_compact_peer()},
                            {"TLS RPC", testing::iotdb_tls_peer()}};
  for (const auto& server : servers) {
    if (!server.peer) return std::fprintf(stderr, "no IoTDB server (%s): tests/peers/iotdb.sh\n", server.name), 1;
    services::DetectorSettings settings;
    settings.ca_file = server.peer->ca_file;  // the TLS server's certificate, trusted as a private authority
    auto detector = services::DatabaseVersionDetector::create(settings);
    if (!detector) return std::fprintf(stderr, "%s\n", detector.error().render().c_str()), 1;
    std::vector<double> took;
    services::VersionDetectionResult last;
    for (int round = 0; round < rounds; ++round) {
      const auto start = Clock::now();
      last = detector->detect(services::DetectionRequest{.host = "127.0.0.1", .port = server.peer->port});
      took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(took.begin(), took.end());
    std::printf("%-17s %s %-12s fastest %7.1f ms, slowest %7.1f ms over %d rounds\n", server.name,
                last.success ? "found" : "NOT FOUND", last.version_info ? last.version_info->version.c_str() : "-",
                took.front(), took.back(), rounds);
  }
  return 0;
}
