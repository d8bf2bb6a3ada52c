// The written files, read back by the reference decoders (libpng, zlib, libjpeg).
// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <zlib.h>

#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>
#include <cstdio>

#include "capture/image_encoders.h"

namespace {

// Encodes generated pictures and takes the results apart again, so the encoders are judged by
// other decoders and by the bytes themselves. The PNG test splits the file into chunks, joins the
// IDAT data into one zlib stream, inflates it, and then compares the pixels libpng decodes with
// the source. The JPEG test reads marker fields at fixed offsets before libjpeg decodes the file.
// The pictures come from a seeded generator, so a failure repeats with the same pixels.
struct Chunk {
    QByteArray type;
    QByteArray data;
};

QList<Chunk> chunksOf(const QByteArray& png) {
    QList<Chunk> chunks;
    // Starts behind the 8-byte signature. A chunk takes 12 bytes besides its data: length, type
    // and checksum, 4 each. IHDR with 13 data bytes at offset 8 therefore puts the next chunk at 8
    // + 25 = 33. The checksum is skipped here.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto length = qFromBigEndian<quint32>(png.constData() + at);
        chunks.push_back(Chunk{png.mid(at + 4, 4), png.mid(at + 8, qsizetype(length))});
        at += 12 + length;
    }
    return chunks;
}

// Mixed content: flat areas, gradients and noise, so every filter type gets picked.
QImage samplePicture(int w, int h, quint32 seed) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The bands come from integer division. With h = 2 the limits are 0 and 1, giving one
            // gradient row and one noise row; with h = 1 both limits are 0 and the single row is
            // noise.
            if (y < h / 3)
                row[x] = qRgb(200, 210, 220);
            else if (y < 2 * h / 3)
                row[x] = qRgb(x & 255, y & 255, (x + y) & 255);
            else
                row[x] = rng.generate() | 0xff000000u;
        }
    }
    return image;
}

