// Test support: made-up processes and files for the tests of the process model.
#pragma once

#include "Core/Monitor/Snapshot.h"
#include "Core/Monitor/SystemStats.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessScanner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTest>

#include <unistd.h>

// Made-up processes, samples and files for the tests of the process model and the monitor.
namespace Fixtures {

// The moment the made-up samples are taken; their processes started two hours earlier.
inline const QDateTime now{QDate(2025, 1, 15), QTime(12, 0), Qt::UTC};

inline uint32_t me()
{
    return uint32_t(::getuid());
}

// A uid that is not the current user's: 0 where the tests do not run as root.
inline uint32_t other()
{
    return me() == 0 ? 65534 : 0;
}

// A process of the current user; its name is the command's executable unless given.
inline Proc proc(int32_t id, int32_t ppid, const QString& command, const QString& name = {}, double cpu = 0)
{
    Proc p;
    p.id = id;
    p.ppid = ppid;
    p.uid = me();
    p.command = command;
    p.name = name.isEmpty() ? Classifier::lastPathComponent(command.section(QLatin1Char(' '), 0, 0)) : name;
    p.started = now.addSecs(-7200);
    p.cpuPercent = cpu;
    return p;
}

// A sampled snapshot of these findings and processes.
inline Snapshot sampled(QList<Finding> findings = {}, QList<Proc> processes = {})
{
    Snapshot s;
    s.sampled = true;
    s.findings = std::move(findings);
    s.processes = std::move(processes);
    return s;
}

inline QList<int32_t> ids(const QList<Proc>& procs)
{
    QList<int32_t> list;
    for (const Proc& p : procs)
        list.append(p.id);
    return list;
}

inline void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(contents);
}

// A 4-core machine's figures with 100 GB of disk free and the share of memory given free.
inline SystemStats stats(int memoryFreePercent)
{
    SystemStats s;
    s.memoryFreePercent = memoryFreePercent;
    s.cpuCount = 4;
    s.diskFreeBytes = uint64_t(100) << 30;
    return s;
}

} // namespace Fixtures
