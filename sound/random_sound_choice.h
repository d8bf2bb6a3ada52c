#pragma once
// The random capture sound's switch and the MP3 folders that take part in the draw.
#include <array>

struct RandomSoundChoice {
    bool on = false;
    std::array<bool, 3> folders{};  // mp3/1, mp3/2, mp3/3
    bool operator==(const RandomSoundChoice&) const = default;
};
