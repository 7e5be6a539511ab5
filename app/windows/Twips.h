#pragma once

#include <QRect>

// Places and sizes of the windows are given in twips; the screen has 15 twips to the pixel.
namespace mesures {

constexpr int kTwipsParPixel = 15;
constexpr int px(int twips) {
    return (twips + kTwipsParPixel / 2) / kTwipsParPixel;
}
inline QRect twips(int left, int top, int width, int height) {
    return QRect(px(left), px(top), px(width), px(height));
}

} // namespace mesures
