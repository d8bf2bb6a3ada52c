/*
 * Lists the sound-list indices that may be drawn, and turns a seed into a position within that
 * list.
 */
#include "sound/random_draw.h"

#include <chrono>

QList<int> randomCandidates(int firstMp3, const std::array<int, 3>& counts,
                            const std::array<bool, 3>& ticked) {
    QList<int> candidates;
    int offset = firstMp3;
    for (size_t folder = 0; folder < counts.size(); ++folder) {
        if (ticked[folder])
            for (int j = 0; j < counts[folder]; ++j) candidates << offset + j;
        offset += counts[folder];
    }
    return candidates;
}

int drawRandom(std::uint32_t& seed, int count) {
    seed = seed * 134775813u + 1u;  // modulo 2^32 by unsigned wrap-around
    // Scales the whole 32-bit state down instead of taking a remainder: state 0x80000000 with
    // count 6 gives 3.
    return int((std::uint64_t(seed) * std::uint64_t(count)) >> 32);
}

std::uint32_t clockSeed() {
    return std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
}
