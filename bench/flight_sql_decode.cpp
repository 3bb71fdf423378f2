// Decoding a 1,000,000-row (or [rows]), 5-column Arrow stream (timestamp, dictionary tag, float, integer,
// text) served by the pyarrow Flight SQL test server into a QueryResult and the answer text that
// execute_query sends (every row once), through the 3.x driver.
// Prints, best of several runs after a warm-up: the driver's query (GetFlightInfo, DoGet, Arrow
// decoding, rows), the result, the answer text and their sum; then the same stream's parts apart
// (the bare DoGet read, the Arrow decoding of its messages, the rows made of its batches); then
// pyarrow's read_all() of the same stream from the same server (best of three) and the ratios; and
// the answer as execute_query sends it to the page, written while the batches arrive (each batch's
// row text written from its columns, beside the reading).
// Run: ninja -C build flight_sql_decode && build/flight_sql_decode [runs] [rows] [streamed]
// ("streamed": only the streamed answer, each run's time printed, to profile it alone).
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/influxdb/arrow_ipc.hpp"
#include "database/influxdb/flight_rows.hpp"
#include "database/influxdb/v3_driver.hpp"
#include "database/model/query_result.hpp"
#include "support/peer_process.hpp"
#include "flight.grpc.pb.h"
#include "support/source_dir.hpp"
#include "utils/free_memory.hpp"

using namespace tessaline;
using namespace tessaline::database;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point started) { return std::chrono::duration<double>(Clock::now() - started).count(); }

struct Message {
  std::string header;
  std::shared_ptr<const std::string> body;
};

