#pragma once
// Checks on drawn pictures: how many pixels of a colour an area holds.

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdlib>

namespace vardane::test {

// Pixels within 60 of `color` in each channel, inside `area` of `image`.
inline int CountColor(const QImage& image, const QRect& area, const QColor& color) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - color.red()) < 60 && std::abs(c.green() - color.green()) < 60 &&
                 std::abs(c.blue() - color.blue()) < 60;
        }
    return n;
}

}  // namespace vardane::test
