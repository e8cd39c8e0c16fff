// Test support: a folder on a file system whose syncs fail with EIO, as a failing disk's do.
#pragma once

#include "Children.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <sys/mount.h>

// failing_sync_fs (tests/failing_sync_fs.cpp) over `backing`, mounted at `point` while it lives:
// what is written there lands in `backing`, and the syncs that `fail` names ("--files",
// "--folders", "--folder", NAME; all of them when empty) fail, with EIO or what "--answer" gives
// ("EINVAL", "ENOTSUP"). Mounting takes root; a test makes a
// mount namespace of its own first (MountNamespace.h).
class FailingDisk {
public:
    FailingDisk(const QString& backing, const QString& point, const QStringList& fail = {})
        : point_(point)
    {
        QDir().mkpath(backing);
        QDir().mkpath(point);
        Children::guard(process_);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral(MIREV_FAILING_SYNC_FS), QStringList{backing, point} + fail);
        if (!process_.waitForStarted(5000))
            return;
        for (int i = 0; i < 100 && !mounted_; ++i) {
            QTest::qSleep(50);
            QFile table(QStringLiteral("/proc/self/mountinfo"));
            mounted_ = table.open(QIODevice::ReadOnly)
                && table.readAll().contains(" " + QFile::encodeName(point) + " ");
        }
    }
    ~FailingDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(point_).constData(), MNT_DETACH);
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    bool mounted() const { return mounted_; }

private:
    QString point_;
    QProcess process_;
    bool mounted_ = false;
};
