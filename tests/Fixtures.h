// Test support: made-up processes and files for the tests of the process model.
#pragma once

#include "Core/Classifier.h"
#include "Core/ProcessScanner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTest>

#include <unistd.h>

// Made-up processes and files for the tests of the process model.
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

} // namespace Fixtures
