#pragma once
// The random capture sound's pure rules: which sound-list entries take part, and the draw.
#include <QList>
#include <array>
#include <cstdint>

// The sound-list indices of the MP3 files of the ticked folders, folder 1's first, each folder
// in list order. firstMp3: index of the first MP3 entry; counts: files in folders 1, 2, 3. The
// list holds every folder's files, ticked or not, so a folder's offset counts all before it.
QList<int> randomCandidates(int firstMp3, const std::array<int, 3>& counts,
                            const std::array<bool, 3>& ticked);

// Advances the linear congruential generator and draws a number from 0 to count - 1.
int drawRandom(std::uint32_t& seed, int count);

// A fresh seed: the low 32 bits of a high-resolution counter.
std::uint32_t clockSeed();
