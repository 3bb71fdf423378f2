#pragma once
// Preparing the "main" window at start-up: title, theme report, a size that suits the primary
// monitor, and centring. The window shell supplies the operations; a failing one is logged and
// the step goes on, so start-up never stops here.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "utils/error.hpp"

namespace tessaline::app {

//! The primary monitor as the shell reports it: size in physical pixels, top-left corner in the
//! virtual desktop (physical), and the scale factor.
struct MonitorInfo {
  std::uint32_t width;
  std::uint32_t height;
  std::int32_t x;
  std::int32_t y;
  double scale;
};

//! Window size and centre position in logical units, the units the shell applies.
struct WindowLayout {
  bool high_dpi;
  double width;
  double height;
  double x;
  double y;
};

inline constexpr double DEFAULT_WINDOW_WIDTH = 1400.0;
inline constexpr double DEFAULT_WINDOW_HEIGHT = 900.0;

//! Shares of the screen with caps and floors, centred on the monitor. The monitor is converted to
//! logical units first, so that on a scaled screen the window never outgrows the screen.
WindowLayout compute_window_layout(const MonitorInfo& monitor);

enum class SystemTheme { Light, Dark };

//! What preparing the window needs of the shell; every operation may fail with the shell's text.
class MainWindowOps {
 public:
  virtual ~MainWindowOps() = default;
  virtual utils::Status set_title(std::string_view title) = 0;
  virtual utils::Result<SystemTheme> theme() = 0;
  virtual utils::Result<std::optional<MonitorInfo>> primary_monitor() = 0;
  virtual utils::Status set_size(double width, double height) = 0;
  virtual utils::Status center() = 0;
  virtual utils::Status set_position(double x, double y) = 0;
};

//! Set-up's window step; `window` is null when the shell has no window "main".
void prepare_main_window(MainWindowOps* window);

}  // namespace tessaline::app
