// The model's time source: a function giving the current time, the wall clock unless a test gives one.
#pragma once

#include <QDateTime>

#include <functional>

using Clock = std::function<QDateTime()>;

namespace Clocks {

// The wall clock, in UTC.
inline QDateTime wall()
{
    return QDateTime::currentDateTimeUtc();
}

// clock, or the wall clock when it is empty.
inline Clock orWall(Clock clock)
{
    return clock ? std::move(clock) : Clock(&wall);
}

} // namespace Clocks
