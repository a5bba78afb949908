#pragma once
// Hand-built PNG files for tests and benchmarks: exact control over chunks,
// filters and CRCs. Header-only, needs nothing but Qt Core and zlib.
#include <QByteArray>
#include <zlib.h>

#include <cstdint>

namespace pngbuild {

inline QByteArray BE32(uint32_t v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// One chunk with its length and CRC; goodCrc false spoils the CRC.
inline QByteArray Chunk(const char *type, const QByteArray &data, bool goodCrc = true)
{
    const QByteArray typeAndData = QByteArray(type, 4) + data;
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(typeAndData.constData()), uInt(typeAndData.size())));
    if (!goodCrc)
        crc ^= 0xDEADBEEF;
    return BE32(uint32_t(data.size())) + typeAndData + BE32(crc);
}

inline const QByteArray kSig("\x89PNG\r\n\x1a\n", 8);

inline QByteArray Ihdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace = 0)
{
    QByteArray d = BE32(w) + BE32(h);
    d.append(char(depth));
    d.append(char(colorType));
    d.append('\0');
    d.append('\0');
    d.append(char(interlace));
    return Chunk("IHDR", d);
}

inline QByteArray Zlib(const QByteArray &raw, int level = 6)
{
    uLongf n = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(n), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(raw.constData()),
              uLong(raw.size()), level);
    out.resize(qsizetype(n));
    return out;
}

// A zlib stream of N zero bytes, built in milliseconds however large N is:
// one self-contained deflate segment of 1 MiB of zeros (flushed so that it
// refers to nothing before it) repeated, then the rest and the checksum.
inline QByteArray ZlibZeros(int64_t n)
{
    const int64_t seg = int64_t(1) << 20;
    auto rawDeflate = [](int64_t len, int flush) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        const QByteArray zeros(qsizetype(len), '\0');
        QByteArray out(qsizetype(deflateBound(&z, uLong(len)) + 64), '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        z.avail_in = uInt(len);
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(qsizetype(out.size() - z.avail_out));
        deflateEnd(&z);
        return out;
    };
    const QByteArray block = rawDeflate(seg, Z_FULL_FLUSH);
    QByteArray out("\x78\xDA", 2);
    out.reserve(qsizetype(2 + (n / seg) * block.size() + 1024));
    for (int64_t i = 0; i < n / seg; ++i)
        out += block;
    out += rawDeflate(n % seg, Z_FINISH);
    // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
    return out + BE32(uint32_t((n % 65521) << 16) | 1u);
}

// A PNG from raw (already filtered) row data and extra chunks before IDAT.
inline QByteArray MakePng(const QByteArray &ihdr, const QByteArray &raw, const QByteArray &before = {},
                          bool iend = true)
{
    QByteArray png = kSig + ihdr + before + Chunk("IDAT", Zlib(raw));
    if (iend)
        png += Chunk("IEND", {});
    return png;
}

} // namespace pngbuild
