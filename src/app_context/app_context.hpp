#pragma once
// The application context: fixed shell configuration, built once at start-up from constants.
#include <string>
#include <string_view>

#include "app_context/assets.hpp"

namespace tessaline::app_context {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;
  double width;
  double height;
  double min_width;
  double min_height;
  bool center;
  bool resizable;
  bool fullscreen;
  bool maximized;
  bool visible;
  bool decorations;
  std::string background_color;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig main_window;
  std::string content_security_policy;
  const EmbeddedAssets* assets = nullptr;
};

//! The policy every HTML answer starts from; the asset and IPC origins are this shell's schemes.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self' blob: asset: tessaline://localhost; "
    "media-src 'self' blob: asset: tessaline://localhost http://127.0.0.1:*; "
    "script-src 'self' 'unsafe-inline'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' blob: asset: tessaline://localhost data:; "
    "font-src 'self' data:; "
    "connect-src 'self' http://127.0.0.1:* ws://127.0.0.1:* ipc: ipc://localhost";

AppContext build_app_context(const EmbeddedAssets& assets);

}  // namespace tessaline::app_context
