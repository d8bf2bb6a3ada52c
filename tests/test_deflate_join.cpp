// Separately compressed deflate streams, joined, read back by zlib as one stream.
#include <libdeflate.h>
#include <zlib.h>

#include <QRandomGenerator>
#include <QTest>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "capture/deflate_join.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes compress(const Bytes& input, int level) {
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(
        libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    Bytes out(libdeflate_deflate_compress_bound(c.get(), input.size()));
    out.resize(libdeflate_deflate_compress(c.get(), input.data(), input.size(), out.data(), out.size()));
    return out;
}

// Raw inflate of the whole stream; empty on any error or on bytes left over.
std::optional<Bytes> inflateAll(const Bytes& stream, std::size_t expected) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    Bytes out(expected + 1);
    z.next_in = const_cast<unsigned char*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

// zlib's Huffman-only strategy: literals only, so the all-zero code of the block is a literal.
Bytes compressHuffmanOnly(const Bytes& input) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY) != Z_OK) return {};
    Bytes out(deflateBound(&z, static_cast<uLong>(input.size())));
    z.next_in = const_cast<unsigned char*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : Bytes{};
}

enum class Outcome { Refused, Accepted, StillRunning };

// Looks for the final block on a thread of its own, so that a loop without an end fails the test
// instead of hanging it; such a thread is left behind and ends with the test program.
Outcome findFinalBlockWithin(Bytes stream, std::chrono::seconds limit) {
    std::packaged_task<Outcome(Bytes)> task([](const Bytes& bytes) {
        try {
            findFinalBlock(bytes);
            return Outcome::Accepted;
        } catch (const std::exception&) {
            return Outcome::Refused;
        }
    });
    std::future<Outcome> outcome = task.get_future();
    std::thread(std::move(task), std::move(stream)).detach();
    if (outcome.wait_for(limit) == std::future_status::timeout) return Outcome::StillRunning;
    return outcome.get();
}

Bytes text(std::size_t n) {
    static const char kWords[] = "screenshot folder picture range capture timer ";
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(kWords[(i * 7 + i / 13) % (sizeof kWords - 1)]);
    return out;
}

Bytes noise(std::size_t n, quint32 seed) {
    Bytes out(n);
    QRandomGenerator rng(seed);
    for (auto& b : out) b = static_cast<unsigned char>(rng.generate());
    return out;
}

}  // namespace

class DeflateJoin : public QObject {
    Q_OBJECT
  private slots:
    void joinedStreamsInflateToTheJoinedInput_data() {
        QTest::addColumn<std::vector<Bytes>>("parts");
        QTest::addColumn<int>("level");
        // Level 0 writes stored blocks, small inputs get fixed codes, larger ones dynamic codes.
        const std::vector<Bytes> mixed{text(70000), noise(50000, 1), Bytes(300000, 0), text(5), noise(3, 2)};
        QTest::newRow("stored blocks") << mixed << 0;
        QTest::newRow("fast level") << mixed << 1;
        QTest::newRow("level 7") << mixed << 7;
        QTest::newRow("best level") << std::vector<Bytes>{text(40000), noise(20000, 3)} << 12;
        QTest::newRow("empty parts between")
            << std::vector<Bytes>{Bytes{}, text(100), Bytes{}, Bytes{}, text(1)} << 7;
        QTest::newRow("one byte each") << std::vector<Bytes>{Bytes{1}, Bytes{2}, Bytes{3}} << 7;
        QTest::newRow("many blocks in one part") << std::vector<Bytes>{noise(1500000, 4), text(1000)} << 7;
    }
    void joinedStreamsInflateToTheJoinedInput() {
        QFETCH(std::vector<Bytes>, parts);
        QFETCH(int, level);
        Bytes joined, expected;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            Bytes deflated = compress(parts[i], level);
            if (i + 1 < parts.size()) {
                endWithSyncFlush(deflated);
                // A sync flush ends on the empty stored block's length and its complement.
                QCOMPARE(Bytes(deflated.end() - 4, deflated.end()), (Bytes{0, 0, 0xff, 0xff}));
            }
            joined.insert(joined.end(), deflated.begin(), deflated.end());
            expected.insert(expected.end(), parts[i].begin(), parts[i].end());
        }
        const auto inflated = inflateAll(joined, expected.size());
        QVERIFY(inflated.has_value());
        QVERIFY(*inflated == expected);
    }

    void finalBlockEndsWhereTheStreamEnds() {
        const Bytes deflated = compress(text(200000), 7);
        const FinalBlock last = findFinalBlock(deflated);
        QVERIFY(last.startBit < last.endBit);
        QCOMPARE((last.endBit + 7) / 8, deflated.size());
    }

    void brokenStreamsAreRefused_data() {
        QTest::addColumn<Bytes>("stream");
        const auto firstHalf = [](const Bytes& whole) {
            return Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));
        };
        const Bytes huffmanOnly = compressHuffmanOnly(text(50000));
        QVERIFY(!huffmanOnly.empty());
        QTest::newRow("empty") << Bytes{};
        QTest::newRow("cut in half") << firstHalf(compress(text(50000), 7));
        // Past the end the reader yields zeros, which here decode as literals without end.
        QTest::newRow("Huffman-only stream cut in half") << firstHalf(huffmanOnly);
        QTest::newRow("reserved block type") << Bytes{0x07};
        QTest::newRow("stored length without its complement") << Bytes{0x01, 0x05, 0x00, 0x00, 0x00};
        QTest::newRow("no final block") << Bytes{0x00, 0x00, 0x00, 0xff, 0xff};
    }
    void brokenStreamsAreRefused() {
        QFETCH(Bytes, stream);
        const Outcome outcome = findFinalBlockWithin(stream, std::chrono::seconds(10));
        QVERIFY2(outcome != Outcome::StillRunning, "still reading after 10 s");
        QVERIFY2(outcome == Outcome::Refused, "taken for a whole stream");
    }
};

QTEST_GUILESS_MAIN(DeflateJoin)
#include "test_deflate_join.moc"
