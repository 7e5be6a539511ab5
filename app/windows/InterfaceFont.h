#pragma once

#include <QFont>

// The font of both windows' captions. The layout was drawn in pixels for a small 8-point interface font at
// 96 dpi, so the font is sized in pixels too: every caption fits its control whatever the screen's dpi.
QFont policeInterface();
