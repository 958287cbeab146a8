// Dialog units: control rectangles are given in units of the dialog font, a quarter of
// its average letter width across and an eighth of its height down, so a layout keeps
// its proportions whatever font the desktop offers.
#pragma once

#include <QFont>
#include <QRect>

namespace tovane::qt {

struct BaseUnits {
    int x = 0;  // average width of the letters A-Z and a-z, in pixels
    int y = 0;  // font height, in pixels
};

// The font of every dialog of the program: the desktop's sans at 8 points.
QFont DialogFont();
BaseUnits BaseUnitsOf(const QFont& font);

// a * b / c for c > 0, rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);

// A rectangle in dialog units as pixels. Edges are converted, not sizes, so controls
// that touch in dialog units still touch on the screen.
QRect DialogRect(const BaseUnits& units, int x, int y, int width, int height);

}  // namespace tovane::qt
