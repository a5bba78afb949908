#pragma once
// PNG decoder: turns a PNG file into 8-bit RGB pixels with any transparency
// flattened onto white, so the PDF needs neither a soft mask nor a palette.
// Refuses input it cannot use with false instead of an error.
#include <QByteArray>
#include <cstdint>

// Largest picture accepted, in pixels (bounds the result at 300,000,000 bytes).
constexpr int64_t PngMaxPixels = 100000000;

// Largest inflated image data accepted, in bytes (filter bytes included), as
// the header declares it. The pixel limit alone lets a 16-bit RGBA picture ask
// for 800 MB of rows; 256 MiB still takes a 64-megapixel RGBA photo.
constexpr int64_t PngMaxInflated = int64_t(256) << 20;

// Decodes a whole PNG file. On true, Width and Height are at least 1, their
// product at most PngMaxPixels, their rows at most PngMaxInflated bytes once
// inflated, and Pixels holds Width * Height * 3 bytes:
// rows top to bottom, each pixel red, green, blue, no row padding.
// On false the outputs carry no meaning.
bool DecodePng(const QByteArray &Data, int &Width, int &Height, QByteArray &Pixels);

// The 4 bytes at Pos as a big-endian number, read as a signed 32-bit value.
// The caller makes sure that Pos + 4 bytes exist.
int32_t ReadBE32(const QByteArray &Data, int64_t Pos);

// The Paeth predictor for left A, above B and upper-left C; ties go to A, then B.
int PaethPredictor(int A, int B, int C);
