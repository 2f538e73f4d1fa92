#include "batch/png_writer.h"

#include <QIODevice>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace pelmora {

namespace {

// libdeflate's level 2: on spectrograms of speech and of noise it comes within 3 % of the
// size of zlib's level 6 (level 1 is 18 % larger) at a fifth of zlib's time. Higher levels
// gain under 1 % for half as much time again.
constexpr int LEVEL = 2;
// A band smaller than this is not worth a thread of its own.
constexpr std::size_t MIN_BAND_BYTES = std::size_t(1) << 20;
// Compressed data goes out in chunks of at most this many bytes.
constexpr std::size_t IDAT_BYTES = std::size_t(1) << 20;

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
    for (int i = 0; i < 4; ++i)
        head[std::size_t(4 + i)] = std::uint8_t(type[i]);
    std::uint32_t crc = libdeflate_crc32(0, type, 4);
    if (size > 0) crc = libdeflate_crc32(crc, data, size);
    std::array<std::uint8_t, 4> tail{};
    put_u32(tail.data(), crc);
    return device.write(reinterpret_cast<const char*>(head.data()), 8) == 8 &&
           (size == 0 || device.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size)) &&
           device.write(reinterpret_cast<const char*>(tail.data()), 4) == 4;
}

// A band of rows compressed on its own: raw deflate, and the Adler-32 of its input.
struct Band {
    int first_row = 0, rows = 0;
    std::unique_ptr<std::uint8_t[]> deflated;
    std::size_t deflated_size = 0;
    std::uint32_t adler = 1;
    std::size_t input_bytes = 0;
    bool ok = false;
};

// Makes a complete raw deflate stream continue into the next band's, as pigz joins its
// blocks: clears the final-block bit of its last block and pads the end to a byte
// boundary with an empty stored block (three zero header bits, then 00 00 FF FF at the
// next byte). libdeflate does not say where its last block begins, so zlib's inflate
// walks the blocks (Z_BLOCK stops after each) to find it; that costs a small part of the
// compression time and checks the band's stream on the way.
bool make_continuable(std::uint8_t* stream, std::size_t& size) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    std::vector<std::uint8_t> scratch(std::size_t(1) << 18);
    z.next_in = stream;
    z.avail_in = uInt(size);
    std::size_t header_byte = 0; // where the current block's final-block bit is
    int header_mask = 1;
    bool last = size > 0 && (stream[0] & 1);
    int status = Z_OK;
    for (;;) {
        z.next_out = scratch.data();
        z.avail_out = uInt(scratch.size());
        status = inflate(&z, Z_BLOCK);
        if (status != Z_OK) break;
        if (z.data_type & 128) { // at a block's end
            if (last) break;
            // The next block's header starts right after.
            const int unused = z.data_type & 7;
            const std::size_t at = std::size_t(z.next_in - stream);
            if (unused == 0 && at >= size) break;
            header_byte = unused ? at - 1 : at;
            header_mask = unused ? 0x100 >> unused : 1;
            last = (stream[header_byte] & header_mask) != 0;
        }
    }
    const int unused = z.data_type & 7;
    const bool whole = (status == Z_STREAM_END || (status == Z_OK && last)) && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return false;
    stream[header_byte] &= std::uint8_t(~header_mask);
    if (unused > 0) {                                            // the caller left room for these five bytes
        stream[size - 1] &= std::uint8_t((0x100 >> unused) - 1); // the padding bits, zero
        if (unused < 3) stream[size++] = 0;                      // the header's remaining bits
        for (const std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF})
            stream[size++] = b;
    }
    return true;
}

