#include <zlib.h>

#include <QtEndian>
#include <array>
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

using Bytes = std::vector<unsigned char>;

// One source row as packed RGB.
void unpackRow(const QImage& image, int y, unsigned char* out) {
    const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
        *out++ = static_cast<unsigned char>(qRed(px[x]));
        *out++ = static_cast<unsigned char>(qGreen(px[x]));
        *out++ = static_cast<unsigned char>(qBlue(px[x]));
    }
}

inline int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

enum Filter { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

template <Filter F>
inline int predict(int a, int b, int c) {
    if constexpr (F == kSub) return a;
    if constexpr (F == kUp) return b;
    if constexpr (F == kAverage) return (a + b) >> 1;
    if constexpr (F == kPaeth) return paeth(a, b, c);
    return 0;
}

// One filter over a row; returns the sum of the output bytes taken as signed values, the
// heuristic libpng uses to pick a filter per row. Branch-free inner loops, so they vectorise.
template <Filter F>
unsigned filterRow(const unsigned char* row, const unsigned char* prior, std::size_t n, unsigned char* out) {
    unsigned sum = 0;
    const auto take = [&](std::size_t i, int a, int b, int c) {
        const auto v = static_cast<unsigned char>(row[i] - predict<F>(a, b, c));
        out[i] = v;
        sum += v < 128 ? v : 256u - v;
    };
    for (std::size_t i = 0; i < kBytesPerPixel && i < n; ++i) take(i, 0, prior[i], 0);
    for (std::size_t i = kBytesPerPixel; i < n; ++i) take(i, row[i - kBytesPerPixel], prior[i], prior[i - kBytesPerPixel]);
    return sum;
}

using FilterFn = unsigned (*)(const unsigned char*, const unsigned char*, std::size_t, unsigned char*);
constexpr std::array<FilterFn, 5> kFilters{filterRow<kNone>, filterRow<kSub>, filterRow<kUp>, filterRow<kAverage>,
                                           filterRow<kPaeth>};

// Filters rows in order, each with the filter of least sum, keeping the row before.
class RowFilter {
  public:
    RowFilter(const QImage& image, int firstRow)
        : image_(image),
          rowBytes_(static_cast<std::size_t>(image.width()) * kBytesPerPixel),
          prior_(rowBytes_, 0),
          row_(rowBytes_),
          candidate_(rowBytes_) {
        if (firstRow > 0) unpackRow(image, firstRow - 1, prior_.data());
    }
    std::size_t lineBytes() const { return rowBytes_ + 1; }

    // The filter byte and the filtered row y into dest (lineBytes() bytes).
    void filter(int y, unsigned char* dest) {
        unpackRow(image_, y, row_.data());
        unsigned best = kFilters[kNone](row_.data(), prior_.data(), rowBytes_, dest + 1);
        dest[0] = kNone;
        for (int type = kSub; type <= kPaeth && best > 0; ++type) {
            const unsigned sum = kFilters[std::size_t(type)](row_.data(), prior_.data(), rowBytes_, candidate_.data());
            if (sum < best) {
                best = sum;
                dest[0] = static_cast<unsigned char>(type);
                std::copy(candidate_.begin(), candidate_.end(), dest + 1);
            }
        }
        std::swap(prior_, row_);
    }

