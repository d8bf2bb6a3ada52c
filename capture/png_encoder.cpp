#include <zlib.h>

#include <QtEndian>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <span>
#include <vector>

#include "capture/image_encoders.h"
#include "platform/errors.h"

namespace {

constexpr int kLevel = 7;
constexpr int kBytesPerPixel = 3;
constexpr uInt kWindow = 32768;
constexpr qsizetype kIdatChunk = 256 * 1024;
constexpr std::size_t kSliceBytes = 128 * 1024;  // filtered rows handed to zlib at a time
// Filtered rows per strip when two threads share a picture: small enough to even out the work,
// large enough that the strip ends cost next to nothing in size.
constexpr std::size_t kStripBytes = 512 * 1024;

using Bytes = std::vector<unsigned char>;

// One source row as packed RGB.
void unpackRow(const QImage& image, int y, unsigned char* out) {
    const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const int width = image.width();
    for (int x = 0; x < width; ++x) {
        *out++ = static_cast<unsigned char>(qRed(px[x]));
        *out++ = static_cast<unsigned char>(qGreen(px[x]));
        *out++ = static_cast<unsigned char>(qBlue(px[x]));
    }
}

enum Filter { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };
constexpr std::size_t kFilterCount = 5;

// Predictions from the left (a), upper (b) and upper-left (c) bytes. 16-bit arithmetic, so that
// eight or sixteen bytes go through one vector instruction.
template <Filter F>
inline std::int16_t predict(std::int16_t a, std::int16_t b, std::int16_t c) {
    if constexpr (F == kSub) return a;
    if constexpr (F == kUp) return b;
    if constexpr (F == kAverage) return static_cast<std::int16_t>((a + b) >> 1);
    if constexpr (F == kPaeth) {
        // |p - a|, |p - b| and |p - c| for p = a + b - c.
        const auto pa = static_cast<std::int16_t>(std::abs(b - c));
        const auto pb = static_cast<std::int16_t>(std::abs(a - c));
        const auto pc = static_cast<std::int16_t>(std::abs(a + b - 2 * c));
        return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
    }
    return 0;
}

inline unsigned magnitude(unsigned char v) { return v < 128 ? v : 256u - v; }

template <typename Visit>
inline void forEachByte(const unsigned char* row, const unsigned char* prior, std::size_t n, Visit visit) {
    const std::size_t head = std::min<std::size_t>(kBytesPerPixel, n);
    for (std::size_t i = 0; i < head; ++i) visit(i, std::int16_t{0}, std::int16_t{prior[i]}, std::int16_t{0});
    for (std::size_t i = head; i < n; ++i)
        visit(i, std::int16_t{row[i - kBytesPerPixel]}, std::int16_t{prior[i]}, std::int16_t{prior[i - kBytesPerPixel]});
}

// The sums of every filter's output bytes taken as signed values, the heuristic libpng uses to
// pick a filter per row, in one pass; only the winner is written out afterwards. Built for AVX2
// as well, picked at load time where the processor has it.
__attribute__((target_clones("avx2", "default"))) std::array<unsigned, kFilterCount> filterSums(
    const unsigned char* row, const unsigned char* prior, std::size_t n) {
    unsigned none = 0, sub = 0, up = 0, average = 0, paeth = 0;
    forEachByte(row, prior, n, [&](std::size_t i, std::int16_t a, std::int16_t b, std::int16_t c) {
        const std::int16_t x = row[i];
        none += magnitude(static_cast<unsigned char>(x));
        sub += magnitude(static_cast<unsigned char>(x - predict<kSub>(a, b, c)));
        up += magnitude(static_cast<unsigned char>(x - predict<kUp>(a, b, c)));
        average += magnitude(static_cast<unsigned char>(x - predict<kAverage>(a, b, c)));
        paeth += magnitude(static_cast<unsigned char>(x - predict<kPaeth>(a, b, c)));
    });
    return {none, sub, up, average, paeth};
}

template <Filter F>
void filterInto(const unsigned char* row, const unsigned char* prior, std::size_t n, unsigned char* out) {
    forEachByte(row, prior, n, [&](std::size_t i, std::int16_t a, std::int16_t b, std::int16_t c) {
        out[i] = static_cast<unsigned char>(row[i] - predict<F>(a, b, c));
    });
}

__attribute__((target_clones("avx2", "default"))) void filterRowInto(
    std::size_t type, const unsigned char* row, const unsigned char* prior, std::size_t n, unsigned char* out) {
    switch (type) {
        case kSub: return filterInto<kSub>(row, prior, n, out);
        case kUp: return filterInto<kUp>(row, prior, n, out);
        case kAverage: return filterInto<kAverage>(row, prior, n, out);
        case kPaeth: return filterInto<kPaeth>(row, prior, n, out);
        default: std::copy(row, row + n, out);
    }
}

// Filters rows in order, each with the filter of least sum, keeping the row before.
class RowFilter {
  public:
    explicit RowFilter(const QImage& image)
        : image_(image),
          rowBytes_(static_cast<std::size_t>(image.width()) * kBytesPerPixel),
          prior_(rowBytes_, 0),
          row_(rowBytes_) {}
    std::size_t lineBytes() const { return rowBytes_ + 1; }

