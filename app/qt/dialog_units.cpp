/*
 * Measures the dialog font and scales dialog-unit rectangles by it: BaseUnitsOf yields the pixel
 * units that DialogRect feeds through MulDiv.
 */
#include "app/qt/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <cstdint>

namespace tovane::qt {

QFont DialogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

BaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    // If the letters take 340 pixels, 340 / 26 is 13 and (13 + 1) / 2 gives 7.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The width of the 52 letters over 52, rounded to the nearest pixel.
    return BaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

// The product is taken in 64 bits so that it cannot overflow. Negatives are rounded as positives:
// -5 * 1 / 2 gives -3.
int MulDiv(int a, int b, int c) {
    const int64_t product = int64_t{a} * b;
    return static_cast<int>(product >= 0 ? (product + c / 2) / c : -((-product + c / 2) / c));
}

// With units.x 6, x 7 and width 61 give the edges 11 and 102, so 91 pixels.
QRect DialogRect(const BaseUnits& units, int x, int y, int width, int height) {
    const int left = MulDiv(x, units.x, 4);
    const int top = MulDiv(y, units.y, 8);
    const int right = MulDiv(x + width, units.x, 4);
    const int bottom = MulDiv(y + height, units.y, 8);
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace tovane::qt
