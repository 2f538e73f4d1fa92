#include "batch/png_writer.h"

#include <QIODevice>

#include <zlib.h>

#include <array>
#include <cstdint>
#include <vector>

namespace pelmora {

namespace {

void put_u32(std::uint8_t* at, std::uint32_t v) {
    at[0] = std::uint8_t(v >> 24);
    at[1] = std::uint8_t(v >> 16);
    at[2] = std::uint8_t(v >> 8);
    at[3] = std::uint8_t(v);
}

// One chunk: length, type, data, and the CRC of type and data.
bool write_chunk(QIODevice& device, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, 8> head{};
    put_u32(head.data(), std::uint32_t(size));
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    for (int i = 0; i < 4; ++i)
        head[std::size_t(4 + i)] = std::uint8_t(type[i]);
    // zlib takes a null buffer as a request for the initial value: skip empty data.
    if (size > 0) crc = crc32_z(crc, data, size);
    std::array<std::uint8_t, 4> tail{};
    put_u32(tail.data(), std::uint32_t(crc));
    return device.write(reinterpret_cast<const char*>(head.data()), 8) == 8 &&
           (size == 0 || device.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size)) &&
           device.write(reinterpret_cast<const char*>(tail.data()), 4) == 4;
}

} // namespace

bool write_png(const QImage& source, QIODevice& device) {
    const QImage image =
        source.format() == QImage::Format_RGB888 ? source : source.convertToFormat(QImage::Format_RGB888);
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0) return false;

    static const char SIGNATURE[] = "\x89PNG\r\n\x1a\n";
    if (device.write(SIGNATURE, 8) != 8) return false;
    std::array<std::uint8_t, 13> header{};
    put_u32(header.data(), std::uint32_t(width));
    put_u32(header.data() + 4, std::uint32_t(height));
    header[8] = 8;  // bits per channel
    header[9] = 2;  // colour type: RGB
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering, each row naming its filter
    header[12] = 0; // no interlacing
    if (!write_chunk(device, "IHDR", header.data(), header.size())) return false;

    z_stream z{};
    if (deflateInit(&z, Z_NO_COMPRESSION) != Z_OK) return false;
    const std::size_t row_bytes = std::size_t(width) * 3;
    std::vector<std::uint8_t> row(row_bytes + 1, 0); // filter byte 0, then the pixels
    std::vector<std::uint8_t> out(std::size_t(1) << 20);
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        const uchar* pixels = image.constScanLine(y);
        std::copy(pixels, pixels + row_bytes, row.begin() + 1);
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            status = deflate(&z, flush);
            const std::size_t made = out.size() - z.avail_out;
            if (status == Z_STREAM_ERROR || (made > 0 && !write_chunk(device, "IDAT", out.data(), made)))
                ok = false;
        } while (ok && (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END)));
    }
    deflateEnd(&z);
    return ok && write_chunk(device, "IEND", nullptr, 0);
}

} // namespace pelmora
