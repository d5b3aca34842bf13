#include "err/error_table.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct ErrorRow {
  int code;
  const char* message;
};

// One family: codes first..last; codes inside the range without a row are invalid.
struct ErrorFamily {
  int first;
  int last;
  const ErrorRow* rows;
  int rowCount;
};

const ErrorRow kGeneral[] = {
    {0, "No error"},
    {1, "Unable to allocate memory"},
    {2, "Invalid parameter"},
    {3, "Too few horizontal lines for skew detection"},
    {4, "Couldn't find next point in fgsrot"},
    {5, "Stucture element was too big to generate accelerated code"},
    {6, "Function is not implemented"},
    {7, "Buffer overflow"},
    {8, "Operator does not support images with this number of bits/pixel"},
    {9, "Angle parameter is larger in absolute value than operator can handle"},
    {10, "No on pixels in this source word"},
    {11, "Two objects should have been the same length"},
    {12, "Internal error"},
    {13, "Client's callback routine returned error"},
    {14, "Yield procedure signaled abort"},
    {15, "Error during decode"},
    {16, "Image is too wide"},
    {17, "Out of bounds error"},
    {18, "Error during read"},
    {19, "Error during write"},
    {20, "Reading/scanning early end found"},
    {21, "No image data found"},
    {22, "Illegal type"},
    {23, "Error during seek"},
    {24, "Illegal version"},
    {25, "Error during de/compression"},
    {26, "Bad file length"},
    {27, "Couldn't open data pipe"},
    {28, "Bytes per line not a multiple of 4"},
    {29, "Multiple image planes not supported"},
    {30, "Type not supported"},
    {31, "Desired number of tiles not supported"},
    {32, "Desired de/compression type not supported"},
    {33, "Desired frame size not supported"},
    {34, "Desired number of channels not supported"},
    {35, "Dimensions required to be equal"},
    {36, "Depths required to be equal"},
    {37, "Channels required to be equal"},
};

const ErrorRow kGeneralRepeats[] = {
    {100, "Out of bounds error"},
    {101, "No image data found"},
    {102, "Illegal type"},
    {103, "Illegal version"},
    {104, "Bytes per line not a multiple of 4"},
    {105, "Multiple image planes not supported"},
    {106, "Type not supported"},
    {107, "Error during de/compression"},
    {108, "Desired de/compression type not supported"},
    {109, "Desired frame size not supported"},
    {110, "Desired number of channels not supported"},
    {111, "Channels required to be equal"},
    {112, "Image Dimensions are incorrect"},
    {113, "Dimensions required to be equal"},
    {114, "Regression test failed"},
    {115, "Illegal reduction factor"},
    {116, "Image dimensions not correct ratio"},
    {117, "Desired expansion not supported"},
    {118, "Unexpected NULL pointer"},
    {119, "Fixed-length array is full"},
    {120, "Expected NULL pointer"},
    {121, "Pointer to pIPWState was NULL"},
    {122, "Pointer to pIPState was NULL"},
};

const ErrorRow kRaster[] = {
    {1000, "PIXR: Incorrect byte order"},
    {1001, "PIXR: Depth not supported"},
    {1002, "PIXR: Wrong number of channels"},
    {1003, "PIXR: NULL PIXR"},
    {1004, "PIXR: Framed image required"},
    {1005, "PIXR: Resolution not set"},
    {1006, "PIXR: Invalid colormap"},
};

const ErrorRow kInputOutput[] = {
    {2000, "Error during read"},
    {2001, "Error during write"},
    {2002, "Error during seek"},
    {2003, "Bad file length"},
    {2004, "Couldn't open data pipe"},
    {2005, "Reading/scanning early end found"},
    {2006, "Desired number of tiles not supported"},
    {2007, "File is not CCITT Group 4"},
    {2008, "TIFF strip not filled"},
};

const ErrorRow kGlyphCode[] = {
    {3000, "Pelmar: Invalid error code"},
    {3001, "Pelmar: Unable to find center of glyph"},
    {3002, "Pelmar: Unable to find direction of glyph"},
    {3003, "Pelmar: Not enough glyphs horizontally"},
    {3004, "Pelmar: Not enough glyphs vertically"},
    {3005, "Pelmar: Expected glyph not found"},
    {3006, "Pelmar: Expected glyph rectangle not found"},
    {3007, "Pelmar: Unable to read data file"},
    {3008, "Pelmar: Data file corrupted"},
    {3009, "Pelmar: Insufficient synchronization bits found"},
    {3010, "Pelmar: Rotation angle too large"},
    {3011, "Pelmar: CRC incorrect"},
    {3012, "Pelmar: Decode failed"},
    {3013, "Pelmar: Unable to find vertical synch"},
    {3014, "Pelmar: Containing rectangle too small"},
    {3015, "Pelmar: Image too small"},
    {3016, "Pelmar: Image rotated 90 degrees"},
    {3017, "Pelmar: Image rotated 180 degrees"},
    {3018, "Pelmar: Image rotated 270 degrees"},
    {3019, "Pelmar: Rectangle supplied not found"},
    {3020, "Pelmar: Invalid layout handle"},
    {3021, "Pelmar: Invalid region handle"},
    {3022, "Pelmar: invalid ECC level"},
    {3023, "Pelmar: Occlusion already specified"},
    {3024, "Pelmar: Occlusion size too small"},
    {3025, "Pelmar: Occlusion spans rectangle"},
    {3026, "Pelmar: Required rectangle larger than given dimensions"},
    {3027, "Pelmar: Desired alignment not supported"},
    {3028, "Pelmar: Required rectangle too large"},
    {3029, "Pelmar: Client allocation region handle too small"},
    {3030, "Pelmar: Invalid byte count"},
    {3031, "Pelmar: Invalid glyph size"},
    {3032, "Pelmar: Too many occlusions"},
    {3033, "Pelmar: Occlusion not found"},
    {3034, "Pelmar: Multiple non-contiguous regions in glyph"},
    {3035, "Pelmar: Illegal glyph block dimensions"},
};

