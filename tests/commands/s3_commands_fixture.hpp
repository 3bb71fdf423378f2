#pragma once
// The object-storage commands' tests against a real S3 store (moto's server mode, tests/peers/moto.sh):
// the store's configuration, files and the peers' own boto3 as the reference reader.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/s3/multipart_upload.hpp"
#include "database/s3/s3_client.hpp"
#include "ipc/body_pipe.hpp"
#include "support/peer_process.hpp"
#include "peers/moto_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "support/ipc_harness.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"

// Their own namespace: a helper of the same name in another test file stays apart.
namespace tessaline::commands::s3_commands_tests {

using database::s3::S3ClientManager;
using nlohmann::json;
using testing::MotoPeer;

inline std::string unique_bucket(std::string_view stem) {
  return std::string("tl-") + std::string(stem) + "-" + std::to_string(::getpid());
}

inline json config_of(const MotoPeer& peer, const std::string& access, const std::string& secret) {
  return {{"endpoint", "127.0.0.1:" + std::to_string(peer.port)},
          {"region", "us-east-1"},
          {"access_key", access},
          {"secret_key", secret},
          {"use_ssl", false},
          {"path_style", true}};
}

// Peak resident memory of this process, in bytes.
inline std::int64_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

struct TempDir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("tessaline-s3-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string run(const std::string& command) { return tessaline::testing::command_output(command); }

//! The peers' own boto3 as the reference reader: runs `body` with `s3` a client of the store and
//! `refused(call)` the store's error answer to a call (or None), and answers what it leaves in `out`.
inline json boto3(const MotoPeer& peer, const std::string& access, const std::string& secret, const std::string& body) {
  testing::TempDir folder;
  auto script = folder.path() / "reference.py";
  std::ofstream(script) << "import json, sys, boto3, botocore\n"
                           "s3 = boto3.client('s3', endpoint_url=sys.argv[1], region_name='us-east-1',\n"
                           "                  aws_access_key_id=sys.argv[2], aws_secret_access_key=sys.argv[3])\n"
                           "def refused(call):\n"
                           "    try:\n"
                           "        call()\n"
                           "        return None\n"
                           "    except botocore.exceptions.ClientError as failure:\n"
                           "        error = failure.response['Error']\n"
                           "        return {'code': error['Code'], 'message': error.get('Message', ''),\n"
                           "                'status': failure.response['ResponseMetadata']['HTTPStatusCode']}\n"
                           "out = None\n"
                        << body << "\nprint(json.dumps(out))\n";
  auto output = run(fmt::format("'{}' '{}' '{}' '{}' '{}'", testing::peer_python(), script.string(), peer.endpoint(),
                                access, secret));
  auto parsed = json::parse(output, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << output;
  return parsed;
}

//! What the program answers for a refused request, from the store's answer as boto3 read it.
inline std::string refusal_text(std::string_view context, const json& answer) {
  if (!answer.is_object()) return "boto3 saw no refusal";
  return fmt::format("{}: {}: {} (HTTP {})", context, answer["code"].get<std::string>(),
                     answer["message"].get<std::string>(), answer["status"].get<int>());
}

class S3Commands : public ::testing::Test {
 protected:
  testing::IpcHarness ipc{testing::IpcOptions{.answer_limit = std::chrono::minutes(5)}};
  std::shared_ptr<S3ClientManager> manager =
      ipc.manage_as<database::s3::ObjectStore>(std::make_shared<S3ClientManager>());
  testing::TempDir config_folder;
  std::shared_ptr<services::ConnectionService> connections = ipc.manage(
      services::ConnectionService::create_at(config_folder.path() / "connections.json", testing::test_cipher()));

  //! Connects "moto" with the peer's full keys and makes `bucket`.
  void connect(const MotoPeer& peer, const std::string& bucket = {}) {
    auto answer = ipc.call("s3_connect",
                           {{"connectionId", "moto"}, {"config", config_of(peer, peer.access_key, peer.secret_key)}});
    ASSERT_TRUE(answer.resolved) << answer.text;
    if (!bucket.empty()) {
      auto made = ipc.call("s3_create_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}});
      ASSERT_TRUE(made.resolved) << made.text;
    }
  }

  //! Puts the keys with a few threads, each object holding its key.
  void put_keys(const std::string& bucket, const std::vector<std::string>& keys) {
    std::atomic<std::size_t> next = 0;
    std::atomic<int> failures = 0;
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 8; ++worker)
      workers.emplace_back([&] {
        for (std::size_t index; (index = next++) < keys.size();) {
          database::s3::UploadBody body{.bytes = keys[index]};
          if (!manager->upload_object("moto", bucket, keys[index], body, std::nullopt)) ++failures;
        }
      });
    for (auto& worker : workers) worker.join();
    ASSERT_EQ(failures.load(), 0);
  }

  json call_json(const std::string& name, json args) {
    return testing::resolved_value(name, ipc.call(name, std::move(args)));
  }
};

}  // namespace tessaline::commands::s3_commands_tests
