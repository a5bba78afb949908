#include "PngBuild.h"
#include "PngDecode.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace pngbuild;

namespace {

QByteArray Bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

Rgb At(const QByteArray &px, int w, int x, int y)
{
    const auto *p = reinterpret_cast<const unsigned char *>(px.constData()) + (int64_t(y) * w + x) * 3;
    return {p[0], p[1], p[2]};
}

std::vector<Rgb> Decode(const QByteArray &png, int *wOut = nullptr, int *hOut = nullptr)
{
    int w = -1, h = -1;
    QByteArray px;
    if (!DecodePng(png, w, h, px))
        return {};
    EXPECT_EQ(px.size(), int64_t(w) * h * 3);
    std::vector<Rgb> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.push_back(At(px, w, x, y));
    if (wOut)
        *wOut = w;
    if (hOut)
        *hOut = h;
    return out;
}

// ---- libpng as the reference decoder and as an independent encoder ----

struct MemReader
{
    const QByteArray *data;
    size_t pos;
};

void ReadFromMem(png_structp png, png_bytep out, png_size_t n)
{
    auto *r = static_cast<MemReader *>(png_get_io_ptr(png));
    if (r->pos + n > size_t(r->data->size()))
        png_error(png, "read past end");
    std::memcpy(out, r->data->constData() + r->pos, n);
    r->pos += n;
}

void WriteToMem(png_structp png, png_bytep in, png_size_t n)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(in), qsizetype(n));
}
void FlushMem(png_structp) {}

// Reference pixels: libpng expands everything to 8-bit RGBA (tRNS becomes
// alpha, 16-bit samples keep their high byte), composited over white with
// integer arithmetic.
bool ReferenceDecode(const QByteArray &data, int &w, int &h, std::vector<Rgb> &out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemReader reader{&data, 0};
    std::vector<png_byte> buf;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMem);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    w = int(png_get_image_width(png, info));
    h = int(png_get_image_height(png, info));
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != size_t(w) * 4)
        png_error(png, "unexpected layout");
    buf.resize(rowBytes * h);
    for (int y = 0; y < h; ++y)
        rows.push_back(buf.data() + rowBytes * y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out.clear();
    for (int i = 0; i < w * h; ++i) {
        const png_byte *p = &buf[size_t(i) * 4];
        const int a = p[3];
        auto comp = [a](int c) { return a == 255 ? c : (a * c + 255 * (255 - a)) / 255; };
        out.push_back({comp(p[0]), comp(p[1]), comp(p[2])});
    }
    return true;
}

struct TImageCase
{
    int colorType, depth, interlace, filter;
    bool trns;
    int w, h;
};

std::string Describe(const TImageCase &c)
{
    return "type " + std::to_string(c.colorType) + " depth " + std::to_string(c.depth) + " interlace " +
           std::to_string(c.interlace) + " filter " + std::to_string(c.filter) + (c.trns ? " tRNS" : "") +
           " " + std::to_string(c.w) + "x" + std::to_string(c.h);
}

