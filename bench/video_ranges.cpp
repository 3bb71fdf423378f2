// The video server on a sparse 2 GiB preview: one whole download and 200 seeks (a 1 MiB range at
// a random offset each), fetched with curl as a media element would, plus the resident memory the
// server added.
//   ninja -C build video_ranges && ./build/video_ranges
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "services/video_server/video_server.hpp"

namespace {

constexpr std::uint64_t SIZE = 2ull * 1024 * 1024 * 1024;
constexpr std::uint64_t SEEK_LENGTH = 1024 * 1024;
constexpr int SEEKS = 200;

std::uint64_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
  return 0;
}

double run(const std::string& command) {
  auto started = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

int main() {
  using namespace tessaline::services::video_server;
  auto root = std::filesystem::temp_directory_path() / fmt::format("tessaline-video-bench-{}", ::getpid());
  std::filesystem::create_directories(root);
  auto file = root / "large.mp4";
  int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(SIZE)) != 0) return 1;
  ::close(fd);

  VideoServerOptions options;
  options.previews_dir = root;
  options.first_port = 0;
  options.last_port = 0;
  auto server = serve_video_files(options);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().render().c_str());
    return 1;
  }
  // The path's own slashes may stand unencoded: the route takes everything after "/video/".
  auto url = fmt::format("http://127.0.0.1:{}/video/{}", server->port, file.string());

  auto before = resident_kib();
  double whole = run(fmt::format("curl -s -o /dev/null '{}'", url));
  std::mt19937_64 random(42);
  std::string seeks;
  for (int index = 0; index < SEEKS; ++index) {
    auto start = random() % (SIZE - SEEK_LENGTH);
    seeks += fmt::format(" -o /dev/null -H 'Range: bytes={}-{}' '{}'", start, start + SEEK_LENGTH - 1, url);
  }
  // One curl process keeps its connection, as a media element does.
  double seeking = run("curl -s" + seeks);
  auto after = resident_kib();

  std::printf("whole 2 GiB download: %.2f s (%.0f MiB/s)\n", whole, SIZE / 1048576.0 / whole);
  std::printf("%d seeks of 1 MiB: %.2f s (%.2f ms each)\n", SEEKS, seeking, seeking * 1000 / SEEKS);
  std::printf("resident memory added: %llu KiB\n",
              static_cast<unsigned long long>(after > before ? after - before : 0));
  server->stop.set_value();
  server->ended.wait();
  std::filesystem::remove_all(root);
  return 0;
}
