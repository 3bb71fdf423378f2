#pragma once
// The protocol of a proxy: the connection record's setting and what the HTTP client proxies through.
#include "utils/record_codec.hpp"

namespace tessaline::utils {

//! Wire strings "http", "https", "socks5".
enum class ProxyType { Http, Https, Socks5 };
TESSALINE_ENUM(ProxyType);

}  // namespace tessaline::utils
