/*
 * Decodes a PNG file held in memory into packed 8-bit RGB. DecodePng walks the chunks and collects
 * the header fields, palette, transparency data and the joined IDAT bytes. Before inflating
 * anything it works out from the header exactly how many filtered bytes to expect, and
 * InflateCapped stops there. UnfilterRows then undoes the row filters in place, once for the whole
 * image or once per Adam7 pass. TPngState::PutPixel converts each pixel, scales it to 8 bits,
 * flattens any alpha onto white and stores it at its final position. TPngState's Width and Pixels
 * must be set before the first PutPixel call.
 */
#include "PngDecode.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// The eight bytes every PNG file must start with; DecodePng compares them before reading any
// chunk.
const unsigned char kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

struct TAdam7Pass
{
    int X0, Y0, DX, DY;
};
// Each Adam7 pass gives its first column, first row, column step and row step. For example, pass 2
// {4, 0, 8, 8} covers columns 4, 12, … of rows 0, 8, ….
const TAdam7Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Row bytes without the filter byte. All size products are 64-bit: a width
// near 2^31 times 64 bits per pixel must not wrap.
int64_t RowStride(int64_t w, int bitsPerPixel)
{
    // Rounds the bits up to whole bytes. A 3-pixel 1-bit row gives (3 + 7) / 8 = 1 byte; a 5-pixel
    // 16-bit RGBA row gives 320 bits, which is 40 bytes.
    return (w * bitsPerPixel + 7) / 8;
}

// Decoder state shared by the sample and pixel operations.
struct TPngState
{
    int BitDepth = 8;
    int ColorType = 2;
    int Interlace = 0;
    QByteArray Palette;
    QByteArray AlphaTable;
    bool KeyFlag = false;
    int KeyR = -1, KeyG = -1, KeyB = -1;
    int64_t Width = 0;
    unsigned char *Pixels = nullptr;

    // Index counts samples, not pixels. Sub-byte samples are packed from the most significant bit
    // down: at depth 2, index 5 starts at bit 10, so it is byte 1 shifted right by 8 - 2 - 2 = 4
    // and masked with 3. 16-bit samples are big-endian pairs.
    int GetSample(const unsigned char *row, int64_t index) const
    {
        switch (BitDepth) {
        case 8:
            return row[index];
        case 16:
            return (row[2 * index] << 8) | row[2 * index + 1];
        default: {
            const int64_t b = index * BitDepth;
            return (row[b >> 3] >> (8 - BitDepth - int(b & 7))) & ((1 << BitDepth) - 1);
        }
        }
    }

    // Maps a raw sample onto 0..255. A 16-bit sample keeps its high byte; lower depths stretch
    // linearly, so at depth 4 the value 15 gives 255 and 7 gives 7 * 255 / 15 = 119.
    int ScaleSample(int v) const
    {
        switch (BitDepth) {
        case 8:
            return v;
        case 16:
            return v >> 8;
        default:
            return v * 255 / ((1 << BitDepth) - 1);
        }
    }

