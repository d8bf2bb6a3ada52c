#include "capture/deflate_join.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "platform/errors.h"

namespace {

[[noreturn]] void malformed() { throw PlatformError(QStringLiteral("PNG の圧縮データが壊れています。")); }

// Bits are taken from the lowest bit of each byte first, as deflate packs them. Reading past the
// end yields zeros and marks the stream as overrun, checked after every symbol and every block.
class BitReader {
  public:
    explicit BitReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    std::size_t position() const { return consumed_; }
    bool overran() const { return consumed_ > bytes_.size() * 8; }

    std::uint32_t peek(unsigned count) {
        if (available_ < count) refill();
        return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
    }
    // Drops bits that a peek of at least count bits has loaded.
    void skip(unsigned count) {
        buffer_ >>= count;
        available_ -= count;
        consumed_ += count;
    }
    std::uint32_t take(unsigned count) {
        const std::uint32_t value = peek(count);
        skip(count);
        return value;
    }
    void skipToByte() { take(static_cast<unsigned>((8 - consumed_ % 8) % 8)); }
    void skipBytes(std::size_t count) {
        // Whole bytes after a byte boundary: drop the buffer and move on.
        consumed_ += count * 8;
        next_ = std::min(bytes_.size() + 8, consumed_ / 8);
        buffer_ = 0;
        available_ = 0;
    }

  private:
    void refill() {
        while (available_ <= 56) {
            const std::uint64_t byte = next_ < bytes_.size() ? bytes_[next_] : 0;
            ++next_;
            buffer_ |= byte << available_;
            available_ += 8;
        }
    }

    std::span<const unsigned char> bytes_;
    std::uint64_t buffer_ = 0;
    unsigned available_ = 0;
    std::size_t next_ = 0;      // the next byte to load into the buffer
    std::size_t consumed_ = 0;  // bits handed out
};

// A canonical Huffman code as one table indexed by the next maxLength bits of the stream.
class HuffmanTable {
  public:
    // The code length of each symbol, 0 for a symbol not in the code.
    explicit HuffmanTable(std::span<const std::uint8_t> lengths) {
        std::array<unsigned, 16> perLength{};
        for (const std::uint8_t length : lengths) ++perLength[length];
        perLength[0] = 0;
        maxLength_ = 0;
        for (unsigned l = 1; l < 16; ++l)
            if (perLength[l] > 0) maxLength_ = l;
        if (maxLength_ == 0) return;  // no symbols: any use is an error
        std::array<unsigned, 16> nextCode{};
        unsigned code = 0;
        for (unsigned l = 1; l < 16; ++l) {
            code = (code + perLength[l - 1]) << 1;
            nextCode[l] = code;
        }
        entries_.assign(std::size_t{1} << maxLength_, 0);
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            const unsigned length = lengths[s];
            if (length == 0) continue;
            if (nextCode[length] >= (1u << length)) malformed();  // more codes than the length allows
            const unsigned reversed = reverse(nextCode[length]++, length);
            for (std::size_t i = reversed; i < entries_.size(); i += std::size_t{1} << length)
                entries_[i] = static_cast<std::uint32_t>(s << 4 | length);
        }
    }

    unsigned decode(BitReader& in) const {
        if (maxLength_ == 0) malformed();
        const std::uint32_t entry = entries_[in.peek(maxLength_)];
        const unsigned length = entry & 15;
        if (length == 0) malformed();  // a code no symbol has
        in.skip(length);
        return entry >> 4;
    }

  private:
    static unsigned reverse(unsigned code, unsigned length) {
        unsigned out = 0;
        for (unsigned i = 0; i < length; ++i, code >>= 1) out = out << 1 | (code & 1);
        return out;
    }

    std::vector<std::uint32_t> entries_;
    unsigned maxLength_ = 0;
};

constexpr unsigned kEndOfBlock = 256;

unsigned lengthExtraBits(unsigned symbol) {
    if (symbol < 265 || symbol == 285) return 0;
    return (symbol - 261) / 4;
}

unsigned distanceExtraBits(unsigned symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }

// Reads the symbols of one compressed block up to its end code, without producing its output.
void skipSymbols(BitReader& in, const HuffmanTable& literals, const HuffmanTable& distances) {
    for (;;) {
        const unsigned symbol = literals.decode(in);
        // Past the end come zeros; where the all-zero code is a literal they would never end.
        if (in.overran()) malformed();
        if (symbol < kEndOfBlock) continue;
        if (symbol == kEndOfBlock) return;
        if (symbol > 285) malformed();
        in.take(lengthExtraBits(symbol));
        const unsigned distance = distances.decode(in);
        if (distance > 29) malformed();
        in.take(distanceExtraBits(distance));
        if (in.overran()) malformed();
    }
}

void skipFixedBlock(BitReader& in) {
    std::array<std::uint8_t, 288> literalLengths{};
    std::fill(literalLengths.begin(), literalLengths.begin() + 144, 8);
    std::fill(literalLengths.begin() + 144, literalLengths.begin() + 256, 9);
    std::fill(literalLengths.begin() + 256, literalLengths.begin() + 280, 7);
    std::fill(literalLengths.begin() + 280, literalLengths.end(), 8);
    std::array<std::uint8_t, 30> distanceLengths{};
    distanceLengths.fill(5);
    skipSymbols(in, HuffmanTable(literalLengths), HuffmanTable(distanceLengths));
}

void skipDynamicBlock(BitReader& in) {
    const unsigned literalCount = in.take(5) + 257;
    const unsigned distanceCount = in.take(5) + 1;
    const unsigned lengthCodeCount = in.take(4) + 4;
    static constexpr std::array<std::uint8_t, 19> kOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> lengthCodeLengths{};
    for (unsigned i = 0; i < lengthCodeCount; ++i)
        lengthCodeLengths[kOrder[i]] = static_cast<std::uint8_t>(in.take(3));
    const HuffmanTable lengthCodes(lengthCodeLengths);

    std::array<std::uint8_t, 288 + 32> lengths{};
    const unsigned total = literalCount + distanceCount;
    for (unsigned i = 0; i < total;) {
        const unsigned symbol = lengthCodes.decode(in);
        unsigned repeat = 1;
        std::uint8_t value = static_cast<std::uint8_t>(symbol);
        if (symbol == 16) {
            if (i == 0) malformed();
            value = lengths[i - 1];
            repeat = 3 + in.take(2);
        } else if (symbol == 17) {
            value = 0;
            repeat = 3 + in.take(3);
        } else if (symbol == 18) {
            value = 0;
            repeat = 11 + in.take(7);
        }
        if (i + repeat > total) malformed();
        std::fill_n(lengths.begin() + i, repeat, value);
        i += repeat;
    }
    const std::span<const std::uint8_t> all(lengths.data(), total);
    skipSymbols(in, HuffmanTable(all.first(literalCount)), HuffmanTable(all.subspan(literalCount)));
}

}  // namespace

FinalBlock findFinalBlock(const std::vector<unsigned char>& deflated) {
    BitReader in(deflated);
    for (;;) {
        const std::size_t start = in.position();
        const bool final = in.take(1) != 0;
        switch (in.take(2)) {
            case 0: {
                in.skipToByte();
                const std::uint32_t length = in.take(16);
                if ((in.take(16) ^ 0xffffu) != length) malformed();
                in.skipBytes(length);
                break;
            }
            case 1:
                skipFixedBlock(in);
                break;
            case 2:
                skipDynamicBlock(in);
                break;
            default:
                malformed();
        }
        if (in.overran()) malformed();
        if (final) return {start, in.position()};
    }
}

void endWithSyncFlush(std::vector<unsigned char>& deflated) {
    const FinalBlock last = findFinalBlock(deflated);
    deflated[last.startBit / 8] &= static_cast<unsigned char>(~(1u << (last.startBit % 8)));
    // An empty stored block: three zero header bits (not final, stored), zeros to the byte
    // boundary, then the length 0 and its complement.
    const std::size_t headerEnd = last.endBit + 3;
    deflated.resize((headerEnd + 7) / 8, 0);
    deflated[last.endBit / 8] &= static_cast<unsigned char>((1u << (last.endBit % 8)) - 1);
    std::fill(deflated.begin() + static_cast<std::ptrdiff_t>(last.endBit / 8 + 1), deflated.end(), 0);
    for (const unsigned char byte : {0x00, 0x00, 0xff, 0xff}) deflated.push_back(byte);
}