QImage decodeWithLibpng(const QByteArray& file) {
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    // A null image comes back on failure, which cannot equal a source picture, so the caller's
    // comparison fails.
    if (!png_image_begin_read_from_memory(&info, file.constData(), static_cast<size_t>(file.size())))
        return {};
    // The byte order B, G, R, A is how a little-endian machine stores an ARGB32 pixel, so libpng
    // can write straight into the image.
    info.format = PNG_FORMAT_BGRA;
    QImage out(static_cast<int>(info.width), static_cast<int>(info.height), QImage::Format_ARGB32);
    if (!png_image_finish_read(&info, nullptr, out.bits(), static_cast<png_int_32>(out.bytesPerLine()),
                               nullptr)) {
        png_image_free(&info);
        return {};
    }
    // QImage's comparison also looks at the format, so the result must have the RGB32 of
    // samplePicture.
    return out.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class ImageEncoders : public QObject {
    Q_OBJECT
  private slots:
    void pngHoldsThePixelsInTheAgreedLayout_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("one pixel") << QSize(1, 1);
        QTest::newRow("one column") << QSize(1, 300);
        QTest::newRow("one row, wide") << QSize(3000, 1);
        QTest::newRow("small range") << QSize(200, 150);
        // 511 * 255 is 130305 pixels, just short of the 512 * 256 = 131072 of the next row.
        QTest::newRow("just below the two-thread size") << QSize(511, 255);
        QTest::newRow("just at the two-thread size") << QSize(512, 256);
        QTest::newRow("full desktop, many strips") << QSize(1920, 1080);
        QTest::newRow("odd height, strips of uneven rows") << QSize(1001, 1001);
        // One row is 1 + 3 * 70000 = 210001 raw bytes, far more than deflate's 32 KB window.
        QTest::newRow("two very wide rows, a strip each") << QSize(70000, 2);
    }
    void pngHoldsThePixelsInTheAgreedLayout() {
        QFETCH(QSize, size);
        const QImage source = samplePicture(size.width(), size.height(), 7);
        const QByteArray file = encodePng(source);

        QVERIFY(file.startsWith("\x89PNG\r\n\x1a\n"));
        const QList<Chunk> chunks = chunksOf(file);
        QVERIFY(chunks.size() >= 3);
        QCOMPARE(chunks.front().type, QByteArray("IHDR"));
        QCOMPARE(chunks.back().type, QByteArray("IEND"));
        QByteArray stream;
        // Nothing but IDAT may stand between the first and last chunk. The pieces are joined
        // because a zlib stream may be cut anywhere between chunks.
        for (qsizetype i = 1; i + 1 < chunks.size(); ++i) {
            QCOMPARE(chunks[i].type, QByteArray("IDAT"));
            stream += chunks[i].data;
        }
        const QByteArray& ihdr = chunks.front().data;
        QCOMPARE(qFromBigEndian<quint32>(ihdr.constData()), quint32(size.width()));
        QCOMPARE(qFromBigEndian<quint32>(ihdr.constData() + 4), quint32(size.height()));
        QCOMPARE(int(ihdr[8]), 8);  // bit depth
        QCOMPARE(int(ihdr[9]), 2);  // truecolour, no alpha
        // Compression method, filter method and interlacing are all 0.
        QCOMPARE(ihdr.mid(10), QByteArray(3, '\0'));
        QCOMPARE(stream.left(2), QByteArray("\x78\xDA"));  // the header of levels 7 to 9

        // One valid zlib stream (adler checked by zlib) of filter byte + 3 bytes per pixel per row.
        QByteArray raw(size.height() * (1 + 3 * size.width()), '\0');
        // Goes in as the buffer's capacity and comes out as the inflated length. For 200 x 150
        // that is 150 * 601 = 90150; a longer stream makes uncompress fail, a shorter one fails
        // the size comparison.
        uLongf rawSize = static_cast<uLongf>(raw.size());
        QCOMPARE(
            uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                       reinterpret_cast<const Bytef*>(stream.constData()), static_cast<uLong>(stream.size())),
            Z_OK);
        QCOMPARE(qsizetype(rawSize), raw.size());

        QCOMPARE(decodeWithLibpng(file), source);
        // The one-thread result must decode to the same pixels; its bytes need not match the other
        // file.
        QCOMPARE(decodeWithLibpng(encodePng(source, PngThreads::One)), source);
    }

    void pngDropsAlphaAndConvertsOtherFormats() {
        // RGB888 has 3 bytes per pixel, unlike the 4 of the other test pictures.
        QImage indexed = samplePicture(64, 48, 3).convertToFormat(QImage::Format_RGB888);
        QCOMPARE(decodeWithLibpng(encodePng(indexed)), indexed.convertToFormat(QImage::Format_RGB32));
    }

    void nothingToEncodeIsAnError() {
        QVERIFY_THROWS_EXCEPTION(std::exception, encodePng(QImage()));
        QVERIFY_THROWS_EXCEPTION(std::exception, encodeJpeg(QImage(), 90));
    }

    void jpegIsBaselineQuality90WithThreeComponents() {
        const QImage source = samplePicture(640, 480, 11);
        const QByteArray file = encodeJpeg(source, 90);
        QVERIFY(file.startsWith("\xFF\xD8"));
        QVERIFY(file.endsWith("\xFF\xD9"));
        const qsizetype sof = file.indexOf("\xFF\xC0");
        // Greater than 0, since the file already starts with another marker.
        QVERIFY(sof > 0);
        QCOMPARE(file.indexOf("\xFF\xC2"), qsizetype(-1));  // not progressive
        // Marker 2, length 2, precision 1, height 2 and width 2 bytes come first, which puts the
        // component count at offset 9.
        QCOMPARE(int(uchar(file[sof + 9])), 3);             // components
        // The first luminance quantizer: 16 scaled to quality 90 is 3.
        const qsizetype dqt = file.indexOf("\xFF\xDB");
        QVERIFY(dqt > 0);
        // Offset 5 skips marker, length and the table's id byte. At quality 90 the scale is 200 -
        // 2 * 90 = 20 percent, and (16 * 20 + 50) / 100 is 3.
        QCOMPARE(int(uchar(file[dqt + 5])), 3);

        jpeg_decompress_struct info{};
        jpeg_error_mgr err{};
        // The error manager must be in place before the decompressor is created, which may already
        // report errors through it.
        info.err = jpeg_std_error(&err);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.constData()),
                     static_cast<unsigned long>(file.size()));
        QCOMPARE(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
        // Set between reading the header, which fills in a default, and starting the
        // decompression, which fixes the output layout. BGRX matches RGB32 in memory on
        // little-endian machines.
        info.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&info);
        QImage decoded(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
        // jpeg_read_scanlines advances output_scanline, so the loop needs no counter of its own.
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = decoded.scanLine(int(info.output_scanline));
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        QCOMPARE(decoded.size(), source.size());
        // The flat top third survives almost exactly.
        const QRgb flat = decoded.pixel(100, 50);
        // Row 50 is above 480 / 3 = 160 and so in the flat band. JPEG is lossy, hence the margin
        // of 2 per channel.
        QVERIFY(qAbs(qRed(flat) - 200) <= 2 && qAbs(qGreen(flat) - 210) <= 2 && qAbs(qBlue(flat) - 220) <= 2);
    }
};

QTEST_GUILESS_MAIN(ImageEncoders)
#include "test_image_encoders.moc"
