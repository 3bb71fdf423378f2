// Upload and download of one large object against moto (tests/peers/moto.sh), by our S3 client
// and by boto3 in the same run; prints MB/s of each, the ratio and our peak memory.
//
//   ninja -C build s3_transfer && build/s3_transfer            (1024 MB)
//   TESSALINE_BENCH_MB=256 build/s3_transfer
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "database/s3/s3_client.hpp"
#include "utils/local_files.hpp"
#include "peers/moto_peer.hpp"
#include "support/peer_process.hpp"
#include "support/source_dir.hpp"
#include "utils/free_memory.hpp"

namespace {

using tessaline::database::s3::S3ClientConfig;
using tessaline::database::s3::S3ClientManager;
using tessaline::database::s3::UploadBody;
using tessaline::utils::AtomicFileSink;

// Finds the VmHWM line, the highest resident size since the process began or since the last
// reset_peak, and skips its six-character label; stoll passes over the padding and stops before
// the unit. Gives 0 if no such line can be read.
long long peak_resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
  return 0;
}

std::string run(const std::string& command) { return tessaline::testing::command_output(command); }

// The steady clock does not jump when the system time is changed, so a long transfer cannot come
// out short or negative.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes its arguments in the order main passes them and prints four durations in the order main's
// sscanf reads them; change either side only together with the other. The first pair times boto3's
// managed transfers, the second pair plain put_object and get_object, the latter written out in 1
// MiB chunks.
constexpr const char* BOTO3 = R"(
import sys, time, boto3, botocore
port, ak, sk, bucket, source, target = sys.argv[1:]
s3 = boto3.client("s3", endpoint_url="http://127.0.0.1:%s" % port, region_name="us-east-1",
                  aws_access_key_id=ak, aws_secret_access_key=sk,
                  config=botocore.config.Config(s3={"addressing_style": "path"}))
start = time.monotonic(); s3.upload_file(source, bucket, "boto3.bin"); up = time.monotonic() - start
start = time.monotonic(); s3.download_file(bucket, "boto3.bin", target); down = time.monotonic() - start
start = time.monotonic()
with open(source, "rb") as body: s3.put_object(Bucket=bucket, Key="boto3-single.bin", Body=body)
single_up = time.monotonic() - start
start = time.monotonic()
with open(target, "wb") as out:
    for chunk in s3.get_object(Bucket=bucket, Key="boto3-single.bin")["Body"].iter_chunks(1 << 20): out.write(chunk)
single_down = time.monotonic() - start
print(up, down, single_up, single_down)
)";

}  // namespace

//! Starts the peak over from what is resident now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