//! The bare DoGet of the bench ticket, as pyarrow's reference reads it: the messages as received.
std::vector<Message> read_messages(arrow::flight::protocol::FlightService::Stub& stub, const std::string& statement) {
  grpc::ClientContext context;
  arrow::flight::protocol::Ticket ticket;
  ticket.set_ticket(statement);
  auto reader = stub.DoGet(&context, ticket);
  std::vector<Message> messages;
  arrow::flight::protocol::FlightData data;
  while (reader->Read(&data))
    messages.push_back({data.data_header(), std::make_shared<const std::string>(std::move(*data.mutable_data_body()))});
  auto status = reader->Finish();
  if (!status.ok()) {
    std::fprintf(stderr, "DoGet failed: %s\n", status.error_message().c_str());
    std::exit(1);
  }
  return messages;
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator set up as the program sets it up: large blocks mapped and unmapped.
  utils::tune_allocator();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // The server's bench table of this many rows.
  const std::string statement = argc > 2 ? "bench:" + std::to_string(std::max(1, std::atoi(argv[2]))) : "bench";
  testing::PeerProcess server({testing::peer_python(),
                               std::string(TESSALINE_SOURCE_DIR) + "/tests/peers/flight_sql_server.py", "--record",
                               "/dev/null"});
  ConnectionConfig config;
  config.host = "127.0.0.1";
  config.port = server.port();
  config.timeout = 120;
  config.v2_config = InfluxDBV2Config{"", "", "bench", false};
  auto driver = influxdb::make_v3_driver(config);
  if (!driver) {
    std::fprintf(stderr, "%s\n", driver.error().render().c_str());
    return 1;
  }
  const bool streamed_only = argc > 3 && std::string_view(argv[3]) == "streamed";
  double best_query = 1e9, best_result = 1e9, best_text = 1e9, best_total = 1e9;
  std::size_t text_bytes = 0;
  std::uint64_t rows = 0;
  for (int run = 0; run <= (streamed_only ? 0 : runs); ++run) {
    auto started = Clock::now();
    auto answer = (*driver)->query({std::nullopt, statement, std::nullopt, influxdb::QueryLanguage::SQL});
    if (!answer) {
      std::fprintf(stderr, "%s\n", answer.error().render().c_str());
      return 1;
    }
    const double query_seconds = since(started);
    auto stage = Clock::now();
    QueryResult result = query_result_from_items(std::move(answer->results), answer->execution_time_ms.value_or(0));
    const double result_seconds = since(stage);
    stage = Clock::now();
    const std::string text = query_answer_to_json(result);
    const double text_seconds = since(stage);
    const double seconds = since(started);
    rows = *result.row_count;
    text_bytes = text.size();
    if (run == 0) {
      std::printf("warm-up (server builds its table): %llu rows in %.2f s\n", static_cast<unsigned long long>(rows),
                  seconds);
      continue;
    }
    best_query = std::min(best_query, query_seconds);
    best_result = std::min(best_result, result_seconds);
    best_text = std::min(best_text, text_seconds);
    best_total = std::min(best_total, seconds);
    std::printf("run %d: %.3f s (driver %.3f, result %.3f, answer text %.3f)\n", run, seconds, query_seconds,
                result_seconds, text_seconds);
  }
  std::printf("%llu rows x 5 columns, %.1f MB of answer text\n", static_cast<unsigned long long>(rows),
              text_bytes / 1e6);
  std::printf("best: driver %.3f s, result %.3f s, answer text %.3f s (%.0f MB/s); whole %.3f s = %.0f rows/s\n",
              best_query, best_result, best_text, text_bytes / 1e6 / best_text, best_total,
              static_cast<double>(rows) / best_total);

  // The same as execute_query runs it for the page: the answer written while the batches arrive
  // and taken in pieces (the pieces are dropped here, as a transport hands them on).
  double best_streamed = 1e9;
  for (int run = 0; run < runs; ++run) {
    std::size_t sent = 0;
    auto started = Clock::now();
    StreamedAnswer streamed([&sent](std::string piece) {
      sent += piece.size();
      return true;
    });
    std::uint64_t handed = 0;
    FirstSeriesSink sink(
        [&](Series&& piece) {
          handed += piece.values.size();
          return streamed.add(std::move(piece));
        },
        FirstSeriesSink::Use::Answer);
    sink.with_texts([&](const Series& head, std::shared_ptr<const RowText> rows) {
      handed += rows->size();
      return streamed.add_text(head, std::move(rows));
    });
    influxdb::DriverQuery query{std::nullopt, statement, std::nullopt, influxdb::QueryLanguage::SQL};
    query.sink = &sink;
    auto answer = (*driver)->query(query);
    if (!answer) {
      std::fprintf(stderr, "%s\n", answer.error().render().c_str());
      return 1;
    }
    QueryResult result = query_result_from_items(std::move(answer->results), answer->execution_time_ms.value_or(0));
    // As execute_query counts them: the rows handed on are in the count.
    result.row_count = result.row_count.value_or(0) + handed;
    sent += streamed.finish(result).size();
    const double seconds = since(started);
    // (Alone, the whole answer is the warm-up's, whose execution time may have more digits.)
    if (!streamed_only && sent != text_bytes)
      std::fprintf(stderr, "streamed answer of %zu bytes, whole %zu\n", sent, text_bytes);
    best_streamed = std::min(best_streamed, seconds);
    if (streamed_only) std::printf("streamed run %d: %.3f s\n", run + 1, seconds);
  }
  std::printf("streamed as execute_query sends it, best: %.3f s\n", best_streamed);
  if (streamed_only) return 0;

  // The driver's part apart: the bare stream read, its Arrow decoding, and the rows.
  grpc::ChannelArguments arguments;
  arguments.SetMaxReceiveMessageSize(-1);
  auto channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(server.port()),
                                           grpc::InsecureChannelCredentials(), arguments);
  auto stub = arrow::flight::protocol::FlightService::NewStub(channel);
  double best_read = 1e9, best_decode = 1e9, best_rows = 1e9, best_batch_text = 1e9;
  for (int run = 0; run < runs; ++run) {
    auto stage = Clock::now();
    auto messages = read_messages(*stub, statement);
    best_read = std::min(best_read, since(stage));
    stage = Clock::now();
    database::influxdb::arrow::StreamDecoder decoder(std::uint64_t{1} << 25);
    std::vector<database::influxdb::arrow::RecordBatch> batches;
    for (auto& message : messages) {
      if (message.header.empty()) continue;
      auto decoded = decoder.decode(message.header, message.body);
      if (!decoded) {
        std::fprintf(stderr, "%s\n", decoded.error().render().c_str());
        return 1;
      }
      if (*decoded) batches.push_back(std::move(**decoded));
    }
    best_decode = std::min(best_decode, since(stage));
    stage = Clock::now();
    database::influxdb::FlightSqlResult result;
    for (const auto& batch : batches)
      if (auto appended = database::influxdb::append_batch(batch, result); !appended) {
        std::fprintf(stderr, "%s\n", appended.error().render().c_str());
        return 1;
      }
    best_rows = std::min(best_rows, since(stage));
    // What the streamed answer does instead of the rows: each batch's text from its columns,
    // here on one thread.
    stage = Clock::now();
    std::size_t written = 0;
    for (auto& batch : batches) {
      auto text = database::influxdb::batch_text(std::move(batch));
      if (!text) {
        std::fprintf(stderr, "%s\n", text.error().render().c_str());
        return 1;
      }
      std::vector<std::string> pieces;
      (*text)->write(pieces, StreamedAnswer::PIECE_ROOM);
      for (const auto& piece : pieces) written += piece.size();
    }
    best_batch_text = std::min(best_batch_text, since(stage));
    if (written + 2 > text_bytes) std::fprintf(stderr, "batch texts of %zu bytes\n", written);
  }
  std::printf(
      "driver's parts apart, best: DoGet read %.3f s, Arrow decoding %.4f s, rows %.3f s; the streamed answer's "
      "row text from the batches instead, on one thread: %.3f s\n",
      best_read, best_decode, best_rows, best_batch_text);

  const std::string command = "'" + testing::peer_python() + "' '" + TESSALINE_SOURCE_DIR +
                              "/bench/flight_read_all.py' " + std::to_string(server.port()) + " '" + statement + "'";
  unsigned long long reference_rows = 0;
  double reference = 0;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    const int read = std::fscanf(pipe, "%llu %lf", &reference_rows, &reference);
    ::pclose(pipe);
    if (read == 2 && reference > 0) {
      std::printf("pyarrow read_all(): %llu rows in %.3f s (best of 3)\n", reference_rows, reference);
      std::printf(
          "against pyarrow: DoGet read %.2fx, driver %.2fx, driver + result + answer text %.2fx, streamed %.2fx "
          "(goal: streamed >= 0.8x)\n",
          reference / best_read, reference / best_query, reference / best_total, reference / best_streamed);
      return 0;
    }
  }
  std::fprintf(stderr, "the pyarrow reference did not run: %s\n", command.c_str());
  return 1;
}
