#include "batch/png_writer.h"

#include "core/numeric.h"

#include <QIODevice>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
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
// Room kept before a band's deflate data (the zlib header, on the first band) and after
// it (the bytes that join it to the next band, or the Adler-32 on the last).
constexpr std::size_t HEAD_ROOM = 2;
constexpr std::size_t TAIL_ROOM = 16;

void put_u32(std::uint8_t* at, std::uint32_t v) {
    at[0] = std::uint8_t(v >> 24);
    at[1] = std::uint8_t(v >> 16);
    at[2] = std::uint8_t(v >> 8);
    at[3] = std::uint8_t(v);
}

// Writes all `size` bytes. A device takes part of a write without an error when the disk
// fills up; writing the rest then fails and leaves the system's reason ("No space left on
// device") in the device's error text, where a short count alone would leave none.
bool write_all(QIODevice& device, const char* data, qint64 size) {
    while (size > 0) {
        const qint64 n = device.write(data, size);
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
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
    return write_all(device, reinterpret_cast<const char*>(head.data()), 8) &&
           write_all(device, reinterpret_cast<const char*>(data), qint64(size)) &&
           write_all(device, reinterpret_cast<const char*>(tail.data()), 4);
}

// A band of rows compressed on its own: raw deflate, and the Adler-32 of its input.
struct Band {
    const std::uint8_t* input = nullptr;
    std::size_t input_size = 0;
    LargeArray<std::uint8_t> deflated; // HEAD_ROOM bytes, then the deflate data
    std::size_t deflated_size = 0;
    std::uint32_t adler = 1;
    bool ok = false;
};

// Reads a deflate stream bit by bit, least significant bit first, as deflate packs them.
class BitReader {
  public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Holds at least 56 bits unless the stream ends sooner; returns how many it holds.
    int refill() {
        if (at_ + 8 <= size_) {
            // Eight bytes at once: those beyond the whole ones taken land in the bits above
            // the count, where the next refill puts the very same bytes again.
            std::uint64_t word;
            std::memcpy(&word, data_ + at_, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            bits_ |= word << count_;
            const int bytes = (63 - count_) / 8;
            at_ += std::size_t(bytes);
            count_ += 8 * bytes;
        } else {
            while (count_ <= 56 && at_ < size_) {
                bits_ |= std::uint64_t(data_[at_++]) << count_;
                count_ += 8;
            }
        }
        return count_;
    }
    // False when the stream ends before `n` (at most 56) more bits.
    bool has(int n) { return count_ >= n || refill() >= n; }
    std::uint32_t peek(int n) const { return std::uint32_t(bits_ & ((std::uint64_t(1) << n) - 1)); }
    void skip(int n) {
        bits_ >>= n;
        count_ -= n;
    }
    std::uint32_t take(int n) {
        const std::uint32_t v = peek(n);
        skip(n);
        return v;
    }
    std::size_t bit_position() const { return at_ * 8 - std::size_t(count_); }
    // Skips to the next byte boundary and then `bytes` whole bytes; false past the end.
    bool skip_bytes_after_boundary(std::size_t bytes) {
        const std::size_t byte = (bit_position() + 7) / 8;
        if (byte + bytes > size_) return false;
        at_ = byte + bytes;
        bits_ = 0;
        count_ = 0;
        return true;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// A canonical Huffman code as a table indexed by the next bits of the stream:
// each entry holds the symbol and its code length (0: no code there).
class HuffmanTable {
  public:
    static constexpr int MAX_BITS = 15;

    // False for lengths that do not form a code a decoder accepts (too many codes of a
    // length). An incomplete code is allowed, as deflate allows it for distances.
    bool build(const std::uint8_t* lengths, int symbols) {
        std::array<int, MAX_BITS + 1> count{};
        for (int s = 0; s < symbols; ++s)
            ++count[lengths[s]];
        count[0] = 0;
        std::array<std::uint32_t, MAX_BITS + 2> next{};
        std::uint32_t code = 0;
        int left = 1;
        for (int len = 1; len <= MAX_BITS; ++len) {
            left = left * 2 - count[std::size_t(len)];
            if (left < 0) return false;
            code = (code + std::uint32_t(count[std::size_t(len - 1)])) << 1;
            next[std::size_t(len)] = code;
        }
        // Indexed by as many bits as the longest code has: the table is rebuilt for
        // every block, and most codes are shorter than the most deflate allows.
        bits_ = MAX_BITS;
        while (bits_ > 1 && count[std::size_t(bits_)] == 0)
            --bits_;
        const std::size_t size = std::size_t(1) << bits_;
        std::fill_n(entries_.begin(), size, Entry{});
        for (int s = 0; s < symbols; ++s) {
            const int len = lengths[s];
            if (len == 0) continue;
            // Deflate sends codes most significant bit first, so the table is indexed by
            // the code's bits reversed.
            const std::uint32_t c = next[std::size_t(len)]++;
            std::uint32_t reversed = 0;
            for (int b = 0; b < len; ++b)
                reversed |= ((c >> b) & 1u) << (len - 1 - b);
            for (std::size_t i = reversed; i < size; i += std::size_t(1) << len)
                entries_[i] = Entry{std::uint16_t(s), std::uint8_t(len)};
        }
        return true;
    }

    // The next symbol, or -1 where the bits name no code or the stream ends.
    int decode(BitReader& in) const {
        in.has(bits_); // near the end, fewer bits may be left than the table's width
        return decode_held(in);
    }
    // The same when the reader is known to hold at least MAX_BITS bits, or the stream ends.
    int decode_held(BitReader& in) const {
        const Entry e = entries_[in.peek(bits_)];
        if (e.length == 0 || !in.has(e.length)) return -1;
        in.skip(e.length);
        return e.symbol;
    }

  private:
    struct Entry {
        std::uint16_t symbol = 0;
        std::uint8_t length = 0;
    };
    std::array<Entry, std::size_t(1) << MAX_BITS> entries_{};
    int bits_ = 1;
};

// Extra bits after length symbols 257…285 and after distance symbols 0…29.
constexpr int length_extra(int symbol) {
    return symbol < 265 || symbol == 285 ? 0 : (symbol - 261) / 4;
}
constexpr int distance_extra(int symbol) {
    return symbol < 4 ? 0 : symbol / 2 - 1;
}

// Where the last block of a complete raw deflate stream begins, in bits from its start,
// and where the stream's data ends (`end_bit`). Only the codes are read: nothing is
// inflated. Empty on a stream that does not parse or does not end where its bytes do.
std::optional<std::size_t> last_block_bit(const std::uint8_t* stream, std::size_t size,
                                          std::size_t& end_bit) {
    BitReader in(stream, size);
    // Kept across blocks: the tables are large and rebuilt in place.
    auto litlen = std::make_unique<HuffmanTable>();
    auto distance = std::make_unique<HuffmanTable>();
    auto lengths_code = std::make_unique<HuffmanTable>();
    for (;;) {
        const std::size_t header = in.bit_position();
        if (!in.has(3)) return std::nullopt;
        const bool last = in.take(1) != 0;
        const std::uint32_t type = in.take(2);
        if (type == 0) { // stored: LEN and its complement at the next byte boundary, then LEN bytes
            in.skip_bytes_after_boundary(0);
            if (!in.has(32)) return std::nullopt;
            const std::uint32_t len = in.take(16);
            if ((len ^ in.take(16)) != 0xFFFF || !in.skip_bytes_after_boundary(len)) return std::nullopt;
        } else if (type == 1 || type == 2) {
            std::array<std::uint8_t, 288 + 32> lengths{};
            int literal_count = 288, distance_count = 32;
            if (type == 1) { // the fixed codes
                std::fill(lengths.begin(), lengths.begin() + 144, std::uint8_t(8));
                std::fill(lengths.begin() + 144, lengths.begin() + 256, std::uint8_t(9));
                std::fill(lengths.begin() + 256, lengths.begin() + 280, std::uint8_t(7));
                std::fill(lengths.begin() + 280, lengths.begin() + 288, std::uint8_t(8));
                std::fill(lengths.begin() + 288, lengths.end(), std::uint8_t(5));
            } else {
                if (!in.has(14)) return std::nullopt;
                literal_count = int(in.take(5)) + 257;
                distance_count = int(in.take(5)) + 1;
                const int code_count = int(in.take(4)) + 4;
                static constexpr int ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};
                std::array<std::uint8_t, 19> code_lengths{};
                for (int i = 0; i < code_count; ++i) {
                    if (!in.has(3)) return std::nullopt;
                    code_lengths[std::size_t(ORDER[i])] = std::uint8_t(in.take(3));
                }
                if (!lengths_code->build(code_lengths.data(), 19)) return std::nullopt;
                const int total = literal_count + distance_count;
                for (int i = 0; i < total;) {
                    const int symbol = lengths_code->decode(in);
                    if (symbol < 0) return std::nullopt;
                    if (symbol < 16) {
                        lengths[std::size_t(i++)] = std::uint8_t(symbol);
                        continue;
                    }
                    int repeat = 0;
                    std::uint8_t value = 0;
                    if (symbol == 16) {
                        if (i == 0 || !in.has(2)) return std::nullopt;
                        value = lengths[std::size_t(i - 1)];
                        repeat = 3 + int(in.take(2));
                    } else if (symbol == 17) {
                        if (!in.has(3)) return std::nullopt;
                        repeat = 3 + int(in.take(3));
                    } else {
                        if (!in.has(7)) return std::nullopt;
                        repeat = 11 + int(in.take(7));
                    }
                    if (i + repeat > total) return std::nullopt;
                    std::fill_n(lengths.begin() + i, repeat, value);
                    i += repeat;
                }
                // The distance lengths follow the literal/length ones directly.
                std::copy_n(lengths.begin() + literal_count, distance_count, lengths.begin() + 288);
                std::fill(lengths.begin() + literal_count, lengths.begin() + 288, std::uint8_t(0));
            }
            if (!litlen->build(lengths.data(), literal_count) ||
                !distance->build(lengths.data() + 288, distance_count))
                return std::nullopt;
            for (;;) {
                // A literal/length code, its extra bits, a distance code and its extra bits
                // take at most 48 bits: one refill serves a whole symbol.
                in.refill();
                const int symbol = litlen->decode_held(in);
                if (symbol < 0 || symbol > 285) return std::nullopt;
                if (symbol < 256) continue;
                if (symbol == 256) break;
                const int extra = length_extra(symbol);
                if (!in.has(extra)) return std::nullopt;
                in.skip(extra);
                const int d = distance->decode_held(in);
                if (d < 0 || d > 29 || !in.has(distance_extra(d))) return std::nullopt;
                in.skip(distance_extra(d));
            }
        } else {
            return std::nullopt;
        }
        if (last) {
            end_bit = in.bit_position();
            if ((end_bit + 7) / 8 != size) return std::nullopt;
            return header;
        }
    }
}

// Makes a complete raw deflate stream continue into the next band's, as pigz joins its
// blocks: clears the final-block bit of its last block and pads the end to a byte
// boundary with an empty stored block (three zero header bits, then 00 00 FF FF at the
// next byte). libdeflate does not say where its last block begins, so the blocks' codes
// are read to find it (inflating them with zlib cost half the compression time again).
bool make_continuable(std::uint8_t* stream, std::size_t& size) {
    std::size_t end_bit = 0;
    const std::optional<std::size_t> header = last_block_bit(stream, size, end_bit);
    if (!header) return false;
    stream[*header / 8] &= std::uint8_t(~(1u << (*header % 8)));
    const int used = int(end_bit % 8);                      // bits of the last byte that belong to the stream
    if (used > 0) {                                         // the caller left room for these five bytes
        stream[size - 1] &= std::uint8_t((1u << used) - 1); // the padding bits, zero
        if (used > 5) stream[size++] = 0;                   // the header's remaining bits
        for (const std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF})
            stream[size++] = b;
    }
    return true;
}

// The output buffer is left uninitialised (and on huge pages where the system has them):
// only what is written is touched.
void compress_band(libdeflate_compressor* compressor, Band& band, bool last) {
    band.adler = libdeflate_adler32(1, band.input, band.input_size);
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor, band.input_size);
    band.deflated = LargeArray<std::uint8_t>(HEAD_ROOM + bound + TAIL_ROOM);
    std::uint8_t* const data = band.deflated.data() + HEAD_ROOM;
    band.deflated_size = libdeflate_deflate_compress(compressor, band.input, band.input_size, data, bound);
    if (band.deflated_size == 0) return;
    band.ok = last || make_continuable(data, band.deflated_size);
}

QByteArray image_header(int width, int height) {
    std::array<std::uint8_t, 13> header{};
    put_u32(header.data(), std::uint32_t(width));
    put_u32(header.data() + 4, std::uint32_t(height));
    header[8] = 8;  // bits per channel
    header[9] = 2;  // colour type: RGB
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering, each row naming its filter
    header[12] = 0; // no interlacing
    return QByteArray(reinterpret_cast<const char*>(header.data()), qsizetype(header.size()));
}

// Writes `size` bytes of the zlib stream as IDAT chunks of at most IDAT_BYTES each.
bool write_idat(QIODevice& device, const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at < size;) {
        const std::size_t take = std::min(size - at, IDAT_BYTES);
        if (!write_chunk(device, "IDAT", data + at, take)) return false;
        at += take;
    }
    return true;
}

} // namespace