const ErrorRow kStrel[] = {
    {4000, "Strel: Invalid error code"},
    {4001, "Strel: Mgr not initialized"},
    {4002, "Strel: Not 2D seperable"},
    {4003, "Strel: Invalid ID"},
    {4004, "Strel: ID not initialized"},
};

const ErrorRow kSearch[] = {
    {5000, "Nothing found"},
    {5001, "Not enough points"},
};

const ErrorRow kRectangles[] = {
    {6000, "Invalid rectangle count"},
};

const ErrorRow kReduction[] = {
    {7000, "Invalid error code"},
    {7001, "Bad reduction factor"},
    {7002, "Bad reduction"},
    {7003, "Invalid resolution"},
    {7004, "Reduction not supported"},
    {7005, "Wrong dimensions specified"},
    {7006, "Too much data"},
};

const ErrorRow kLibrary[] = {
    {10000, "File not found"},
    {10001, "Internal buffer overflow"},
    {10002, "Error within Rurova"},
    {10003, "Vek assert failure"},
    {10004, "Invalid command line"},
    {10005, "Insufficient Memory"},
    {10006, "Tolva! Internal consistency check failure"},
    {10007, "ADT:  Null stack requested"},
    {10008, "ADT:  Smaller stack requested"},
    {10009, "Brellit:  x and y resolutions differ;  can't scale background."},
    {10010, "Brellit:  Call outside of initialization stage."},
    {10011, "Brellit:  Call outside of find text stage."},
    {10012, "Jpeg6b : Corrupt input data. "},
    {10013, "Jpeg6b : Out of Memory error. "},
    {10014, "Jpeg6b : Not a JPEG file at all."},
    {10015, "Jpeg6b : File IO Error. "},
};

const ErrorRow kImageFile[] = {
    {11000, "Wum: No error"},
    {11001, "Wum: Unable to allocate memory"},
    {11002, "Wum: Invalid parameter"},
    {11006, "Wum: Unsupported feature"},
    {11007, "Wum: Buffer overflow"},
    {11012, "Wum: Internal Error"},
    {11014, "Wum: Client requested abort"},
    {11018, "Wum: 0-page TIFF"},
    {11019, "Wum: File does not comform to TIFF"},
    {11020, "Wum: File does not comform to WUMF"},
    {11021, "Wum: Function called out-of-sequence"},
    {11022, "Wum: File not opened in BINARY/READ/WRITE"},
    {11023, "Wum: File format/data is corrupted"},
};

template <int N>
constexpr ErrorFamily Family(int first, int last, const ErrorRow (&rows)[N]) {
  return ErrorFamily{first, last, rows, N};
}

const ErrorFamily kFamilies[] = {
    Family(0, 37, kGeneral),           Family(100, 122, kGeneralRepeats), Family(1000, 1006, kRaster),
    Family(2000, 2008, kInputOutput),  Family(3000, 3035, kGlyphCode),    Family(4000, 4004, kStrel),
    Family(5000, 5001, kSearch),       Family(6000, 6000, kRectangles),   Family(7000, 7006, kReduction),
    Family(10000, 10015, kLibrary),    Family(11000, 11023, kImageFile),
};

constexpr const char* kInvalid = "Invalid error code";

// The runtime's texts for error numbers 0..999, built once so the result stays valid and
// the lookup is safe from any thread.
const char* RuntimeErrorText(int errorNumber) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> built(1000);
    for (int i = 0; i < 1000; ++i) {
      char buffer[256];
      // The GNU strerror_r returns the text, which may or may not live in the buffer.
      built[i] = strerror_r(i, buffer, sizeof buffer);
    }
    return built;
  }();
  return texts[errorNumber].c_str();
}

}  // namespace

const char* Vek_GetErrorMessage(int code) {
  if (code == -1) return "Undefined error";
  if (code >= 12000 && code <= 12999) return RuntimeErrorText(code - 12000);
  if (code >= 13000 && code <= 13999) return "Win32 error";
  for (const ErrorFamily& family : kFamilies) {
    if (code < family.first || code > family.last) continue;
    for (int i = 0; i < family.rowCount; ++i)
      if (family.rows[i].code == code) return family.rows[i].message;
    return kInvalid;
  }
  return kInvalid;
}