    // Converts pixel number index of the row and writes it at column x, row y,
    // composited over white.
    void PutPixel(const unsigned char *row, int64_t index, int64_t x, int64_t y)
    {
        int r = 0, g = 0, b = 0, a = 255;
        switch (ColorType) {
        case 0: {
            const int s = GetSample(row, index);
            r = g = b = ScaleSample(s);
            // The colour key is compared with the raw, unscaled sample, so a 16-bit key must match
            // exactly. For greyscale images the key is held in KeyR.
            if (KeyFlag && s == KeyR)
                a = 0;
            break;
        }
        case 2: {
            const int sr = GetSample(row, 3 * index), sg = GetSample(row, 3 * index + 1),
                      sb = GetSample(row, 3 * index + 2);
            r = ScaleSample(sr);
            g = ScaleSample(sg);
            b = ScaleSample(sb);
            if (KeyFlag && sr == KeyR && sg == KeyG && sb == KeyB)
                a = 0;
            break;
        }
        case 3: {
            const int64_t i = GetSample(row, index);
            // An index past the palette leaves the pixel black, and an index past the alpha table
            // leaves it opaque.
            if (3 * i + 2 < Palette.size()) {
                r = (unsigned char)Palette[qsizetype(3 * i)];
                g = (unsigned char)Palette[qsizetype(3 * i + 1)];
                b = (unsigned char)Palette[qsizetype(3 * i + 2)];
            }
            if (i < AlphaTable.size())
                a = (unsigned char)AlphaTable[qsizetype(i)];
            break;
        }
        case 4:
            r = g = b = ScaleSample(GetSample(row, 2 * index));
            a = ScaleSample(GetSample(row, 2 * index + 1));
            break;
        case 6:
            r = ScaleSample(GetSample(row, 4 * index));
            g = ScaleSample(GetSample(row, 4 * index + 1));
            b = ScaleSample(GetSample(row, 4 * index + 2));
            a = ScaleSample(GetSample(row, 4 * index + 3));
            break;
        }
        // Blends over white, so partly transparent pixels move towards 255. For example, a = 128
        // and r = 0 gives (0 + 255 * 127) / 255 = 127.
        if (a != 255) {
            r = (a * r + 255 * (255 - a)) / 255;
            g = (a * g + 255 * (255 - a)) / 255;
            b = (a * b + 255 * (255 - a)) / 255;
        }
        // x and y must lie inside the image; the pass sizes in DecodePng keep px * DX + X0 below
        // the width.
        unsigned char *p = Pixels + (y * Width + x) * 3;
        p[0] = (unsigned char)r;
        p[1] = (unsigned char)g;
        p[2] = (unsigned char)b;
    }
};

// Undoes the row filters of one image or interlace pass of W x H pixels
// starting at Raw[Pos], in place: afterwards row i (without its filter byte)
// starts at the returned Pos + i * (Stride + 1) + 1. Advances Pos past the rows.
bool UnfilterRows(std::vector<unsigned char> &Raw, int64_t &Pos, int64_t W, int64_t H, int BitsPerPixel,
                  int64_t &RowsStart, int64_t &Stride)
{
    Stride = RowStride(W, BitsPerPixel);
    // Bytes per whole pixel, at least 1. At sub-byte depths the filters therefore predict from the
    // previous byte.
    const int64_t d = std::max(1, (BitsPerPixel + 7) / 8);
    const int64_t size = int64_t(Raw.size());
    // Pos points at the first row's filter byte, so that row's data starts one byte later.
    RowsStart = Pos + 1;
    unsigned char *prev = nullptr;
    for (int64_t i = 0; i < H; ++i) {
        // Each row needs its filter byte plus Stride data bytes; a buffer that is too short
        // refuses the image instead of reading past its end.
        if (size < Pos + Stride + 1)
            return false;
        const int f = Raw[Pos];
        ++Pos;
        unsigned char *cur = Raw.data() + Pos;
        switch (f) {
        case 0:
            break;
        case 1:
            for (int64_t j = d; j < Stride; ++j)
                cur[j] = (unsigned char)(cur[j] + cur[j - d]);
            break;
        case 2:
            // With no previous row in this pass the row above counts as zero, so Up leaves the row
            // unchanged. Average and Paeth use 0 in the same way.
            if (prev)
                for (int64_t j = 0; j < Stride; ++j)
                    cur[j] = (unsigned char)(cur[j] + prev[j]);
            break;
        case 3:
            for (int64_t j = 0; j < Stride; ++j) {
                const int a = j >= d ? cur[j - d] : 0;
                const int b = prev ? prev[j] : 0;
                cur[j] = (unsigned char)(cur[j] + ((a + b) >> 1));
            }
            break;
        case 4:
            for (int64_t j = 0; j < Stride; ++j) {
                const int a = j >= d ? cur[j - d] : 0;
                const int b = prev ? prev[j] : 0;
                const int c = (prev && j >= d) ? prev[j - d] : 0;
                cur[j] = (unsigned char)(cur[j] + PaethPredictor(a, b, c));
            }
            break;
        default:
            return false;
        }
        // The filters predict from decoded bytes, and this row is now decoded, so it becomes the
        // prediction source for the next row.
        prev = cur;
        Pos += Stride;
    }
    return true;
}

