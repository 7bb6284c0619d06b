#include "page_scale.h"

namespace av {

namespace {

// Units per millimetre from dots per inch, as the printouts have always
// computed it (slightly above 1/25.4).
constexpr double kDotsPerInchToPerMm = 0.03927729772191673;
constexpr double kMmPerInch = 25.4;
constexpr int kLetter = 1;

struct Paper {
    short code;
    double width;   // millimetres
    double height;
};

constexpr double In(double inches) { return inches * kMmPerInch; }

// DMPAPER codes and their sizes, as the Windows DEVMODE documentation gives
// them (inch sizes converted at 25.4 mm).
constexpr Paper kPapers[] = {
    {1, In(8.5), In(11)},          // letter
    {2, In(8.5), In(11)},          // letter small
    {3, In(11), In(17)},           // tabloid
    {4, In(17), In(11)},           // ledger
    {5, In(8.5), In(14)},          // legal
    {6, In(5.5), In(8.5)},         // statement
    {7, In(7.25), In(10.5)},       // executive
    {8, 297, 420},                 // A3
    {9, 210, 297},                 // A4
    {10, 210, 297},                // A4 small
    {11, 148, 210},                // A5
    {12, 250, 354},                // B4 (JIS)
    {13, 182, 257},                // B5 (JIS)
    {14, In(8.5), In(13)},         // folio
    {15, 215, 275},                // quarto
    {16, In(10), In(14)},          // 10x14
    {17, In(11), In(17)},          // 11x17
    {18, In(8.5), In(11)},         // note
    {19, In(3.875), In(8.875)},    // envelope #9
    {20, In(4.125), In(9.5)},      // envelope #10
    {21, In(4.5), In(10.375)},     // envelope #11
    {22, In(4.75), In(11)},        // envelope #12
    {23, In(5), In(11.5)},         // envelope #14
    {27, 110, 220},                // envelope DL
    {28, 162, 229},                // envelope C5
    {29, 324, 458},                // envelope C3
    {30, 229, 324},                // envelope C4
    {31, 114, 162},                // envelope C6
    {32, 114, 229},                // envelope C65
    {33, 250, 353},                // envelope B4
    {34, 176, 250},                // envelope B5
    {35, 176, 125},                // envelope B6
    {37, In(3.875), In(7.5)},      // envelope Monarch
    {38, In(3.625), In(6.5)},      // 6 3/4 envelope
    {39, In(14.875), In(11)},      // US std fanfold
    {40, In(8.5), In(12)},         // German std fanfold
    {41, In(8.5), In(13)},         // German legal fanfold
};

uint16_t Clamp16(double v) {
    if (!(v > 0)) return 0;
    if (v > 65535) return 65535;
    return uint16_t(v);  // truncation toward zero
}

}  // namespace

bool PaperSizeMm(int code, double* widthMm, double* heightMm) {
    for (const Paper& p : kPapers) {
        if (p.code == code) {
            *widthMm = p.width;
            *heightMm = p.height;
            return true;
        }
    }
    return false;
}

void GetPageScale(const PageScaleInput& m, int pageWidth, int pageHeight, uint16_t* x,
                  uint16_t* y) {
    if (m.paperSize == 0 && m.paperWidth >= 10 && m.paperLength >= 10) {
        // Whole millimetres, then an integer quotient.
        int widthMm = m.paperWidth / 10;
        int lengthMm = m.paperLength / 10;
        *x = Clamp16(pageWidth / widthMm);
        *y = Clamp16(pageHeight / lengthMm);
        return;
    }
    if (m.yResolution > 0) {
        int xDpi = m.printQuality > 0 ? m.printQuality : m.yResolution;
        *x = Clamp16(xDpi * kDotsPerInchToPerMm);
        *y = Clamp16(m.yResolution * kDotsPerInchToPerMm);
        return;
    }
    double w = 0, h = 0;
    if (m.paperSize == 0 || !PaperSizeMm(m.paperSize, &w, &h)) PaperSizeMm(kLetter, &w, &h);
    *x = Clamp16(pageWidth / w);
    *y = Clamp16(pageHeight / h);
}

}  // namespace av
