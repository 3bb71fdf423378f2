#pragma once
// A Flux program sent to the 2.x query endpoint, which InfluxDB 2.x serves and InfluxDB 1.8 and
// later serve too (with Flux on), and its annotated CSV answer read as it arrives.
#include <functional>
#include <optional>

#include "database/influxdb/driver.hpp"
#include "utils/http_client.hpp"

namespace tessaline::database::influxdb {

//! What a driver makes of an answer the server refused; nothing keeps the plain failure
//! "查询失败 ({}): {}" (status, body).
using FluxRefusal = std::function<std::optional<utils::Error>(const utils::HttpResponse&)>;

//! How a driver sends its requests.
using HttpSend = std::function<utils::Result<utils::HttpResponse>(const utils::HttpRequest&)>;

//! Posts `query.query` to `request.url` (the caller gives the address and its credentials) and
//! reads the tables. Fails with "查询请求失败: {}" when nothing was answered.
DriverResult<DriverQueryResult> post_flux_query(const HttpSend& send, utils::HttpRequest request,
                                                const DriverQuery& query, const FluxRefusal& refusal = {});

}  // namespace tessaline::database::influxdb