// Inflates one zlib stream, producing at most Cap bytes. The output grows
// with the data actually inflated, so a short stream behind a huge header
// never allocates the full size, and a small zlib bomb stops at Cap.
// False on an inflater error; a stream that ends early leaves Out short.
bool InflateCapped(const QByteArray &In, int64_t Cap, std::vector<unsigned char> &Out)
{
    Out.clear();
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return false;
    const unsigned char *in = reinterpret_cast<const unsigned char *>(In.constData());
    int64_t inLeft = In.size();
    int64_t produced = 0;
    bool ok = true;
    // The first buffer is four times the input or 64 KiB, whichever is larger, but never more than
    // Cap. For example, 10 KB of input with a 1 MB cap starts at 64 KiB.
    Out.resize(size_t(std::min<int64_t>(Cap, std::max<int64_t>(int64_t(1) << 16, inLeft * 4))));
    while (produced < Cap) {
        // avail_in is a uInt, so the input is handed over in pieces of at most UINT_MAX bytes.
        if (z.avail_in == 0 && inLeft > 0) {
            const uInt n = uInt(std::min<int64_t>(inLeft, UINT_MAX));
            z.next_in = const_cast<Bytef *>(in);
            z.avail_in = n;
            in += n;
            inLeft -= n;
        }
        // The buffer doubles once it is full, never beyond Cap; when produced reaches Cap the loop
        // ends and any further data is not inflated.
        if (produced == int64_t(Out.size()))
            Out.resize(size_t(std::min<int64_t>(Cap, int64_t(Out.size()) * 2)));
        z.next_out = Out.data() + produced;
        const uInt room = uInt(std::min<int64_t>(int64_t(Out.size()) - produced, UINT_MAX));
        z.avail_out = room;
        const int ret = inflate(&z, Z_NO_FLUSH);
        produced += room - z.avail_out;
        if (ret == Z_STREAM_END)
            break;
        if (ret == Z_BUF_ERROR) {
            // No progress possible: input exhausted (truncated stream).
            if (z.avail_in == 0 && inLeft == 0)
                break;
            // Input is still waiting; the next round hands it over before calling inflate again.
            continue;
        }
        if (ret != Z_OK) {
            ok = false;
            break;
        }
    }
    inflateEnd(&z);
    // Trims the buffer to the bytes actually inflated; DecodePng compares this length with the
    // expected one.
    Out.resize(size_t(produced));
    return ok;
}

} // namespace