int Channels(int colorType)
{
    switch (colorType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// Writes a test image with libpng: samples from a seeded generator mixed with
// gradients (so that every filter has something to predict), a full palette,
// and for tRNS a key colour that really occurs in the image.
QByteArray LibpngEncode(const TImageCase &c, uint32_t seed)
{
    std::mt19937 rng(seed);
    const int ch = Channels(c.colorType);
    const int maxv = (1 << c.depth) - 1;
    std::vector<std::vector<int>> samples(c.h, std::vector<int>(size_t(c.w) * ch));
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            for (int k = 0; k < ch; ++k) {
                int v = (rng() % 3 == 0) ? int(rng() % (maxv + 1)) : ((x * 37 + y * 11 + k * 101) % (maxv + 1));
                samples[y][size_t(x) * ch + k] = v;
            }
    // Pack rows.
    const size_t rowBytes = (size_t(c.w) * ch * c.depth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(c.h, std::vector<png_byte>(rowBytes, 0));
    for (int y = 0; y < c.h; ++y)
        for (size_t i = 0; i < size_t(c.w) * ch; ++i) {
            const int v = samples[y][i];
            if (c.depth == 16) {
                rows[y][2 * i] = png_byte(v >> 8);
                rows[y][2 * i + 1] = png_byte(v);
            } else if (c.depth == 8) {
                rows[y][i] = png_byte(v);
            } else {
                const size_t bit = i * c.depth;
                rows[y][bit / 8] |= png_byte(v << (8 - c.depth - int(bit % 8)));
            }
        }

    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write " << Describe(c);
        return {};
    }
    png_set_write_fn(png, &out, WriteToMem, FlushMem);
    png_set_IHDR(png, info, png_uint_32(c.w), png_uint_32(c.h), c.depth, c.colorType,
                 c.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, c.filter);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (c.colorType == 3) {
        for (int i = 0; i <= maxv; ++i)
            palette.push_back({png_byte(rng()), png_byte(rng()), png_byte(rng())});
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (c.trns) {
            // Shorter than the palette: indexes past its end stay opaque.
            for (int i = 0; i < (maxv + 1 + 1) / 2; ++i)
                alphas.push_back(png_byte(i == 0 ? 0 : rng()));
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
        }
    } else if (c.trns && (c.colorType == 0 || c.colorType == 2)) {
        png_color_16 key{};
        const auto &s = samples[c.h / 2];
        const size_t px = size_t(c.w / 2) * ch;
        if (c.colorType == 0) {
            key.gray = png_uint_16(s[px]);
        } else {
            key.red = png_uint_16(s[px]);
            key.green = png_uint_16(s[px + 1]);
            key.blue = png_uint_16(s[px + 2]);
        }
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    std::vector<png_bytep> rowPtrs;
    for (auto &r : rows)
        rowPtrs.push_back(r.data());
    png_write_image(png, rowPtrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<TImageCase> AllImageCases()
{
    const struct
    {
        int colorType;
        std::vector<int> depths;
    } kinds[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                           PNG_ALL_FILTERS};
    const int sizes[][2] = {{13, 11}, {1, 1}, {3, 17}, {33, 5}};
    std::vector<TImageCase> cases;
    for (const auto &k : kinds)
        for (int depth : k.depths)
            for (int interlace = 0; interlace <= 1; ++interlace)
                for (int trns = 0; trns <= (k.colorType == 4 || k.colorType == 6 ? 0 : 1); ++trns)
                    for (int f : filters)
                        for (const auto &s : sizes)
                            cases.push_back({k.colorType, depth, interlace, f, trns != 0, s[0], s[1]});
    return cases;
}

long PeakRssKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

} // namespace

// Run first, while the peak memory of the process is still low: a tiny file
// must not be able to make the decoder allocate what its header promises.
TEST(PngDecode, SmallInputsNeverAllocateHugeBuffers)
{
    // A zlib bomb: 128 MB of zeros compressed to about 128 KB, behind a
    // 64 x 64 header. Only the rows the header asks for may be inflated.
    {
        const QByteArray zeros(128 * 1024 * 1024, '\0');
        const QByteArray bomb = Zlib(zeros, 9);
        const QByteArray png = kSig + Ihdr(64, 64, 8, 2) + Chunk("IDAT", bomb) + Chunk("IEND", {});
        // Only the first 64 * (1 + 192) bytes are rows; the rest is ignored.
        int w, h;
        QByteArray px;
        const long mid = PeakRssKb();
        ASSERT_TRUE(DecodePng(png, w, h, px));
        EXPECT_EQ(At(px, w, 63, 63), (Rgb{0, 0, 0}));
        EXPECT_LT(PeakRssKb() - mid, 32 * 1024) << "the inflater ran past the rows of the image";
    }
    // A header of 10000 x 10000 16-bit RGBA pixels (800 MB of rows) with a
    // few bytes of data: refused as too short, without reserving the rows
    // or the pixels first.
    {
        QByteArray raw(1000, '\0');
        const QByteArray png = MakePng(Ihdr(10000, 10000, 16, 6), raw);
        const long mid = PeakRssKb();
        int w, h;
        QByteArray px;
        EXPECT_FALSE(DecodePng(png, w, h, px));
        EXPECT_LT(PeakRssKb() - mid, 32 * 1024) << "memory reserved from the header alone";
    }
    // The same header with all of its 800 MB of rows, deflated to 778 KB:
    // the rows exceed the inflate budget, so the picture is refused from its
    // header, before a byte is inflated.
    {
        const int64_t rows = int64_t(10000) * (1 + 10000 * 8);
        ASSERT_GT(rows, PngMaxInflated);
        const QByteArray png = kSig + Ihdr(10000, 10000, 16, 6) + Chunk("IDAT", ZlibZeros(rows)) + Chunk("IEND", {});
        EXPECT_LT(png.size(), 1000 * 1000);
        const long mid = PeakRssKb();
        QElapsedTimer t;
        t.start();
        int w, h;
        QByteArray px;
        EXPECT_FALSE(DecodePng(png, w, h, px));
        EXPECT_LT(t.elapsed(), 2000) << "the rows were inflated";
        EXPECT_LT(PeakRssKb() - mid, 32 * 1024) << "the rows were inflated";
    }
}

TEST(PngDecode, AgreesWithLibpngForEveryColourTypeDepthFilterAndInterlace)
{
    uint32_t seed = 1;
    int checked = 0;
    for (const TImageCase &c : AllImageCases()) {
        const QByteArray png = LibpngEncode(c, seed++);
        ASSERT_FALSE(png.isEmpty());
        int rw = 0, rh = 0;
        std::vector<Rgb> ref;
        ASSERT_TRUE(ReferenceDecode(png, rw, rh, ref)) << Describe(c);
        int w = 0, h = 0;
        const std::vector<Rgb> got = Decode(png, &w, &h);
        ASSERT_EQ(got.size(), ref.size()) << Describe(c);
        EXPECT_EQ(w, rw);
        EXPECT_EQ(h, rh);
        for (size_t i = 0; i < ref.size(); ++i)
            if (!(got[i] == ref[i])) {
                ADD_FAILURE() << Describe(c) << " pixel " << i << " got " << got[i] << " want " << ref[i];
                break;
            }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(PngDecode, SampleScalingTransparencyAndPalette)
{
    // Each case: one row of pixels, filter byte 0, and the expected colours.
    struct Case
    {
        const char *name;
        QByteArray ihdr, before, row;
        std::vector<Rgb> want;
    };
    const Case cases[] = {
        {"1-bit grey gives black and white", Ihdr(3, 1, 1, 0), {}, Bytes({0, 0b10100000}),
         {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}}},
        {"2-bit grey sample 1 is 85", Ihdr(4, 1, 2, 0), {}, Bytes({0, 0b00011011}),
         {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}},
        {"4-bit grey times 17", Ihdr(2, 1, 4, 0), {}, Bytes({0, 0x3F}), {{51, 51, 51}, {255, 255, 255}}},
        {"16-bit keeps the high byte", Ihdr(1, 1, 16, 2), {}, Bytes({0, 0x12, 0xFF, 0x80, 0x01, 0x00, 0xFF}),
         {{0x12, 0x80, 0x00}}},
        {"16-bit key compares all 16 bits", Ihdr(2, 1, 16, 0), Chunk("tRNS", Bytes({0x12, 0x34})),
         Bytes({0, 0x12, 0x34, 0x12, 0x35}), {{255, 255, 255}, {0x12, 0x12, 0x12}}},
        {"key above the bit depth never matches", Ihdr(2, 1, 8, 0), Chunk("tRNS", Bytes({0x01, 0x05})),
         Bytes({0, 0x05, 0x06}), {{5, 5, 5}, {6, 6, 6}}},
        {"RGB key makes the pixel white", Ihdr(2, 1, 8, 2), Chunk("tRNS", Bytes({0, 10, 0, 20, 0, 30})),
         Bytes({0, 10, 20, 30, 10, 20, 31}), {{255, 255, 255}, {10, 20, 31}}},
        {"tRNS before IHDR is read as an RGB key", {},
         Chunk("tRNS", Bytes({0, 10, 0, 20, 0, 30})) + Ihdr(1, 1, 8, 2), Bytes({0, 10, 20, 30}),
         {{255, 255, 255}}},
        {"grey alpha 128 over black gives 127", Ihdr(2, 1, 8, 4), {}, Bytes({0, 0, 128, 50, 255}),
         {{127, 127, 127}, {50, 50, 50}}},
        {"RGBA alpha 0 is white whatever the colour", Ihdr(2, 1, 8, 6), {},
         Bytes({0, 1, 2, 3, 0, 9, 8, 7, 255}), {{255, 255, 255}, {9, 8, 7}}},
        {"palette index past PLTE is black, past tRNS opaque", Ihdr(3, 1, 8, 3),
         Chunk("PLTE", Bytes({200, 100, 50, 10, 20, 30})) + Chunk("tRNS", Bytes({0})), Bytes({0, 0, 1, 2}),
         {{255, 255, 255}, {10, 20, 30}, {0, 0, 0}}},
        {"palette image without PLTE is black", Ihdr(2, 1, 8, 3), {}, Bytes({0, 1, 0}), {{0, 0, 0}, {0, 0, 0}}},
        {"colour type 2 at bit depth 1", Ihdr(2, 1, 1, 2), {}, Bytes({0, 0b10101000}),
         {{255, 0, 255}, {0, 255, 0}}},
        {"unknown and differently cased chunks are skipped", Ihdr(1, 1, 8, 0),
         Chunk("gAMA", Bytes({0, 0, 0, 1})) + Chunk("idat", Zlib(Bytes({0, 99}))) +
             Chunk("Idat", Zlib(Bytes({0, 98}))),
         Bytes({0, 7}), {{7, 7, 7}}},
    };
    for (const Case &c : cases) {
        const QByteArray png = MakePng(c.ihdr, c.row, c.before);
        EXPECT_EQ(Decode(png), c.want) << c.name;
    }
}

TEST(PngDecode, FileStructureTolerance)
{
    const QByteArray raw = Bytes({0, 1, 2, 3, 0, 4, 5, 6});
    const std::vector<Rgb> want = {{1, 2, 3}, {4, 5, 6}};
    // Wrong CRCs are not checked.
    EXPECT_EQ(Decode(kSig + Ihdr(1, 2, 8, 2) + Chunk("IDAT", Zlib(raw), false) + Chunk("IEND", {}, false)), want);
    // No IEND: decodes when the chunks are complete.
    EXPECT_EQ(Decode(MakePng(Ihdr(1, 2, 8, 2), raw, {}, false)), want);
    // Image data split over several IDAT chunks, with a chunk in between.
    const QByteArray z = Zlib(raw);
    EXPECT_EQ(Decode(kSig + Ihdr(1, 2, 8, 2) + Chunk("IDAT", z.left(3)) + Chunk("tEXt", "a\0b") +
                     Chunk("IDAT", z.mid(3)) + Chunk("IEND", {})),
              want);
    // A later IHDR replaces the earlier one.
    EXPECT_EQ(Decode(MakePng(Ihdr(5, 5, 16, 6) + Ihdr(1, 2, 8, 2), raw)), want);
    // Extra inflated bytes behind the rows are ignored; one byte short fails.
    EXPECT_EQ(Decode(MakePng(Ihdr(1, 2, 8, 2), raw + QByteArray(100, '\x55'))), want);
    EXPECT_TRUE(Decode(MakePng(Ihdr(1, 2, 8, 2), raw.left(raw.size() - 1))).empty());
    // A chunk length running past the end stops the scan; what was read counts.
    EXPECT_EQ(Decode(MakePng(Ihdr(1, 2, 8, 2), raw, {}, false) + BE32(1000) + QByteArray("IEND")), want);
    // Interlace byte 2 is read as Adam7; a 1 x 1 Adam7 image uses the first pass only.
    EXPECT_EQ(Decode(MakePng(Ihdr(1, 1, 8, 2, 2), Bytes({0, 9, 8, 7}))), (std::vector<Rgb>{{9, 8, 7}}));
}

TEST(PngDecode, Refusals)
{
    const QByteArray raw = Bytes({0, 1, 2, 3});
    const QByteArray good = MakePng(Ihdr(1, 1, 8, 2), raw);
    ASSERT_FALSE(Decode(good).empty());
    QByteArray badSig = good;
    badSig[1] = 'p';
    QByteArray badFilter = Bytes({5, 1, 2, 3});
    struct Case
    {
        const char *name;
        QByteArray png;
    } cases[] = {
        {"32 bytes", good.left(32)},
        {"wrong signature", badSig},
        {"no IHDR", kSig + Chunk("IDAT", Zlib(raw)) + Chunk("IEND", {})},
        {"width 0", MakePng(Ihdr(0, 1, 8, 2), raw)},
        {"width 2^31", MakePng(Ihdr(0x80000000u, 1, 8, 2), raw)},
        {"no image data", kSig + Ihdr(1, 1, 8, 2) + Chunk("IDAT", {}) + Chunk("IEND", {})},
        {"100,000,001 pixels", MakePng(Ihdr(100000001, 1, 8, 0), raw)},
        {"colour type 5", MakePng(Ihdr(1, 1, 8, 5), raw)},
        {"bit depth 3", MakePng(Ihdr(1, 1, 3, 0), raw)},
        {"not a zlib stream", kSig + Ihdr(1, 1, 8, 2) + Chunk("IDAT", "garbage data!") + Chunk("IEND", {})},
        {"filter byte 5", MakePng(Ihdr(1, 1, 8, 2), badFilter)},
        {"short IHDR at the end of the file", kSig + Chunk("IDAT", Zlib(raw)) + BE32(0) + QByteArray("IHDR") +
                                                   QByteArray("crc!")},
    };
    for (const Case &c : cases) {
        int w, h;
        QByteArray px;
        EXPECT_FALSE(DecodePng(c.png, w, h, px)) << c.name;
    }
}

TEST(PngDecode, PixelLimitIsExact)
{
    // 10,000 x 10,000 grey pixels at 1 bit: 100,000,000 pixels, accepted;
    // one more row is refused before anything is inflated.
    const int64_t rowBytes = 1 + 1250;
    const QByteArray rows(rowBytes * 10000, '\0');
    int w, h;
    QByteArray px;
    EXPECT_TRUE(DecodePng(MakePng(Ihdr(10000, 10000, 1, 0), rows), w, h, px));
    EXPECT_EQ(px.size(), int64_t(300000000));
    px.clear();
    EXPECT_FALSE(DecodePng(MakePng(Ihdr(100000001, 1, 1, 0), rows), w, h, px));
    EXPECT_FALSE(DecodePng(MakePng(Ihdr(10001, 10000, 1, 0), rows), w, h, px));
}

TEST(PngDecode, InflateBudgetIsExact)
{
    // 4095 RGBA pixels of 16 bits make rows of 32,760 bytes plus the filter
    // byte: 8193 rows fit into the budget and are decoded, 8194 do not and
    // are refused, although both are far below the pixel limit.
    const int64_t row = 1 + 4095 * 8;
    ASSERT_LE(8193 * row, PngMaxInflated);
    ASSERT_GT(8194 * row, PngMaxInflated);
    int w, h;
    QByteArray px;
    EXPECT_TRUE(DecodePng(kSig + Ihdr(4095, 8193, 16, 6) + Chunk("IDAT", ZlibZeros(8193 * row)) + Chunk("IEND", {}),
                          w, h, px));
    EXPECT_EQ(At(px, w, 4094, 8192), (Rgb{255, 255, 255})); // alpha 0 over white
    px.clear();
    EXPECT_FALSE(DecodePng(kSig + Ihdr(4095, 8194, 16, 6) + Chunk("IDAT", ZlibZeros(8194 * row)) + Chunk("IEND", {}),
                           w, h, px));

    // The stream builder itself: N zeros, whole and with a partial segment.
    for (int64_t n : {int64_t(0), int64_t(5), int64_t(3 << 20) + 7}) {
        QByteArray out(qsizetype(n + 16), 'x');
        uLongf len = uLongf(out.size());
        const QByteArray z = ZlibZeros(n);
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(z.constData()),
                             uLong(z.size())),
                  Z_OK);
        EXPECT_EQ(int64_t(len), n);
        EXPECT_EQ(out.left(qsizetype(n)), QByteArray(qsizetype(n), '\0'));
    }
}

TEST(PngDecode, PaethAndReadBE32)
{
    EXPECT_EQ(PaethPredictor(10, 10, 10), 10);
    EXPECT_EQ(PaethPredictor(1, 2, 3), 1);  // p = 0: pa 1, pb 2, pc 3
    EXPECT_EQ(PaethPredictor(5, 9, 1), 9);  // p = 13: pa 8, pb 4, pc 12
    EXPECT_EQ(PaethPredictor(9, 5, 12), 5); // p = 2: pa 7, pb 3, pc 10
    EXPECT_EQ(PaethPredictor(3, 7, 5), 5);  // p = 5: pa 2, pb 2, pc 0
    EXPECT_EQ(PaethPredictor(4, 4, 0), 4);  // p = 8: pa 4, pb 4, pc 8: tie goes to A
    EXPECT_EQ(PaethPredictor(0, 6, 2), 6);  // p = 4: pa 4, pb 2, pc 2: tie goes to B
    EXPECT_EQ(ReadBE32(BE32(0x80000000u), 0), INT32_MIN);
    EXPECT_EQ(ReadBE32(BE32(0x01020304u), 0), 0x01020304);
}

// Mutated files (truncated, flipped bytes, huge sizes, broken lengths) give
// false or a well-formed picture, never a read out of bounds (run under ASan).
TEST(PngDecode, FuzzedFilesGiveFalseOrAPicture)
{
    std::vector<QByteArray> seeds;
    const TImageCase bases[] = {{2, 8, 0, PNG_ALL_FILTERS, true, 9, 7},  {3, 4, 1, PNG_ALL_FILTERS, true, 11, 6},
                                {6, 16, 1, PNG_FILTER_PAETH, false, 5, 5}, {0, 1, 0, PNG_FILTER_SUB, true, 17, 3},
                                {4, 8, 1, PNG_FILTER_AVG, false, 8, 8}};
    uint32_t s = 100;
    for (const auto &c : bases)
        seeds.push_back(LibpngEncode(c, s++));

    std::mt19937 rng(4711);
    int accepted = 0, refused = 0;
    auto check = [&](const QByteArray &mutated) {
        // A view of a buffer of exactly this length (QByteArray's own buffers
        // have slack), so ASan sees any read past its end.
        const std::vector<char> exact(mutated.begin(), mutated.end());
        const QByteArray png = QByteArray::fromRawData(exact.data(), qsizetype(exact.size()));
        int w = -7, h = -7;
        QByteArray px;
        if (DecodePng(png, w, h, px)) {
            ++accepted;
            ASSERT_GE(w, 1);
            ASSERT_GE(h, 1);
            ASSERT_LE(int64_t(w) * h, PngMaxPixels);
            ASSERT_EQ(px.size(), int64_t(w) * h * 3);
        } else {
            ++refused;
        }
    };
    for (const QByteArray &seed : seeds) {
        for (qsizetype n = 0; n <= seed.size(); ++n)
            check(seed.left(n));
        for (int i = 0; i < 3000; ++i) {
            QByteArray m = seed;
            const int flips = 1 + int(rng() % 4);
            for (int k = 0; k < flips; ++k) {
                const qsizetype at = qsizetype(rng() % uint32_t(m.size()));
                m[at] = char(rng() % 3 == 0 ? (m[at] ^ (1 << (rng() % 8))) : rng());
            }
            check(m);
        }
        // Huge sizes in IHDR (width at 16, height at 20) and broken chunk lengths.
        const uint32_t sizes[] = {0x7FFFFFFF, 0x80000000u, 0xFFFFFFFF, 100000000, 10000, 65536, 2, 0};
        for (uint32_t a : sizes)
            for (uint32_t b : sizes) {
                QByteArray m = seed;
                m.replace(16, 4, BE32(a));
                m.replace(20, 4, BE32(b));
                check(m);
            }
        for (uint32_t len : {0x7FFFFFFFu, 0xFFFFFFF0u, 0u, 12u, 1000000u}) {
            QByteArray m = seed;
            m.replace(8, 4, BE32(len));
            check(m);
            m = seed;
            m.replace(33, 4, BE32(len)); // the chunk after IHDR
            check(m);
        }
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}
