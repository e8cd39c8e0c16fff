// Test support: time on one thread less what a loaded machine takes from it.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace ThreadTime {

// Nanoseconds the calling thread has run on a processor, and waited for one while runnable (time a
// loaded machine takes from it, not time it spent waiting on something).
struct Schedule {
    qint64 running = 0;
    qint64 queued = 0;
};

inline Schedule schedule()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() >= 2 ? Schedule{fields.at(0).toLongLong(), fields.at(1).toLongLong()} : Schedule{};
}

inline qint64 queuedNanoseconds()
{
    return schedule().queued;
}

// Milliseconds since start() on the thread that started it, less the time that thread waited for a
// processor: what it spent running, sleeping or waiting for something, whatever the load. A ceiling
// on it fails only when the code itself took that long.
class Clock {
public:
    Clock() { start(); }
    void start()
    {
        wall_.start();
        queued_ = queuedNanoseconds();
    }
    qint64 elapsed() const { return wall_.elapsed() - (queuedNanoseconds() - queued_) / 1'000'000; }

private:
    QElapsedTimer wall_;
    qint64 queued_ = 0;
};

// The longest the calling thread's event loop went without a turn while it runs, less the time the
// thread waited for a processor: a timer's ticks every `intervalMs`, the longest gap between two.
class LoopStalls {
public:
    explicit LoopStalls(int intervalMs = 5)
    {
        ticks_.setInterval(intervalMs);
        QObject::connect(&ticks_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        ticks_.start();
    }
    // Counts the gap up to now, as a tick would; the longest gap so far.
    qint64 longest()
    {
        tick();
        return longest_;
    }

private:
    void tick()
    {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer ticks_;
    Clock clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace ThreadTime
