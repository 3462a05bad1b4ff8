#pragma once
// Writing a chart image from a program without windows (the CLI). Renders
// with the chart painter on an offscreen surface; no display is needed.

#include <QImage>
#include <QSize>
#include <functional>
#include <string>

#include "chartdata.h"

namespace vardane {

// Renders `data` at width × height and writes it as PNG to `path`. Creates
// the Qt GUI application object it needs (offscreen unless QT_QPA_PLATFORM
// names another platform) when the process has none. False with `error` set
// when the size is not sensible or the file cannot be written.
[[nodiscard]] bool SaveChartPng(CChartData& data, int width, int height, const std::string& title,
                                unsigned windowLen, const std::string& path, std::string* error);

// Checks that width and height are each 200 to 10000 pixels, creates the GUI
// application object drawing needs when the process has none (offscreen
// unless QT_QPA_PLATFORM names another platform), renders with `render` and
// writes the image as PNG to `path`. False with `error` set when the size is
// out of range or the file cannot be written.
[[nodiscard]] bool SavePng(int width, int height, const std::function<QImage(QSize)>& render,
                           const std::string& path, std::string* error);

}  // namespace vardane
