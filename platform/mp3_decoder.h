#pragma once
// An MP3 file decoded to 16-bit PCM by libmpg123, in pieces of 20 ms. ID3v2 tags are skipped, not
// read: a tag may declare up to 256 MB that the decoder would otherwise allocate.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

struct mpg123_handle_struct;

class Mp3Decoder {
  public:
    // Opens the file and decodes its first frames, so that garbage after a valid header shows
    // here. Throws PlatformError naming the file and the reason.
    explicit Mp3Decoder(const QString& path);
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    uint32_t rate() const { return uint32_t(rate_); }
    uint8_t channels() const { return uint8_t(channels_); }
    // The first piece, decoded by the constructor.
    std::vector<unsigned char>& first() { return first_; }

    enum class Piece {
        Samples,    // buffer holds PCM in the current format
        NewFormat,  // the rate or the channels changed: what follows is in the new format
        End,
        Error,  // error holds the decoder's words
    };
    Piece read(std::vector<unsigned char>& buffer, std::string& error);

  private:
    [[noreturn]] void fail(const QString& words);
    void release();

    QString path_;
    int fd_ = -1;
    mpg123_handle_struct* handle_ = nullptr;
    bool opened_ = false;
    long rate_ = 0;
    int channels_ = 0;
    std::vector<unsigned char> first_;
};
