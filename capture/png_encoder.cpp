#include <libdeflate.h>
#include <zlib.h>

#include <QtEndian>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "capture/deflate_join.h"
#include "capture/image_encoders.h"
#include "capture/strip_schedule.h"
#include "platform/errors.h"

namespace {

constexpr int kLevel = 7;
constexpr int kBytesPerPixel = 3;
constexpr qsizetype kIdatChunk = 256 * 1024;
// Filtered rows per strip when two threads share a picture: large enough that starting each strip
// without the rows before it as history costs next to nothing in size (about 200 bytes a strip),
// small enough that a strip and its compressed bound stay under the size that malloc maps on its own
// (memory_tuning.h), so that a thread's buffers stay on the heap between captures.
constexpr std::size_t kStripBytes = 1000 * 1024;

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

// A filtered row: its filter byte and its packed RGB.
std::size_t filteredLineBytes(const QImage& image) { return std::size_t(image.width()) * kBytesPerPixel + 1; }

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
        visit(i, std::int16_t{row[i - kBytesPerPixel]}, std::int16_t{prior[i]},
              std::int16_t{prior[i - kBytesPerPixel]});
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

__attribute__((target_clones("avx2", "default"))) void filterRowInto(std::size_t type,
                                                                     const unsigned char* row,
                                                                     const unsigned char* prior,
                                                                     std::size_t n, unsigned char* out) {
    switch (type) {
        case kSub:
            return filterInto<kSub>(row, prior, n, out);
        case kUp:
            return filterInto<kUp>(row, prior, n, out);
        case kAverage:
            return filterInto<kAverage>(row, prior, n, out);
        case kPaeth:
            return filterInto<kPaeth>(row, prior, n, out);
        default:
            std::copy(row, row + n, out);
    }
}

// Filters rows in order, each with the filter of least sum, keeping the row before.
class RowFilter {
  public:
    explicit RowFilter(const QImage& image)
        : image_(image), rowBytes_(filteredLineBytes(image) - 1), prior_(rowBytes_, 0), row_(rowBytes_) {}
    std::size_t lineBytes() const { return filteredLineBytes(image_); }

    // The next row to filter is firstRow; the row above it becomes the prior row.
    void startAt(int firstRow) {
        if (firstRow > 0)
            unpackRow(image_, firstRow - 1, prior_.data());
        else
            std::fill(prior_.begin(), prior_.end(), 0);
    }

    // The filter byte and the filtered row y into dest (lineBytes() bytes); returns the sum of
    // the filtered bytes' magnitudes, a measure of how busy the row is.
    unsigned filter(int y, unsigned char* dest) {
        unpackRow(image_, y, row_.data());
        // The first of the least sums, as trying the filters in order would pick.
        const auto sums = filterSums(row_.data(), prior_.data(), rowBytes_);
        const auto chosen =
            static_cast<std::size_t>(std::min_element(sums.begin(), sums.end()) - sums.begin());
        dest[0] = static_cast<unsigned char>(chosen);
        filterRowInto(chosen, row_.data(), prior_.data(), rowBytes_, dest + 1);
        std::swap(prior_, row_);
        return sums[chosen];
    }

  private:
    const QImage& image_;
    std::size_t rowBytes_;
    Bytes prior_, row_;
};

// Deflate by libdeflate at level 7: faster than zlib at the same level and, on screenshots, into
// smaller files. The flattest rows (plain windows and backgrounds) are where libdeflate's level 7
// falls behind zlib's; there level 8 is 8 to 20 % smaller. On busier rows it gains under 4 % for two
// to three times the time, so they stay at level 7.
class Compressor {
  public:
    Compressor()
        : level7_(libdeflate_alloc_compressor(kLevel)), level8_(libdeflate_alloc_compressor(kLevel + 1)) {
        if (!level7_ || !level8_) throw PlatformError(QStringLiteral("PNG の圧縮を始められませんでした。"));
    }

    // The filtered rows as one raw deflate stream, its last block marked final. busyness is the
    // mean magnitude of the filtered bytes.
    // The output goes through a buffer kept from strip to strip: a fresh one would be zeroed and,
    // being about a megabyte, mapped anew each time.
    void compress(std::span<const unsigned char> input, double busyness, Bytes& out) {
        libdeflate_compressor* c = busyness < kFlatRows ? level8_.get() : level7_.get();
        scratch_.resize(std::max(scratch_.size(), libdeflate_deflate_compress_bound(c, input.size())));
        const std::size_t used =
            libdeflate_deflate_compress(c, input.data(), input.size(), scratch_.data(), scratch_.size());
        if (used == 0) throw PlatformError(QStringLiteral("PNG の圧縮に失敗しました。"));
        out.reserve(used + kSyncFlushBytes);
        out.assign(scratch_.begin(), scratch_.begin() + std::ptrdiff_t(used));
    }

