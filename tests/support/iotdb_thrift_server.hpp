/*
 * Runs a Thrift server on a thread of its own for as long as the object lives. The constructor
 * returns only after the server has reported that it is listening, so a client can connect at
 * once. Calls are counted in an atomic shared between the handler, which runs on the server's
 * threads, and the test that reads it.
 */
#pragma once
// A Thrift server on the real Thrift library that answers the IoTDB client RPC's property call as
// an IoTDB server does (binary protocol, framed transport), on a free loopback port.
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>

#include "IClientRPCService.h"

namespace tessaline::testing {

class IotdbThriftServer {
 public:
  explicit IotdbThriftServer(std::string version = "1.3.2") {
    auto handler = std::make_shared<Handler>(std::move(version), calls_);
    // Port 0 lets the system pick a free port, which port() reads back from the socket.
    socket_ = std::make_shared<apache::thrift::transport::TServerSocket>("127.0.0.1", 0);
    server_ = std::make_shared<apache::thrift::server::TThreadedServer>(
        std::make_shared<database::iotdb::probe::IClientRPCServiceProcessor>(handler), socket_,
        std::make_shared<apache::thrift::transport::TFramedTransportFactory>(),
        std::make_shared<apache::thrift::protocol::TBinaryProtocolFactory>());
    // The promise is fulfilled from the serving thread through the event handler; without the wait
    // below, a test could ask for the port or connect before the socket listens.
    auto listening = std::make_shared<std::promise<void>>();
    server_->setServerEventHandler(std::make_shared<Ready>(listening));
    auto ready = listening->get_future();
    thread_ = std::thread([this] { server_->serve(); });
    ready.wait();
  }
  ~IotdbThriftServer() {
    // Stop comes first, because serve() returns only once it is told to, and the join waits for
    // that.
    server_->stop();
    thread_.join();
  }
  IotdbThriftServer(const IotdbThriftServer&) = delete;
  IotdbThriftServer& operator=(const IotdbThriftServer&) = delete;

  std::uint16_t port() const { return static_cast<std::uint16_t>(socket_->getPort()); }
  int calls() const { return *calls_; }

 private:
  // One handler serves all connections, so its count covers them together; version_ is only read
  // after construction.
  class Handler final : public database::iotdb::probe::IClientRPCServiceIf {
   public:
    Handler(std::string version, std::shared_ptr<std::atomic<int>> calls)
        : version_(std::move(version)), calls_(std::move(calls)) {}
    void getProperties(database::iotdb::probe::ServerProperties& properties) override {
      ++*calls_;
      properties.version = version_;
      properties.supportedTimeAggregationOperations = {"MAX_TIME", "MIN_TIME"};
      properties.timestampPrecision = "ms";
    }

   private:
    std::string version_;
    std::shared_ptr<std::atomic<int>> calls_;
  };

  class Ready final : public apache::thrift::server::TServerEventHandler {
   public:
    explicit Ready(std::shared_ptr<std::promise<void>> listening) : listening_(std::move(listening)) {}
    // Thrift calls this after it starts listening and before it accepts. A promise can be set only
    // once, so one Ready fits one serve().
    void preServe() override { listening_->set_value(); }

   private:
    std::shared_ptr<std::promise<void>> listening_;
  };

  // Made by its initializer, so it exists when the constructor body hands it to the handler.
  std::shared_ptr<std::atomic<int>> calls_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<apache::thrift::transport::TServerSocket> socket_;
  std::shared_ptr<apache::thrift::server::TThreadedServer> server_;
  std::thread thread_;
};

}  // namespace tessaline::testing
