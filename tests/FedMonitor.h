// A monitor whose samples are the snapshots a test feeds it; apps it is asked to quit quit after
// 10 ms. Every sample it takes brings the last snapshot fed.
#pragma once

#include "Core/Monitor/Monitor.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QTimer>

#include <memory>

class FedMonitor {
public:
    FedMonitor()
    {
        Monitor::Services s;
        s.sample = [this](const Monitor::SampleInput&) {
            QMutexLocker lock(&mutex_);
            return fed_;
        };
        s.log = [](const QString&, const QJsonObject&) {};
        s.quitApp = [](const QString&, double, QObject* context, std::function<void(bool)> done) {
            QTimer::singleShot(10, context, [done] { done(true); });
        };
        monitor = std::make_unique<Monitor>(s);
    }

    // Feeds a snapshot and waits until the monitor has applied it. A sample already under way (the
    // one a remedy asks for) may still bring the last one fed, and a refresh asked meanwhile is
    // skipped: it asks again until this one is in.
    bool feed(const Snapshot& snap)
    {
        {
            QMutexLocker lock(&mutex_);
            fed_ = snap;
        }
        for (int attempt = 0; attempt < 10; ++attempt) {
            monitor->refresh();
            if (QTest::qWaitFor([&] { return monitor->snapshot() == snap; }, 1000))
                return true;
        }
        return false;
    }

    std::unique_ptr<Monitor> monitor;

private:
    QMutex mutex_;
    Snapshot fed_;
};
