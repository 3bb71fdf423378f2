// The IoTDB session's answers (Thrift binary or compact protocol in a frame) as the session client
// reads them, with its checks on announced lengths and counts, and the column buffers of a query
// answer turned into rows. The first byte picks the answer (its remainder by 6) and the protocol
// (compact when its quotient by 6 is odd); the rest is its frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "ClientRPCSessions.h"
#include "database/iotdb/column_buffers.hpp"
#include "database/iotdb/rpc_framing.hpp"
#include "database/model/rows.hpp"
#include "fuzz_input.hpp"

namespace iotdb = tessaline::database::iotdb;
namespace rpc = tessaline::database::iotdb::rpc;

namespace {

// Within libFuzzer's memory; the rows are capped as the driver caps them.
constexpr int MAX_FRAME_BYTES = 1 << 20;
constexpr std::size_t MAX_ROWS = 10'000;

//! The columns of an answer onto its buffers, as the driver lays them out.
iotdb::ColumnLayout layout_of(const rpc::TSExecuteStatementResp& response) {
  iotdb::ColumnLayout layout;
  auto is_time = [](const std::string& name) {
    return name.size() == 4 &&
           std::equal(name.begin(), name.end(), "time", [](char a, char b) { return (a | 0x20) == b; });
  };
  const bool named_time = !response.columns.empty() && is_time(response.columns[0]);
  layout.with_time = response.__isset.queryDataSet && !(response.__isset.ignoreTimeStamp && response.ignoreTimeStamp);
  for (std::size_t column = named_time ? 1 : 0; column < response.columns.size(); ++column) {
    layout.types.push_back(column < response.dataTypeList.size() ? iotdb::column_type(response.dataTypeList[column])
                                                                 : iotdb::ColumnType::Text);
    std::size_t buffer = named_time ? column - 1 : column;
    if (auto found = response.columnNameIndexMap.find(response.columns[column]);
        found != response.columnNameIndexMap.end() && found->second >= 0)
      buffer = static_cast<std::size_t>(found->second);
    layout.buffer_index.push_back(buffer);
  }
  return layout;
}

void take_rows(const iotdb::ColumnLayout& layout, const rpc::TSQueryDataSet& data) {
  iotdb::ColumnBuffers buffers{.time = data.time, .values = data.valueList, .bitmaps = data.bitmapList};
  tessaline::database::Rows rows;
  const std::size_t available = iotdb::data_set_row_count(layout, buffers);
  const std::size_t appended = iotdb::append_data_set_rows(layout, buffers, MAX_ROWS, rows);
  tessaline::fuzz::require(appended <= MAX_ROWS && appended <= available, "no more rows than asked or held");
  tessaline::fuzz::require(rows.size() == appended, "every appended row is kept");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace thrift = apache::thrift;
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  auto config = std::make_shared<thrift::TConfiguration>(MAX_FRAME_BYTES, MAX_FRAME_BYTES);
  auto memory = std::make_shared<thrift::transport::TMemoryBuffer>(const_cast<std::uint8_t*>(data + 1),
                                                                   static_cast<std::uint32_t>(size - 1),
                                                                   thrift::transport::TMemoryBuffer::OBSERVE, config);
  // No string or list may announce more than a frame holds.
  auto framing = iotdb::frame_rpc(memory, (pick / 6) % 2 == 1, MAX_FRAME_BYTES);
  rpc::ClientRPCSessionsClient client(framing.protocol);
  try {
    switch (pick % 6) {
      case 0: {
        rpc::TSOpenSessionResp response;
        client.recv_openSession(response);
        break;
      }
      case 1: {
        rpc::TSExecuteStatementResp response;
        client.recv_executeQueryStatement(response);
        if (response.__isset.queryDataSet) take_rows(layout_of(response), response.queryDataSet);
        break;
      }
      case 2: {
        // A fetch's rows are laid out by the columns of the answer that opened the query.
        rpc::TSExecuteStatementResp opened;
        client.recv_executeQueryStatement(opened);
        rpc::TSFetchResultsResp fetched;
        client.recv_fetchResults(fetched);
        if (fetched.hasResultSet && fetched.__isset.queryDataSet) take_rows(layout_of(opened), fetched.queryDataSet);
        break;
      }
      case 3: {
        rpc::TSStatus status;
        client.recv_closeOperation(status);
        break;
      }
      case 4:
        (void)client.recv_requestStatementId();
        break;
      default: {
        rpc::TSExecuteStatementResp response;
        client.recv_executeUpdateStatement(response);
        break;
      }
    }
  } catch (const std::exception&) {
    // A refused answer ends the call with the library's text.
  }
  return 0;
}
