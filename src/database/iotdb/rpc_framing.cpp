#include "database/iotdb/rpc_framing.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

namespace tessaline::database::iotdb {
namespace {

using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TTransportException;

//! Framed transport whose strings and binaries must lie inside the frame already read: a length that
//! runs past it is refused before anything is allocated for it.
class BoundedFramedTransport final : public apache::thrift::transport::TFramedTransport {
 public:
  using TFramedTransport::TFramedTransport;
  const uint8_t* borrowSlow(uint8_t*, uint32_t* length) override {
    // The compact protocol borrows up to ten bytes for a number and reads them one by one when the
    // frame holds fewer: that is no length running past the frame.
    if (*length <= 16) return nullptr;
    throw TTransportException(TTransportException::CORRUPTED_DATA, "a length in the answer runs past its frame");
  }
  //! What is left of the frame being read.
  std::size_t frame_bytes_left() const { return static_cast<std::size_t>(rBound_ - rBase_); }
};

//! A protocol whose list, set and map counts must fit in what is left of the frame, each element
//! taking at least its smallest encoding, before the generated code allocates for them. (The
//! library's own check multiplies in 32 bits: a count of 2^30 strings passes it as 0 bytes.)
template <class Base, bool Compact>
class Bounded final : public Base {
 public:
  using Base::Base;

  void bind(const BoundedFramedTransport* frame) { frame_ = frame; }

  uint32_t readListBegin_virt(TType& element, uint32_t& size) override {
    auto read = Base::readListBegin(element, size);
    fits(size, smallest(element));
    return read;
  }
  uint32_t readSetBegin_virt(TType& element, uint32_t& size) override {
    auto read = Base::readSetBegin(element, size);
    fits(size, smallest(element));
    return read;
  }
  uint32_t readMapBegin_virt(TType& key, TType& value, uint32_t& size) override {
    auto read = Base::readMapBegin(key, value, size);
    fits(size, smallest(key) + smallest(value));
    return read;
  }
  // The compact protocol sizes its buffer by the announced length before reading: check it first.
  uint32_t readString_virt(std::string& text) override { return Compact ? read_text(text) : Base::readString(text); }
  uint32_t readBinary_virt(std::string& text) override { return Compact ? read_text(text) : Base::readBinary(text); }

 private:
  uint32_t read_text(std::string& text) {
    if constexpr (Compact) {
      int32_t size = 0;
      const uint32_t header = this->readVarint32(size);
      if (size < 0) throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
      if (static_cast<std::size_t>(size) > frame_->frame_bytes_left())
        throw TTransportException(TTransportException::CORRUPTED_DATA, "a length in the answer runs past its frame");
      text.resize(static_cast<std::size_t>(size));
      if (size > 0) this->trans_->readAll(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(size));
      return header + static_cast<uint32_t>(size);
    } else {
      return Base::readBinary(text);
    }
  }

  static std::uint64_t smallest(TType type) {
    using namespace apache::thrift::protocol;
    switch (type) {
      case T_BOOL:
      case T_BYTE:
      case T_STRUCT:  // its stop byte
        return 1;
      case T_I16:
        return Compact ? 1 : 2;
      case T_I32:
      case T_STRING:  // its length
        return Compact ? 1 : 4;
      case T_I64:
        return Compact ? 1 : 8;
      case T_DOUBLE:
        return 8;
      case T_LIST:
      case T_SET:
        return Compact ? 1 : 5;  // element type and count
      case T_MAP:
        return Compact ? 1 : 6;  // key type, value type and count
      default:
        throw TProtocolException(TProtocolException::INVALID_DATA, "unknown element type in the answer");
    }
  }
  void fits(uint32_t count, std::uint64_t each) const {
    if (static_cast<std::uint64_t>(count) * each > frame_->frame_bytes_left())
      throw TProtocolException(TProtocolException::SIZE_LIMIT, "a count in the answer runs past its frame");
  }

  const BoundedFramedTransport* frame_ = nullptr;
};

using BoundedBinary = Bounded<apache::thrift::protocol::TBinaryProtocol, false>;
using BoundedCompact = Bounded<apache::thrift::protocol::TCompactProtocol, true>;

}  // namespace

RpcFraming frame_rpc(std::shared_ptr<apache::thrift::transport::TTransport> inner, bool compact,
                     std::size_t max_frame_bytes) {
  const int limit = static_cast<int>(std::min<std::size_t>(max_frame_bytes, INT32_MAX));
  auto config = std::make_shared<apache::thrift::TConfiguration>(limit, limit);
  // A frame's buffer larger than this is let go once its answer is read, so that it does not sit
  // beside the rows made from it, nor stay with the connection.
  constexpr std::uint32_t RECLAIM_FRAME_BYTES = std::uint32_t{8} << 20;
  auto framed = std::make_shared<BoundedFramedTransport>(
      std::move(inner), apache::thrift::transport::TFramedTransport::DEFAULT_BUFFER_SIZE, RECLAIM_FRAME_BYTES, config);
  RpcFraming framing;
  framing.transport = framed;
  if (compact) {
    auto protocol = std::make_shared<BoundedCompact>(framed, limit, limit);
    protocol->bind(framed.get());
    framing.protocol = protocol;
  } else {
    auto protocol = std::make_shared<BoundedBinary>(framed, limit, limit, false, true);
    protocol->bind(framed.get());
    framing.protocol = protocol;
  }
  return framing;
}

}  // namespace tessaline::database::iotdb