int main() {
  // As the program runs.
  tessaline::utils::tune_allocator();
  const auto& peer = tessaline::testing::moto_peer();
  if (!peer) {
    std::cerr << "moto did not start (tests/peers/moto.sh)\n";
    return 1;
  }
  std::size_t megabytes = 1024;
  if (const char* set = std::getenv("TESSALINE_BENCH_MB")) megabytes = std::stoul(set);
  // The process id keeps the files of two runs at the same time apart; the bucket name below uses
  // it likewise.
  auto dir = std::filesystem::temp_directory_path() / ("tessaline-s3-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto source = dir / "source.bin";
  {
    // The inner scope closes the stream, so the whole file is flushed before the upload opens it.
    // Each block is 1 << 20 bytes, so a setting of 256 writes 268,435,456 bytes.
    std::ofstream file(source, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t chunk = 0; chunk < megabytes; ++chunk) {
      // Marks every 512th byte so that blocks differ. As 512 is a multiple of 256, the cast leaves
      // only chunk * 31 modulo 256: block 1 is marked with 31, block 9 with 279 - 256 = 23, and
      // the pattern repeats after 256 blocks.
      for (std::size_t at = 0; at < block.size(); at += 512) block[at] = static_cast<char>(chunk * 31 + at);
      file.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  S3ClientManager manager;
  S3ClientConfig config;
  config.endpoint = peer->endpoint();
  config.access_key = peer->access_key;
  config.secret_key = peer->secret_key;
  // The bucket goes in the URL path, the same addressing the boto3 script asks for.
  config.path_style = true;
  manager.add_client("bench", config);
  std::string bucket = "tl-bench-" + std::to_string(::getpid());
  if (auto made = manager.create_bucket("bench", bucket, std::nullopt); !made) {
    std::cerr << made.error().render() << ": " << tessaline::database::s3::failure_description(made.error()) << "\n";
    return 1;
  }
  // Taken after the source file is written and the bucket made, so that the cost of both is in the
  // baseline and not in the upload's growth.
  auto baseline_kb = peak_resident_kb();

  auto start = std::chrono::steady_clock::now();
  if (auto up = manager.upload_object("bench", bucket, "ours.bin", UploadBody{.file = source}, std::nullopt); !up) {
    std::cerr << "upload: " << up.error().render() << "\n";
    return 1;
  }
  double our_up = seconds_since(start);
  // Must be read before reset_peak, which discards the upload's high mark; without the reset the
  // download would report at least the upload's peak.
  auto upload_peak_kb = peak_resident_kb();
  reset_peak();
  start = std::chrono::steady_clock::now();
  {
    // The scope ends before the clock is read, so committing and destroying the sink count as
    // download time.
    AtomicFileSink sink(dir / "ours.out");
    auto down =
        manager.download_object("bench", bucket, "ours.bin", [&](std::string_view piece) { return sink.write(piece); });
    // The commit is tried only if the download succeeded.
    if (!down || !sink.commit()) {
      std::cerr << "download failed\n";
      return 1;
    }
  }
  double our_down = seconds_since(start);
  auto peak_kb = peak_resident_kb();

  // Only the last line of the script's output is kept, as the path of the interpreter; its newline
  // is stripped below, since it would otherwise end up inside the quoted command.
  auto python = run("bash '" + std::string(TESSALINE_SOURCE_DIR) + "/tests/peers/setup_peer_venv.sh' | tail -1");
  while (!python.empty() && python.back() == '\n') python.pop_back();
  auto script = dir / "boto3_bench.py";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before it is run.
  std::ofstream(script) << BOTO3;
  auto times =
      run(fmt::format("'{}' '{}' {} '{}' '{}' '{}' '{}' '{}'", python, script.string(), peer->port, peer->access_key,
                      peer->secret_key, bucket, source.string(), (dir / "boto3.out").string()));
  // A figure missing from the output stays 0, which rate turns into 0.0 instead of dividing by it.
  double boto_up = 0, boto_down = 0, single_up = 0, single_down = 0;
  std::sscanf(times.c_str(), "%lf %lf %lf %lf", &boto_up, &boto_down, &single_up, &single_down);

  auto rate = [&](double seconds) { return seconds > 0 ? static_cast<double>(megabytes) / seconds : 0.0; };
  fmt::print("object: {} MB against moto on loopback\n", megabytes);
  // A ratio above 1 means our client was faster: 300 MB/s against 200 prints 1.50.
  fmt::print(
      "upload    ours {:8.1f} MB/s | boto3 upload_file {:8.1f} MB/s (ratio {:.2f}) | boto3 put_object {:8.1f} MB/s "
      "(ratio {:.2f})\n",
      rate(our_up), rate(boto_up), rate(our_up) / rate(boto_up), rate(single_up), rate(our_up) / rate(single_up));
  fmt::print(
      "download  ours {:8.1f} MB/s | boto3 download_file {:6.1f} MB/s (ratio {:.2f}) | boto3 get_object {:8.1f} MB/s "
      "(ratio {:.2f})\n",
      rate(our_down), rate(boto_down), rate(our_down) / rate(boto_down), rate(single_down),
      rate(our_down) / rate(single_down));
  // What the bench holds before any transfer depends on what the linker pulled in with it (the
  // window's libraries, mapped and relocated), so the growth is printed beside each peak.
  fmt::print(
      "our peak resident memory: upload {:.1f} MiB ({:.1f} MiB more than before the transfers), download {:.1f} MiB "
      "({:.1f} MiB more); before the transfers {:.1f} MiB\n",
      upload_peak_kb / 1024.0, (upload_peak_kb - baseline_kb) / 1024.0, peak_kb / 1024.0,
      (peak_kb - baseline_kb) / 1024.0, baseline_kb / 1024.0);
  (void)manager.delete_bucket("bench", bucket);
  // With an error code remove_all reports a failed removal instead of throwing, so cleanup cannot
  // change the exit status once the results are printed.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
