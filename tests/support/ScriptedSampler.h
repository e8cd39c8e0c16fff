// A monitor's sampler for tests: hands out the snapshots the test queues, paced as the test says.
#pragma once

#include "Core/Monitor/Monitor.h"

#include <QList>
#include <QMutex>
#include <QSemaphore>

#include <atomic>
#include <functional>

// Samples handed out in order on the sampling thread. Install with `services.sample = sampler.service()`.
class ScriptedSampler {
public:
    // What a sample gives when nothing is queued: a bare sampled snapshot, or the test fails.
    enum class WhenEmpty { bare, fail };
    // Whether samples run at once (until hold()), or each waits until a snapshot is queued for it.
    enum class Pace { free, onePerPush };

    explicit ScriptedSampler(WhenEmpty whenEmpty = WhenEmpty::bare, Pace pace = Pace::free);

    std::function<Snapshot(const Monitor::SampleInput&)> service();

    void push(Snapshot s);
    Snapshot next(const Monitor::SampleInput& input = {});

    int calls();
    Monitor::SampleInput lastInput();
    // The input of the sample of that index (0: the first called).
    Monitor::SampleInput input(int index);

    // Samples wait for release() from now on.
    void hold();
    void release(int n = 1);
    // No sample waits any more.
    void open();

private:
    const WhenEmpty whenEmpty_;
    const Pace pace_;
    QMutex mutex_;
    QList<Snapshot> queue_;
    QList<Monitor::SampleInput> inputs_;
    int calls_ = 0;
    std::atomic<bool> held_ = false;
    QSemaphore gate_;
};
