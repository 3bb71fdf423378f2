#pragma once
// The application icon resource: the program's icon as PNG images, compiled into the executable.
#include <span>

namespace tessaline::app_context {

struct AppIconImage {
  int size;  //!< width and height in pixels
  std::span<const unsigned char> png;
};

//! The icon at each size it is drawn at, smallest first; the window takes its icon from these.
std::span<const AppIconImage> application_icon_images();

}  // namespace tessaline::app_context