// Buffers are left uninitialised, as a vector would not: only what is written is touched.
void compress_band(const QImage& image, Band& band, bool last) {
    const std::size_t row_bytes = std::size_t(image.width()) * 3;
    const std::size_t input_size = (row_bytes + 1) * std::size_t(band.rows);
    const std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[input_size]);
    for (int r = 0; r < band.rows; ++r) {
        std::uint8_t* row = input.get() + std::size_t(r) * (row_bytes + 1);
        row[0] = 0; // filter None
        std::memcpy(row + 1, image.constScanLine(band.first_row + r), row_bytes);
    }
    band.input_bytes = input_size;
    band.adler = libdeflate_adler32(1, input.get(), input_size);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(LEVEL);
    if (!compressor) return;
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor, input_size);
    band.deflated.reset(new std::uint8_t[bound + 8]);
    band.deflated_size =
        libdeflate_deflate_compress(compressor, input.get(), input_size, band.deflated.get(), bound);
    libdeflate_free_compressor(compressor);
    if (band.deflated_size == 0) return;
    band.ok = last || make_continuable(band.deflated.get(), band.deflated_size);
}

} // namespace

bool write_png(const QImage& source, QIODevice& device, int threads) {
    const QImage image =
        source.format() == QImage::Format_RGB888 ? source : source.convertToFormat(QImage::Format_RGB888);
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0) return false;

    // Bands of whole rows, one per thread, compressed side by side.
    const std::size_t image_bytes = (std::size_t(width) * 3 + 1) * std::size_t(height);
    const int wanted = threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
    const int count =
        int(std::clamp<std::size_t>(image_bytes / MIN_BAND_BYTES, 1, std::size_t(std::min(wanted, height))));
    std::vector<Band> bands(static_cast<std::size_t>(count));
    // Every band but the last is walked once more to join it (make_continuable), about a
    // seventh of its compression time: the last band takes that much more of the rows, so
    // that the threads finish together. Shares in sevenths: 7 each, 8 for the last.
    const qint64 shares = 7 * qint64(count) + 1;
    for (int b = 0; b < count; ++b) {
        bands[std::size_t(b)].first_row = int(qint64(height) * 7 * b / shares);
        const int end = b + 1 == count ? height : int(qint64(height) * 7 * (b + 1) / shares);
        bands[std::size_t(b)].rows = end - bands[std::size_t(b)].first_row;
    }
    {
        std::vector<std::thread> workers;
        for (int b = 1; b < count; ++b)
            workers.emplace_back([&, b] { compress_band(image, bands[std::size_t(b)], b + 1 == count); });
        compress_band(image, bands[0], count == 1);
        for (std::thread& t : workers)
            t.join();
    }
    std::uint32_t adler = bands[0].adler;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        if (!bands[b].ok) return false;
        if (b > 0)
            adler = std::uint32_t(adler32_combine(adler, bands[b].adler, z_off_t(bands[b].input_bytes)));
    }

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

    // The zlib stream: its header (deflate, 32 KiB window, "fast" compression, no
    // dictionary; a multiple of 31), the bands' deflate data, the Adler-32 of it all.
    static const std::uint8_t ZLIB_HEAD[2] = {0x78, 0x5E};
    std::array<std::uint8_t, 4> checksum{};
    put_u32(checksum.data(), adler);
    std::vector<std::pair<const std::uint8_t*, std::size_t>> pieces;
    pieces.emplace_back(ZLIB_HEAD, 2);
    for (const Band& band : bands)
        pieces.emplace_back(band.deflated.get(), band.deflated_size);
    pieces.emplace_back(checksum.data(), checksum.size());
    // Gathered into chunks of IDAT_BYTES; only a chunk's worth is copied at a time.
    std::vector<std::uint8_t> chunk;
    chunk.reserve(IDAT_BYTES);
    for (const auto& [data, size] : pieces) {
        for (std::size_t at = 0; at < size;) {
            const std::size_t take = std::min(size - at, IDAT_BYTES - chunk.size());
            chunk.insert(chunk.end(), data + at, data + at + take);
            at += take;
            if (chunk.size() == IDAT_BYTES) {
                if (!write_chunk(device, "IDAT", chunk.data(), chunk.size())) return false;
                chunk.clear();
            }
        }
    }
    if (!chunk.empty() && !write_chunk(device, "IDAT", chunk.data(), chunk.size())) return false;
    return write_chunk(device, "IEND", nullptr, 0);
}

} // namespace pelmora
