// A printer's device units per millimetre, from the fields of its device
// mode (DEVMODE) and the page size in device units.
#pragma once

#include <cstdint>

namespace av {

// The DEVMODE fields the scale uses.
struct PageScaleInput {
    int16_t paperSize;     // dmPaperSize: 0 custom, else a DMPAPER_ code
    int16_t paperLength;   // dmPaperLength, tenths of a millimetre
    int16_t paperWidth;    // dmPaperWidth, tenths of a millimetre
    int16_t printQuality;  // dmPrintQuality: x dots per inch when positive
    int16_t yResolution;   // dmYResolution, dots per inch
};

// Steps, in this order:
//  1. custom paper (code 0) with a width and a length: page size divided by
//     the paper size in whole millimetres (integer quotients);
//  2. a y resolution above 0: resolution * 0.03927729772191673, truncated
//     (the x side uses the print quality, or the y resolution when the print
//     quality is a draft/high code of 0 or below rather than a resolution);
//  3. a paper code with known dimensions (1-23, 27-35, 37-41): page size
//     divided by the paper size in millimetres, truncated.
// A custom paper narrower or shorter than 1 mm goes on to step 2; at step 3
// codes without dimensions, and such a custom paper, take the size of letter
// paper (code 1). Results are clamped to 0..65535.
void GetPageScale(const PageScaleInput& mode, int pageWidth, int pageHeight, uint16_t* xPerMm,
                  uint16_t* yPerMm);

// Width and height in millimetres of a paper code; false when the code has
// none in the table above.
bool PaperSizeMm(int code, double* widthMm, double* heightMm);

}  // namespace av
