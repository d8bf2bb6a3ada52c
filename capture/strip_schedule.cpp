#include "capture/strip_schedule.h"

#include <algorithm>
#include <cmath>

namespace {
// The last rows are shared out once no more than this many whole strips are left: late enough
// that both threads have timed a strip, early enough that the shares still hold real work.
constexpr int kStripsLeftForTheSplit = 2;
}  // namespace

StripSchedule::StripSchedule(int rowCount, std::size_t lineBytes, std::size_t stripBytes)
    : lineBytes_(std::max<std::size_t>(lineBytes, 1)),
      stripRows_(static_cast<int>(std::max<std::size_t>(stripBytes / lineBytes_, 1))),
      nextBottom_(std::max(rowCount, 0)) {}

std::optional<StripSchedule::Rows> StripSchedule::claim(End end, double nowNs) {
    const std::scoped_lock lock(mutex_);
    if (!splitRow_ && nextBottom_ - nextTop_ <= kStripsLeftForTheSplit * stripRows_)
        splitRemainingRows(end, nowNs);

    Rows rows;
    if (end == End::Top) {
        const int limit = splitRow_.value_or(nextBottom_);
        rows = {nextTop_, std::min(limit, nextTop_ + stripRows_)};
        nextTop_ = std::max(nextTop_, rows.end);
    } else {
        const int limit = splitRow_.value_or(nextTop_);
        rows = {std::max(limit, nextBottom_ - stripRows_), nextBottom_};
        nextBottom_ = std::min(nextBottom_, rows.first);
    }
    if (rows.end <= rows.first) return std::nullopt;

    Thread& me = thread(end);
    me.busy = true;
    me.startedNs = nowNs;
    me.bytes = std::size_t(rows.end - rows.first) * lineBytes_;
    return rows;
}

void StripSchedule::finished(End end, double nowNs) {
    const std::scoped_lock lock(mutex_);
    Thread& me = thread(end);
    if (!me.busy) return;
    me.busy = false;
    if (me.bytes > 0 && nowNs > me.startedNs) me.nsPerByte = (nowNs - me.startedNs) / double(me.bytes);
}

// Fixes the row where the top thread's share of the rows left ends and the bottom thread's begins.
void StripSchedule::splitRemainingRows(End asking, double nowNs) {
    const End otherEnd = asking == End::Top ? End::Bottom : End::Top;
    const int remaining = nextBottom_ - nextTop_;
    const std::size_t mine =
        bytesForFinalShare(thread(asking), thread(otherEnd), std::size_t(remaining) * lineBytes_, nowNs);
    const int rows =
        std::clamp(static_cast<int>(std::lround(double(mine) / double(lineBytes_))), 0, remaining);
    splitRow_ = asking == End::Top ? nextTop_ + rows : nextBottom_ - rows;
}

// The bytes the asking thread should take of the remaining ones so that both finish together:
// now + mine * its speed = the other's end of its current strip + the rest * the other's speed.
// A speed not yet known is taken to be the other's; with neither known, bytes count as time.
std::size_t StripSchedule::bytesForFinalShare(const Thread& me, const Thread& other,
                                              std::size_t remainingBytes, double nowNs) const {
    double mySpeed = me.nsPerByte > 0 ? me.nsPerByte : other.nsPerByte;
    double otherSpeed = other.nsPerByte > 0 ? other.nsPerByte : mySpeed;
    double otherBusyFor = 0;  // in the unit of bytes * speed
    if (mySpeed > 0) {
        if (other.busy)
            otherBusyFor = std::max(0.0, other.startedNs + double(other.bytes) * otherSpeed - nowNs);
    } else {
        mySpeed = otherSpeed = 1;
        if (other.busy) otherBusyFor = double(other.bytes);
    }
    const double mine = (otherBusyFor + double(remainingBytes) * otherSpeed) / (mySpeed + otherSpeed);
    return static_cast<std::size_t>(std::clamp(mine, 0.0, double(remainingBytes)));
}