  private:
    const QImage& image_;
    std::size_t rowBytes_;
    Bytes prior_, row_, candidate_;
};

class RawDeflate {
  public:
    RawDeflate() {
        // Z_FILTERED, as libpng picks for filtered rows; raw so that bands can be joined.
        if (deflateInit2(&z_, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
            throw PlatformError(QStringLiteral("PNG の圧縮を始められませんでした。"));
    }
    ~RawDeflate() { deflateEnd(&z_); }
    RawDeflate(const RawDeflate&) = delete;
    RawDeflate& operator=(const RawDeflate&) = delete;

    void setDictionary(std::span<const unsigned char> dict) {
        deflateSetDictionary(&z_, dict.data(), static_cast<uInt>(dict.size()));
    }

    // Compresses input onto the end of out. Z_FINISH ends the stream; Z_SYNC_FLUSH ends a band
    // on a byte boundary, so the next band's output can follow directly.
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

struct Band {
    Bytes deflated;
    uLong adler = 0;
    std::size_t length = 0;
};

// Filters and compresses rows [firstRow, endRow) a slice at a time, so the filtered rows never
// exist whole. A band after the first starts with the end of the rows before it as its
// dictionary, as one continuous stream would have.
Band compressBand(const QImage& image, int firstRow, int endRow, bool last) {
    RawDeflate z;
    RowFilter filter(image, firstRow);
    const std::size_t line = filter.lineBytes();
    if (firstRow > 0) {
        const int rows = std::min(firstRow, static_cast<int>((kWindow + line - 1) / line));
        RowFilter before(image, firstRow - rows);
        Bytes dictionary(line * std::size_t(rows));
        for (int i = 0; i < rows; ++i) before.filter(firstRow - rows + i, dictionary.data() + line * std::size_t(i));
        z.setDictionary(std::span<const unsigned char>(dictionary).last(std::min<std::size_t>(dictionary.size(), kWindow)));
    }
    const int sliceRows = std::max<int>(1, static_cast<int>(kSliceBytes / line));
    Bytes slice(line * std::size_t(sliceRows));
    Band band;
    band.adler = adler32(0, nullptr, 0);
    int y = firstRow;
    do {
        const int rows = std::min(sliceRows, endRow - y);
        for (int i = 0; i < rows; ++i) filter.filter(y + i, slice.data() + line * std::size_t(i));
        const std::span<const unsigned char> filtered(slice.data(), line * std::size_t(rows));
        band.adler = adler32_z(band.adler, filtered.data(), filtered.size());
        band.length += filtered.size();
        y += rows;
        z.feed(filtered, y < endRow ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH), band.deflated);
    } while (y < endRow);
    band.deflated.resize(z.used());
    return band;
}

// The zlib stream of the filtered rows, built from one or two raw deflate bands.
Bytes zlibStream(const QImage& image, PngThreads threads) {
    const int h = image.height();
    const bool parallel =
        threads == PngThreads::Auto && static_cast<qsizetype>(image.width()) * h >= kPngParallelPixels && h >= 2;
    std::vector<Band> bands;
    if (!parallel) {
        bands.push_back(compressBand(image, 0, h, true));
    } else {
        const int split = h / 2;
        auto second = std::async(std::launch::async, [&image, split, h] { return compressBand(image, split, h, true); });
        bands.push_back(compressBand(image, 0, split, false));
        bands.push_back(second.get());
    }
    uLong adler = bands.front().adler;
    for (std::size_t i = 1; i < bands.size(); ++i)
        adler = adler32_combine(adler, bands[i].adler, static_cast<z_off_t>(bands[i].length));

    Bytes stream{0x78, 0x9C};  // deflate, 32 KiB window, level class of 7
    for (const Band& band : bands) stream.insert(stream.end(), band.deflated.begin(), band.deflated.end());
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<unsigned char>(adler >> shift));
    return stream;
}

void appendChunk(QByteArray& file, const char (&type)[5], std::span<const unsigned char> data) {
    std::array<char, 4> length{};
    qToBigEndian(static_cast<quint32>(data.size()), length.data());
    file.append(length.data(), 4);
    const qsizetype start = file.size();
    file.append(type, 4);
    file.append(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    const auto* crcFrom = reinterpret_cast<const Bytef*>(file.constData() + start);
    std::array<char, 4> crc{};
    qToBigEndian(static_cast<quint32>(crc32_z(0, crcFrom, static_cast<std::size_t>(file.size() - start))), crc.data());
    file.append(crc.data(), 4);
}

}  // namespace

QByteArray encodePng(const QImage& source, PngThreads threads) {
    if (source.isNull()) throw PlatformError(QStringLiteral("保存する画像がありません。"));
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    const Bytes stream = zlibStream(image, threads);

    std::array<unsigned char, 13> ihdr{};
    qToBigEndian(static_cast<quint32>(image.width()), ihdr.data());
    qToBigEndian(static_cast<quint32>(image.height()), ihdr.data() + 4);
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 2;  // truecolour; compression, filter and interlace stay 0

    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    file.reserve(static_cast<qsizetype>(stream.size()) + 1024);
    appendChunk(file, "IHDR", ihdr);
    const std::span<const unsigned char> all(stream);
    for (std::size_t at = 0; at < all.size(); at += kIdatChunk)
        appendChunk(file, "IDAT", all.subspan(at, std::min<std::size_t>(kIdatChunk, all.size() - at)));
    appendChunk(file, "IEND", {});
    return file;
}