  private:
    // Mean magnitude of the filtered bytes: plain areas measure about 0.1 to 0.2, text and windows
    // 0.2 to 0.3, photos and gradients 0.5 and more.
    static constexpr double kFlatRows = 0.2;
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    static constexpr std::size_t kSyncFlushBytes = 8;  // what endWithSyncFlush may add
    std::unique_ptr<libdeflate_compressor, Free> level7_, level8_;
    Bytes scratch_;
};

// One strip of rows, deflated, with the Adler-32 of its filtered rows for the stream's trailer.
struct Strip {
    Bytes deflated;
    std::uint32_t adler = 1;
    std::size_t length = 0;
};

// Compresses strips of rows, one after another on one thread, reusing its buffer and
// compressor: fresh memory is slow to touch.
class StripCompressor {
  public:
    explicit StripCompressor(const QImage& image) : filter_(image) {}

    // Filters rows [firstRow, endRow) and compresses them. All strips but the last end on a byte
    // boundary with no final block, so the next strip's output can follow directly.
    Strip compress(int firstRow, int endRow, bool last) {
        const std::size_t line = filter_.lineBytes();
        filtered_.resize(line * std::size_t(endRow - firstRow));
        filter_.startAt(firstRow);
        double magnitudes = 0;
        for (int y = firstRow; y < endRow; ++y)
            magnitudes += filter_.filter(y, filtered_.data() + line * std::size_t(y - firstRow));
        Strip strip;
        strip.length = filtered_.size();
        strip.adler = libdeflate_adler32(1, filtered_.data(), filtered_.size());
        compressor_.compress(filtered_, magnitudes / double(filtered_.size()), strip.deflated);
        if (!last) endWithSyncFlush(strip.deflated);
        return strip;
    }

  private:
    RowFilter filter_;
    Compressor compressor_;
    Bytes filtered_;
};

double steadyNowNs() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The filtered rows as raw deflate strips that follow one another in one stream. Large pictures
// are compressed by two threads, one working down from the top and one up from the bottom, and the
// rows between them shared out by how fast each went (StripSchedule).
std::vector<Strip> deflateRows(const QImage& image, PngThreads threads) {
    const int h = image.height();
    const bool parallel = threads == PngThreads::Auto &&
                          static_cast<qsizetype>(image.width()) * h >= kPngParallelPixels && h >= 2;
    if (!parallel) return {StripCompressor(image).compress(0, h, true)};

    StripSchedule schedule(h, filteredLineBytes(image), kStripBytes);
    std::mutex doneMutex;
    std::vector<std::pair<int, Strip>> done;  // by first row
    const auto work = [&](StripSchedule::End end) {
        StripCompressor compressor(image);
        while (const std::optional<StripSchedule::Rows> rows = schedule.claim(end, steadyNowNs())) {
            Strip strip = compressor.compress(rows->first, rows->end, rows->end == h);
            schedule.finished(end, steadyNowNs());
            const std::scoped_lock lock(doneMutex);
            done.emplace_back(rows->first, std::move(strip));
        }
    };
    {
        // Declared after what it uses: should this thread throw, the helper is waited for first.
        auto helper = std::async(std::launch::async, work, StripSchedule::End::Bottom);
        work(StripSchedule::End::Top);
        helper.get();
    }
    std::sort(done.begin(), done.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Strip> strips;
    strips.reserve(done.size());
    for (auto& [firstRow, strip] : done) strips.push_back(std::move(strip));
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
    const auto* crcFrom = file.constData() + start;
    appendBigEndian(file, libdeflate_crc32(0, crcFrom, static_cast<std::size_t>(file.size() - start)));
}

void appendChunk(QByteArray& file, const char (&type)[5], std::span<const unsigned char> data) {
    appendChunk(file, type, data.size(), [data](QByteArray& out) {
        out.append(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    });
}

// The zlib stream (header, the strips, the Adler-32 of all filtered rows) as IDAT chunks, copied
// from the strips straight into the file.
void appendImageData(QByteArray& file, const std::vector<Strip>& strips) {
    static constexpr std::array<unsigned char, 2> kHeader{
        0x78, 0xDA};                     // deflate, 32 KiB window, the level class of 7 to 9
    uLong adler = strips.front().adler;  // zlib joins the strips' sums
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
