#pragma once

#include <QRect>

// Places and sizes of the windows, and the extents of controls, are given in twips; the screen has 15 twips
// to the pixel. The one conversion, for the windows and for the controls they host.
namespace mesures {

constexpr int kTwipsParPixel = 15;
constexpr int px(int twips) {
    return (twips + kTwipsParPixel / 2) / kTwipsParPixel;
}
constexpr int twipsDePixels(int pixels) {
    return pixels * kTwipsParPixel;
}
inline QRect twips(int left, int top, int width, int height) {
    return QRect(px(left), px(top), px(width), px(height));
}

} // namespace mesures
