// The model's time source: a function giving the current time, the wall clock unless a test gives one.
#pragma once

#include <QDateTime>

#include <functional>

#include <time.h>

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

// A clock for spans, not dates: it moves forward at the rate of real time whatever is done to the
// wall clock (the user, NTP or a virtual machine's host setting it), and counts from an arbitrary
// origin.
inline QDateTime steady()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return QDateTime::fromMSecsSinceEpoch(qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000, Qt::UTC);
}

// clock, or the steady clock when it is empty.
inline Clock orSteady(Clock clock)
{
    return clock ? std::move(clock) : Clock(&steady);
}

} // namespace Clocks
