#pragma once
// Pictures from the command line: the image size option and the drawing
// module, loaded only when a command draws.

#include <string>

#include "pngapi.h"

namespace vardane::cli {

// Parses "WxH" (e.g. "1200x700"), each side 200 to 10000 pixels.
[[nodiscard]] bool ParseImageSize(const std::string& text, int& width, int& height);

// The drawing module's writer, loaded (with the Qt libraries it needs) at the
// first call and kept for the life of the process. The module is looked for
// beside the running program, then where the build put it. Null with `error`
// set (the file and why) when it cannot be loaded.
IPngWriter* PngWriter(std::string* error);

}  // namespace vardane::cli
