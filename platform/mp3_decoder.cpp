/*
 * Turns an MP3 file into signed 16-bit PCM, one short piece per call. The constructor opens the
 * file, limits the decoder to 16-bit output and fetches the first piece through the same read()
 * that callers use afterwards. The current rate and channel count are shared state: the
 * constructor sets them, and read() sizes its buffer by them and updates them when the stream
 * changes format.
 */
#include "platform/mp3_decoder.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/errors.h"

Mp3Decoder::Mp3Decoder(const QString& path) : path_(path) {
    static std::once_flag init;
    std::call_once(init, [] { mpg123_init(); });
    // Non-blocking open: a FIFO put in place of the file must not hang the reader.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) fail(QStringLiteral("通常のファイルではありません"));
    ::fcntl(fd_, F_SETFL, 0);

    int err = MPG123_OK;
    handle_ = mpg123_new(nullptr, &err);
    if (!handle_) fail(QString::fromUtf8(mpg123_plain_strerror(err)));
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
    // Clears the list of output formats, so that the loop below allows 16-bit samples alone;
    // read() counts on two bytes per sample.
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    int encoding = 0;
    if (mpg123_open_fd(handle_, fd_) != MPG123_OK ||
        mpg123_getformat(handle_, &rate_, &channels_, &encoding) != MPG123_OK)
        fail(QString::fromUtf8(mpg123_strerror(handle_)));
    opened_ = true;
    std::string words;
    switch (read(first_, words)) {
        case Piece::Samples:
            break;
        case Piece::Error:
            fail(QString::fromStdString(words));
        case Piece::End:
        case Piece::NewFormat:
            fail(QStringLiteral("音声が入っていません"));
    }
}

Mp3Decoder::~Mp3Decoder() { release(); }

Mp3Decoder::Piece Mp3Decoder::read(std::vector<unsigned char>& buffer, std::string& error) {
    // A decoder that keeps answering with nothing is not waited on for ever.
    for (int empty = 0; empty < 1000; ++empty) {
        // 44100 Hz stereo gives 44100 * 2 * 2 / 50 = 3528 bytes. Worked out anew on each pass,
        // because a format change may have altered the rate or the channels.
        buffer.resize(size_t(rate_) * size_t(channels_) * 2 / 50);
        size_t done = 0;
        const int r = mpg123_read(handle_, buffer.data(), buffer.size(), &done);
        buffer.resize(done);
        if (r == MPG123_NEW_FORMAT) {
            // Samples decoded before the change are played first; the next call tells of it.
            long rate = 0;
            int channels = 0, encoding = 0;
            if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) {
                error = mpg123_strerror(handle_);
                return Piece::Error;
            }
            // A format announced again with the same values is no change for the caller.
            const bool changed = rate != rate_ || channels != channels_;
            if (done > 0 && changed) {
                // Cannot happen with libmpg123 (a new format comes before its samples); drop
                // nothing silently all the same.
                error = "samples of two formats in one piece";
                return Piece::Error;
            }
            rate_ = rate;
            channels_ = channels;
            if (changed) return Piece::NewFormat;
            if (done == 0) continue;
            return Piece::Samples;
        }
        if (r == MPG123_OK) {
            if (done == 0) continue;
            return Piece::Samples;
        }
        // The last samples may arrive together with the end: they go out first, and End follows on
        // the next call.
        if (r == MPG123_DONE) return done > 0 ? Piece::Samples : Piece::End;
        error = mpg123_strerror(handle_);
        return Piece::Error;
    }
    error = "the decoder gives no samples";
    return Piece::Error;
}

void Mp3Decoder::fail(const QString& words) {
    // The destructor does not run when the constructor throws, so the handle and the descriptor
    // are freed here.
    release();
    throw PlatformError(QStringLiteral("MP3 ファイルを再生できません: %1\n%2").arg(path_, words));
}

// The handle goes before the descriptor it reads from, which libmpg123 leaves open for us to
// close. Resetting both makes a second call harmless.
void Mp3Decoder::release() {
    if (handle_) {
        if (opened_) mpg123_close(handle_);
        mpg123_delete(handle_);
        handle_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