bool write_png_scanlines(const std::uint8_t* scanlines, int width, int height, QIODevice& device,
                         int threads) {
    if (width <= 0 || height <= 0) return false;
    // Bands of whole rows, one per thread, compressed side by side. Every band but the
    // last is read once more to join it (make_continuable), about a quarter of its
    // compression time: the last band takes that much more of the rows, so that the
    // threads finish together. Shares in quarters: 4 each, 5 for the last.
    const std::size_t line_bytes = std::size_t(width) * 3 + 1;
    const int wanted = threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
    const int count = int(std::clamp<std::size_t>(line_bytes * std::size_t(height) / MIN_BAND_BYTES, 1,
                                                  std::size_t(std::min(wanted, height))));
    const qint64 shares = 4 * qint64(count) + 1;
    std::vector<Band> bands(static_cast<std::size_t>(count));
    for (int b = 0; b < count; ++b) {
        const int first = int(qint64(height) * 4 * b / shares);
        const int end = b + 1 == count ? height : int(qint64(height) * 4 * (b + 1) / shares);
        bands[std::size_t(b)].input = scanlines + std::size_t(first) * line_bytes;
        bands[std::size_t(b)].input_size = std::size_t(end - first) * line_bytes;
    }

    static const char SIGNATURE[] = "\x89PNG\r\n\x1a\n";
    const QByteArray header = image_header(width, height);
    if (!write_all(device, SIGNATURE, 8) ||
        !write_chunk(device, "IHDR", reinterpret_cast<const std::uint8_t*>(header.constData()),
                     std::size_t(header.size())))
        return false;

    // A thread per band after the first; this thread compresses the first and writes
    // each band as soon as it is done, freeing its output once written.
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> done(static_cast<std::size_t>(count), 0); // guarded by mutex
    const auto compress = [&](int b) {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(LEVEL);
        if (compressor) compress_band(compressor, bands[std::size_t(b)], b + 1 == count);
        libdeflate_free_compressor(compressor);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done[std::size_t(b)] = 1;
        }
        finished.notify_one();
    };
    std::vector<std::thread> pool;
    for (int b = 1; b < count; ++b)
        pool.emplace_back(compress, b);
    compress(0);

    // The zlib stream: its header (deflate, 32 KiB window, "fast" compression, no
    // dictionary; a multiple of 31), the bands' deflate data, the Adler-32 of it all.
    static const std::uint8_t ZLIB_HEAD[2] = {0x78, 0x5E};
    bool ok = true;
    std::uint32_t adler = 1;
    for (int b = 0; ok && b < count; ++b) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [&] { return done[std::size_t(b)] != 0; });
        }
        Band& band = bands[std::size_t(b)];
        if (!band.ok) {
            ok = false;
            break;
        }
        adler =
            b == 0 ? band.adler : std::uint32_t(adler32_combine(adler, band.adler, z_off_t(band.input_size)));
        std::uint8_t* begin = band.deflated.data() + HEAD_ROOM;
        std::uint8_t* end = begin + band.deflated_size;
        if (b == 0) {
            begin -= 2;
            std::memcpy(begin, ZLIB_HEAD, 2);
        }
        if (b + 1 == count) {
            put_u32(end, adler);
            end += 4;
        }
        ok = write_idat(device, begin, std::size_t(end - begin));
        band.deflated = LargeArray<std::uint8_t>();
    }
    for (std::thread& t : pool)
        t.join();
    return ok && write_chunk(device, "IEND", nullptr, 0);
}

bool write_png(const QImage& source, QIODevice& device, int threads) {
    const QImage image =
        source.format() == QImage::Format_RGB888 ? source : source.convertToFormat(QImage::Format_RGB888);
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0) return false;
    const std::size_t row_bytes = std::size_t(width) * 3;
    LargeArray<std::uint8_t> scanlines((row_bytes + 1) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = scanlines.data() + std::size_t(y) * (row_bytes + 1);
        line[0] = 0; // filter None
        std::memcpy(line + 1, image.constScanLine(y), row_bytes);
    }
    return write_png_scanlines(scanlines.data(), width, height, device, threads);
}

} // namespace pelmora
