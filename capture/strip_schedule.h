#pragma once
// Shares a picture's rows between two threads that compress strips of them, one from the top and
// one from the bottom. Parts of a desktop compress at very different speeds (a photo several times
// slower than a plain window, a flat background slower than text), so neither equal halves nor
// strips taken in turn keep both threads busy to the end. Here each thread takes whole strips from
// its own end while many rows are left; the last rows are then split once, so that by the speed of
// each thread's last strip both should finish together.
//
// Times are passed in (nanoseconds on any steady clock), so the schedule itself is deterministic.
// Safe to call from both threads.
#include <cstddef>
#include <mutex>
#include <optional>

class StripSchedule {
  public:
    enum class End { Top, Bottom };
    struct Rows {
        int first = 0;
        int end = 0;  // one past the last row
    };

    // rowCount rows of lineBytes each; no strip holds more than stripBytes (but at least one row).
    StripSchedule(int rowCount, std::size_t lineBytes, std::size_t stripBytes);

    // The next rows for the thread at `end`, asked at nowNs, next to those it had before; nullopt
    // when none are left for it.
    std::optional<Rows> claim(End end, double nowNs);
    // The thread at `end` finished the rows it claimed last, at nowNs.
    void finished(End end, double nowNs);

  private:
    struct Thread {
        bool busy = false;
        double startedNs = 0;
        std::size_t bytes = 0;
        double nsPerByte = 0;  // of its last strip; 0 until one is done
    };
    void splitRemainingRows(End asking, double nowNs);
    std::size_t bytesForFinalShare(const Thread& me, const Thread& other, std::size_t remainingBytes,
                                   double nowNs) const;
    Thread& thread(End end) { return end == End::Top ? top_ : bottom_; }

    std::mutex mutex_;
    const std::size_t lineBytes_;
    const int stripRows_;
    int nextTop_ = 0;              // first row not yet claimed from the top
    int nextBottom_;               // one past the last row not yet claimed from the bottom
    std::optional<int> splitRow_;  // once the last rows are shared out: the bottom thread's first
    Thread top_, bottom_;
};
