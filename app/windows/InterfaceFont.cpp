#include "InterfaceFont.h"

#include <QStringList>

namespace {

// 8 points at 96 dpi, rounded to the pixel.
constexpr int kTaillePixels = 11;

} // namespace

QFont policeInterface() {
    // DejaVu Sans ships with Debian's font configuration; where it is missing, the next family found, else
    // the system's sans serif, takes its place.
    QFont police;
    police.setFamilies(
        {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans")});
    police.setStyleHint(QFont::SansSerif);
    police.setPixelSize(kTaillePixels);
    return police;
}