// A value above 2^31 - 1 comes out negative. DecodePng treats a negative chunk length as the end
// of the chunks and refuses a negative width or height.
int32_t ReadBE32(const QByteArray &Data, int64_t Pos)
{
    const auto *p = reinterpret_cast<const unsigned char *>(Data.constData()) + Pos;
    return int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

// Predicts from p = A + B - C. For example, A = 10, B = 20, C = 15 gives p = 15 and distances 5, 5
// and 0, so C wins.
int PaethPredictor(int A, int B, int C)
{
    const int p = A + B - C;
    const int pa = std::abs(p - A), pb = std::abs(p - B), pc = std::abs(p - C);
    if (pa <= pb && pa <= pc)
        return A;
    if (pb <= pc)
        return B;
    return C;
}

bool DecodePng(const QByteArray &Data, int &Width, int &Height, QByteArray &Pixels)
{
    Width = 0;
    Height = 0;
    Pixels.clear();
    const int64_t size = Data.size();
    // The signature (8 bytes) plus a complete IHDR chunk (8 + 13 + 4 bytes) need at least 33
    // bytes.
    if (size <= 32 || std::memcmp(Data.constData(), kSignature, 8) != 0)
        return false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(Data.constData());

    TPngState st;
    QByteArray imageData;
    imageData.reserve(size);

    int64_t p = 8;
    // Reading stops at IEND or at the first chunk whose length does not fit the data. The four CRC
    // bytes of each chunk are skipped.
    while (p + 8 <= size) {
        const int64_t len = ReadBE32(Data, p);
        if (len < 0 || p + len + 12 > size)
            break;
        const char *type = Data.constData() + p + 4;
        const int64_t body = p + 8;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // A short IHDR takes its fields from whatever follows; past the
            // end of the input the file is refused.
            if (body + 13 > size)
                return false;
            Width = ReadBE32(Data, body);
            Height = ReadBE32(Data, body + 4);
            st.BitDepth = bytes[body + 8];
            st.ColorType = bytes[body + 9];
            st.Interlace = bytes[body + 12];
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            // A later PLTE or tRNS chunk replaces an earlier one. tRNS is interpreted with the
            // colour type known at that point, so it relies on IHDR coming first.
            st.Palette = Data.mid(body, len);
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            if (st.ColorType == 3) {
                st.AlphaTable = Data.mid(body, len);
            } else if (st.ColorType == 0 && len >= 2) {
                st.KeyFlag = true;
                st.KeyR = (bytes[body] << 8) | bytes[body + 1];
            } else if (st.ColorType == 2 && len >= 6) {
                st.KeyFlag = true;
                st.KeyR = (bytes[body] << 8) | bytes[body + 1];
                st.KeyG = (bytes[body + 2] << 8) | bytes[body + 3];
                st.KeyB = (bytes[body + 4] << 8) | bytes[body + 5];
            }
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // IDAT chunks are joined in file order into one zlib stream.
            imageData.append(Data.constData() + body, len);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        p += len + 12;
    }

    if (Width < 1 || Height < 1 || imageData.isEmpty())
        return false;
    const int64_t w = Width, h = Height;
    if (w * h > PngMaxPixels)
        return false;
    int channels;
    switch (st.ColorType) {
    case 0:
    case 3:
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return false;
    }
    if (st.BitDepth != 1 && st.BitDepth != 2 && st.BitDepth != 4 && st.BitDepth != 8 && st.BitDepth != 16)
        return false;
    const int bpp = channels * st.BitDepth;

    // The exact length of the filtered rows of all passes, filter bytes
    // included, known before anything is allocated.
    int64_t expected = 0;
    // For example, a non-interlaced 10 x 4 RGB image at depth 8 expects 4 * (30 + 1) = 124 bytes.
    // For a width of 10, pass 2 is (10 + 8 - 4 - 1) / 8 = 1 pixel wide (column 4).
    if (st.Interlace == 0) {
        expected = h * (RowStride(w, bpp) + 1);
    } else {
        for (const TAdam7Pass &ps : kAdam7) {
            const int64_t pw = (w + ps.DX - ps.X0 - 1) / ps.DX;
            const int64_t ph = (h + ps.DY - ps.Y0 - 1) / ps.DY;
            if (pw > 0 && ph > 0)
                expected += ph * (RowStride(pw, bpp) + 1);
        }
    }
    if (expected > PngMaxInflated)
        return false;

    std::vector<unsigned char> raw;
    // Capping at expected stops inflation once the needed bytes are there; a stream that ends
    // early is refused just below.
    if (!InflateCapped(imageData, expected, raw))
        return false;
    // Frees the compressed copy before the pixel buffer is allocated.
    imageData.clear();
    if (int64_t(raw.size()) < expected)
        return false;

    // Stays within 300,000,000 bytes, because w * h is at most PngMaxPixels.
    Pixels = QByteArray(w * h * 3, '\0');
    st.Width = w;
    st.Pixels = reinterpret_cast<unsigned char *>(Pixels.data());

    int64_t pos = 0, rowsStart = 0, stride = 0;
    if (st.Interlace == 0) {
        if (!UnfilterRows(raw, pos, w, h, bpp, rowsStart, stride))
            return false;
        for (int64_t y = 0; y < h; ++y) {
            const unsigned char *row = raw.data() + rowsStart + y * (stride + 1);
            for (int64_t x = 0; x < w; ++x)
                st.PutPixel(row, x, x, y);
        }
    } else {
        for (const TAdam7Pass &ps : kAdam7) {
            const int64_t pw = (w + ps.DX - ps.X0 - 1) / ps.DX;
            const int64_t ph = (h + ps.DY - ps.Y0 - 1) / ps.DY;
            if (pw <= 0 || ph <= 0)
                continue;
            // pos carries over from pass to pass, so each pass starts where the previous one
            // ended.
            if (!UnfilterRows(raw, pos, pw, ph, bpp, rowsStart, stride))
                return false;
            for (int64_t py = 0; py < ph; ++py) {
                const unsigned char *row = raw.data() + rowsStart + py * (stride + 1);
                for (int64_t px = 0; px < pw; ++px)
                    st.PutPixel(row, px, px * ps.DX + ps.X0, py * ps.DY + ps.Y0);
            }
        }
    }
    return true;
}
