// The IoTDB server's answer to the probe (Thrift binary protocol in a frame), read as the probe
// reads it: any bytes give the properties or a Thrift error, within the frame's limit.
#include <memory>
#include <string>

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "IClientRPCService.h"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace thrift = apache::thrift;
  constexpr int MAX_FRAME_BYTES = 64 * 1024;  // as the probe allows
  auto config = std::make_shared<thrift::TConfiguration>(MAX_FRAME_BYTES, MAX_FRAME_BYTES);
  auto memory = std::make_shared<thrift::transport::TMemoryBuffer>(const_cast<std::uint8_t*>(data),
                                                                   static_cast<std::uint32_t>(size),
                                                                   thrift::transport::TMemoryBuffer::OBSERVE, config);
  auto transport = std::make_shared<thrift::transport::TFramedTransport>(memory, config);
  // As the probe reads: no string or list may announce more than the frame holds.
  auto protocol =
      std::make_shared<thrift::protocol::TBinaryProtocol>(transport, MAX_FRAME_BYTES, MAX_FRAME_BYTES, false, true);
  tessaline::database::iotdb::probe::IClientRPCServiceClient client(protocol);
  try {
    tessaline::database::iotdb::probe::ServerProperties properties;
    client.recv_getProperties(properties);
  } catch (const std::exception&) {
    // Refused answers end the probe with the library's text.
  }
  return 0;
}
