// Test support: samples fed to a monitor by the test, the later ones read from the live processes.
#pragma once

#include "Children.h"
#include "Core/Monitor/Monitor.h"

#include <QMutex>
#include <QObject>
#include <QTest>

#include <functional>

// Hands a monitor the snapshot a test feeds it, once; the samples the monitor takes itself after
// that (after a remedy) read the live processes again, the fed ones that are not live kept, as the
// real sampler would.
class FedSamples {
public:
    // The sampling function for Monitor::Services.
    std::function<Snapshot(const Monitor::SampleInput&)> sampler()
    {
        return [this](const Monitor::SampleInput&) {
            QMutexLocker lock(&mutex_);
            if (!delivered_) {
                delivered_ = true;
                return fed_;
            }
            Snapshot again = fed_;
            again.processes = Children::sample();
            for (const Proc& p : fed_.processes)
                if (!Children::find(again.processes, p.id))
                    again.processes.append(p);
            return again;
        };
    }

    // Counts the snapshots the monitor applies.
    void watch(Monitor* monitor)
    {
        monitor_ = monitor;
        QObject::connect(monitor, &Monitor::snapshotChanged, [this] { ++applied_; });
    }

    // One sample of s, applied and current (a sample the monitor took itself may land first).
    bool feed(const Snapshot& s)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            {
                QMutexLocker lock(&mutex_);
                fed_ = s;
                delivered_ = false;
            }
            const int before = applied_;
            monitor_->refresh();
            if (!QTest::qWaitFor([&] { return applied_ > before; }, 5000))
                return false;
            QTest::qWait(20);
            if (monitor_->snapshot() == s)
                return true;
        }
        return false;
    }

private:
    QMutex mutex_;
    Snapshot fed_;
    bool delivered_ = true;
    Monitor* monitor_ = nullptr;
    int applied_ = 0;
};
