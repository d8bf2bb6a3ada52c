// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <memory>

#include "capture/image_encoders.h"
#include "platform/errors.h"

namespace {

// base must stay the first member: libjpeg hands back a pointer to it, and onJpegError casts that
// to the whole struct.
struct ErrorManager {
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    char text[JMSG_LENGTH_MAX]{};
};

// libjpeg requires that error_exit does not return. The message is formatted before the jump,
// while the failed call's details are still at hand.
void onJpegError(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->text);
    std::longjmp(err->jump, 1);
}

// Plain C state only between setjmp and longjmp: nothing here has a destructor to skip.
// Returns false with err->text set when libjpeg gave up.
bool compress(const QImage& image, int quality, ErrorManager* err, unsigned char** out, unsigned long* size) {
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&err->base);
    // Replaces the default handler, which would end the program, so it has to follow
    // jpeg_std_error, which installs that default.
    err->base.error_exit = onJpegError;
    // Armed before the first call that can fail. A jump lands here with a nonzero value; info
    // began zeroed, so destroying it works even if creation failed early.
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = static_cast<JDIMENSION>(image.width());
    info.image_height = static_cast<JDIMENSION>(image.height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;  // QImage::Format_RGB32 in memory on little-endian
    // Derives its defaults from in_color_space, so the input format must be set before it and the
    // quality after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, but compression only reads the pixels. Writing a row
        // advances next_scanline, which ends the loop.
        auto* row = const_cast<JSAMPROW>(image.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the last bytes and sets the final buffer and size, so it must come before the
    // destroy.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// libjpeg allocates the memory destination with malloc, so delete would be the wrong way to
// release it.
struct FreeBuffer {
    void operator()(unsigned char* p) const { std::free(p); }
};

}  // namespace

QByteArray encodeJpeg(const QImage& source, int quality) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the JPEG input layout assumes BGRX in memory");
    if (source.isNull()) throw PlatformError(QStringLiteral("保存する画像がありません。"));
    const QImage image =
        source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
    ErrorManager err;
    unsigned char* raw = nullptr;
    unsigned long size = 0;
    const bool ok = compress(image, quality, &err, &raw, &size);
    std::unique_ptr<unsigned char, FreeBuffer> buffer(raw);
    if (!ok)
        throw PlatformError(
            QStringLiteral("JPEG の圧縮に失敗しました: %1").arg(QString::fromLocal8Bit(err.text)));
    return QByteArray(reinterpret_cast<const char*>(buffer.get()), static_cast<qsizetype>(size));
}