    // The next row to filter is firstRow; the row above it becomes the prior row.
    void startAt(int firstRow) {
        if (firstRow > 0) unpackRow(image_, firstRow - 1, prior_.data());
        else std::fill(prior_.begin(), prior_.end(), 0);
    }

    // The filter byte and the filtered row y into dest (lineBytes() bytes).
    void filter(int y, unsigned char* dest) {
        unpackRow(image_, y, row_.data());
        // The first of the least sums, as trying the filters in order would pick.
        const auto sums = filterSums(row_.data(), prior_.data(), rowBytes_);
        const auto chosen = static_cast<std::size_t>(std::min_element(sums.begin(), sums.end()) - sums.begin());
        dest[0] = static_cast<unsigned char>(chosen);
        filterRowInto(chosen, row_.data(), prior_.data(), rowBytes_, dest + 1);
        std::swap(prior_, row_);
    }

  private:
    const QImage& image_;
    std::size_t rowBytes_;
    Bytes prior_, row_;
};

class RawDeflate {
  public:
    RawDeflate() {
        // Z_FILTERED, as libpng picks for filtered rows; raw so that strips can be joined.
        if (deflateInit2(&z_, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
            throw PlatformError(QStringLiteral("PNG の圧縮を始められませんでした。"));
    }
    ~RawDeflate() { deflateEnd(&z_); }
    // Ready for a new stream, keeping the memory of the last.
    void reset() {
        deflateReset(&z_);
        used_ = 0;
    }
    RawDeflate(const RawDeflate&) = delete;
    RawDeflate& operator=(const RawDeflate&) = delete;

    void setDictionary(std::span<const unsigned char> dict) {
        deflateSetDictionary(&z_, dict.data(), static_cast<uInt>(dict.size()));
    }

    // Compresses input onto the end of out. Z_FINISH ends the stream; Z_SYNC_FLUSH ends a strip
    // on a byte boundary, so the next strip's output can follow directly.
    void feed(std::span<const unsigned char> input, int flush, Bytes& out) {
        z_.next_in = const_cast<unsigned char*>(input.data());
        z_.avail_in = static_cast<uInt>(input.size());
        int rc = Z_OK;
        do {
            if (out.size() - used_ < kOutputStep) out.resize(std::max(out.size() + out.size() / 2, used_ + kOutputStep));
            z_.next_out = out.data() + used_;
            z_.avail_out = static_cast<uInt>(out.size() - used_);
            rc = deflate(&z_, flush);
            used_ = out.size() - z_.avail_out;
            if (rc == Z_STREAM_ERROR) throw PlatformError(QStringLiteral("PNG の圧縮に失敗しました。"));
        } while (z_.avail_out == 0 || z_.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    std::size_t used() const { return used_; }

  private:
    static constexpr std::size_t kOutputStep = 64 * 1024;
    z_stream z_{};
    std::size_t used_ = 0;
};

// One strip of rows, deflated, with the Adler-32 of its filtered rows for the stream's trailer.
struct Strip {
    Bytes deflated;
    uLong adler = 0;
    std::size_t length = 0;
};

// Compresses strips of rows, one after another on one thread, reusing its buffers and zlib
// state: fresh memory is slow to touch, and a picture has many strips.
class StripCompressor {
  public:
    explicit StripCompressor(const QImage& image)
        : filter_(image),
          sliceRows_(std::max<int>(1, static_cast<int>(kSliceBytes / filter_.lineBytes()))),
          slice_(filter_.lineBytes() * std::size_t(sliceRows_)) {}

    // Filters and compresses rows [firstRow, endRow) a slice at a time, so the filtered rows
    // never exist whole. A strip after the first starts with the end of the rows before it as its
    // dictionary, as one continuous stream would have; all but the last end on a byte boundary.
    Strip compress(int firstRow, int endRow, bool last) {
        const std::size_t line = filter_.lineBytes();
        z_.reset();
        const int dictionaryRows = std::min(firstRow, static_cast<int>((kWindow + line - 1) / line));
        filter_.startAt(firstRow - dictionaryRows);
        if (dictionaryRows > 0) {
            dictionary_.resize(line * std::size_t(dictionaryRows));
            for (int i = 0; i < dictionaryRows; ++i)
                filter_.filter(firstRow - dictionaryRows + i, dictionary_.data() + line * std::size_t(i));
            z_.setDictionary(std::span<const unsigned char>(dictionary_).last(std::min<std::size_t>(dictionary_.size(), kWindow)));
        }
        Strip strip;
        strip.adler = adler32(0, nullptr, 0);
        int y = firstRow;
        do {
            const int rows = std::min(sliceRows_, endRow - y);
            for (int i = 0; i < rows; ++i) filter_.filter(y + i, slice_.data() + line * std::size_t(i));
            const std::span<const unsigned char> filtered(slice_.data(), line * std::size_t(rows));
            strip.adler = adler32_z(strip.adler, filtered.data(), filtered.size());
            strip.length += filtered.size();
            y += rows;
            z_.feed(filtered, y < endRow ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH), strip.deflated);
        } while (y < endRow);
        strip.deflated.resize(z_.used());
        return strip;
    }

  private:
    RowFilter filter_;
    RawDeflate z_;
    int sliceRows_;
    Bytes slice_, dictionary_;
};

// The filtered rows as raw deflate strips that follow one another in one stream. Large pictures
// are cut into strips that two threads take in turn, so a part that is slow to compress (a
// photo) does not leave one thread waiting for the other.
std::vector<Strip> deflateRows(const QImage& image, PngThreads threads) {
    const int h = image.height();
    const bool parallel =
        threads == PngThreads::Auto && static_cast<qsizetype>(image.width()) * h >= kPngParallelPixels && h >= 2;
    const std::size_t filteredBytes = (std::size_t(image.width()) * kBytesPerPixel + 1) * std::size_t(h);
    const int count = parallel ? std::clamp(static_cast<int>(filteredBytes / kStripBytes), 2, h) : 1;
    const auto firstRowOf = [h, count](int strip) { return static_cast<int>(qint64(h) * strip / count); };

    std::vector<Strip> strips(static_cast<std::size_t>(count));
    std::atomic<int> next{0};
    const auto work = [&] {
        StripCompressor compressor(image);
        for (int i = next++; i < count; i = next++)
            strips[std::size_t(i)] = compressor.compress(firstRowOf(i), firstRowOf(i + 1), i == count - 1);
    };
    if (count == 1) {
        work();
    } else {
        // Declared after what it uses: should this thread throw, the helper is waited for first.
        auto helper = std::async(std::launch::async, work);
        work();
        helper.get();
    }
    return strips;
}

void appendBigEndian(QByteArray& file, quint32 value) {
    std::array<char, 4> bytes{};
    qToBigEndian(value, bytes.data());
    file.append(bytes.data(), 4);
}

// Appends a chunk whose data the caller appends in fill(file); the length must be known first.
template <typename Fill>
void appendChunk(QByteArray& file, const char (&type)[5], std::size_t length, Fill fill) {
    appendBigEndian(file, static_cast<quint32>(length));
    const qsizetype start = file.size();
    file.append(type, 4);
    fill(file);
    const auto* crcFrom = reinterpret_cast<const Bytef*>(file.constData() + start);
    appendBigEndian(file, static_cast<quint32>(crc32_z(0, crcFrom, static_cast<std::size_t>(file.size() - start))));
}

void appendChunk(QByteArray& file, const char (&type)[5], std::span<const unsigned char> data) {
    appendChunk(file, type, data.size(), [data](QByteArray& out) {
        out.append(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    });
}

// The zlib stream (header, the strips, the Adler-32 of all filtered rows) as IDAT chunks, copied
// from the strips straight into the file.
void appendImageData(QByteArray& file, const std::vector<Strip>& strips) {
    static constexpr std::array<unsigned char, 2> kHeader{0x78, 0x9C};  // deflate, 32 KiB window, level class of 7
    uLong adler = strips.front().adler;
    for (std::size_t i = 1; i < strips.size(); ++i)
        adler = adler32_combine(adler, strips[i].adler, static_cast<z_off_t>(strips[i].length));
    std::array<unsigned char, 4> trailer{};
    qToBigEndian(static_cast<quint32>(adler), trailer.data());

    std::vector<std::span<const unsigned char>> pieces{kHeader};
    std::size_t remaining = kHeader.size() + trailer.size();
    for (const Strip& strip : strips) {
        pieces.emplace_back(strip.deflated);
        remaining += strip.deflated.size();
    }
    pieces.emplace_back(trailer);
    constexpr std::size_t kChunkFrame = 12;  // length, type and CRC
    // The IDAT chunks, and the empty IEND chunk after them.
    const std::size_t chunks = remaining / kIdatChunk + 1;
    file.reserve(file.size() + static_cast<qsizetype>(remaining + (chunks + 1) * kChunkFrame));

    std::size_t piece = 0, offset = 0;
    while (remaining > 0) {
        const std::size_t length = std::min<std::size_t>(kIdatChunk, remaining);
        appendChunk(file, "IDAT", length, [&](QByteArray& out) {
            for (std::size_t left = length; left > 0;) {
                const std::span<const unsigned char> from = pieces[piece].subspan(offset);
                const std::size_t n = std::min(left, from.size());
                out.append(reinterpret_cast<const char*>(from.data()), static_cast<qsizetype>(n));
                left -= n;
                offset += n;
                if (offset == pieces[piece].size()) ++piece, offset = 0;
            }
        });
        remaining -= length;
    }
}

}  // namespace

QByteArray encodePng(const QImage& source, PngThreads threads) {
    if (source.isNull()) throw PlatformError(QStringLiteral("保存する画像がありません。"));
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    const std::vector<Strip> strips = deflateRows(image, threads);

    std::array<unsigned char, 13> ihdr{};
    qToBigEndian(static_cast<quint32>(image.width()), ihdr.data());
    qToBigEndian(static_cast<quint32>(image.height()), ihdr.data() + 4);
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 2;  // truecolour; compression, filter and interlace stay 0

    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    appendChunk(file, "IHDR", ihdr);
    appendImageData(file, strips);
    appendChunk(file, "IEND", {});
    return file;
}
