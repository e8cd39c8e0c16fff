// Test support: a stand-in for the user's service manager (a file named systemd whose parent is
// init) and the programs it adopts, as a desktop launcher's double fork or a closed terminal leaves
// them with the real manager.
#pragma once

#include "Children.h"
#include "Core/Killer.h"
#include "Core/ProcessTree.h"
#include "Fixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// A stand-in user manager, started for one test: a file named systemd and the programs it adopted.
// The manager leaves its starter and this process, a child subreaper, adopts it the way init
// adopts the real manager: the sample it shows stands this process in for init, so the test runs
// alike whether init or a subreaper above the test adopts orphans on this machine. Everything is
// ended with the test's other children.
class FakeUserManager {
public:
    // Starts the manager with the programs (each a program and its arguments, after the NAME=VALUE
    // words of its environment, if any; a program named without a slash is found on PATH).
    explicit FakeUserManager(const QList<QStringList>& programs)
    {
        const QString dir = TestSupport::path("manager-" + QString::number(++count_));
        QDir().mkpath(dir);
        const QString binary = dir + "/systemd";
        if (!QFile::copy(MIREV_FAKE_USER_MANAGER, binary))
            return;
        const QString ready = dir + "/ready";
        QByteArray list;
        for (const QStringList& program : programs)
            list += QFile::encodeName(program.join(QLatin1Char('\t'))) + '\n';
        Fixtures::writeFile(dir + "/commands", list);
        Children::spawn(binary, {dir + "/commands", ready});

        QElapsedTimer clock;
        clock.start();
        QFile file(ready);
        while (!file.exists() && clock.elapsed() < 60000)
            QThread::msleep(10);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QList<int32_t> pids;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                pids.append(line.toInt());
        if (pids.size() != programs.size() + 1)
            return;
        managerPid_ = pids.takeFirst();
        programPids_ = pids;
        // It left the started group for a session of its own: its group is its pid.
        Children::Reaper::instance().own(managerPid_);

        // Wait until every program has run exec and this process has adopted the manager. Mid-exec
        // the command line reads empty and the command falls back to the bare executable: wait
        // for the whole command line.
        while (clock.elapsed() < 60000) {
            QList<Proc> list = Children::sample();
            bool ready = true;
            for (qsizetype i = 0; i < programs.size(); ++i) {
                const auto p = Children::find(list, programPids_.at(i));
                ready = ready && p && p->command == command(programs.at(i));
            }
            const auto manager = Children::find(list, managerPid_);
            if (ready && manager && manager->ppid == ::getpid()) {
                for (Proc& p : list)
                    if (p.id == managerPid_)
                        p.ppid = 1;
                sample_ = ProcessTree::tree(managerPid_, list);
                return;
            }
            QThread::msleep(10);
        }
    }
    ~FakeUserManager() { Children::endAll(); }

    bool started() const { return !sample_.isEmpty(); }
    // Only after started(): the sample then holds the manager and every program.
    Proc manager() const { return inSample(managerPid_); }
    Proc program(int i) const { return inSample(i < programPids_.size() ? programPids_.at(i) : 0); }
    // The manager and what it adopted, as a sample of the machine lists them with init as the
    // manager's parent.
    const QList<Proc>& sample() const { return sample_; }

private:
    // The command line a program runs with: its words less the environment set before it.
    static QString command(QStringList words)
    {
        static const QRegularExpression assignment(QStringLiteral("^[^=/]+="));
        while (!words.isEmpty() && assignment.match(words.first()).hasMatch())
            words.removeFirst();
        return words.join(QLatin1Char(' '));
    }

    Proc inSample(int32_t pid) const
    {
        const auto p = Children::find(sample_, pid);
        if (!p)
            qFatal("FakeUserManager: pid %d is not in the sample (was started() checked?)", int(pid));
        return *p;
    }

    static inline int count_ = 0;
    int32_t managerPid_ = 0;
    QList<int32_t> programPids_;
    QList<Proc> sample_;
};

inline QString copyProgram(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    return QFile::copy(from, to) ? to : QString();
}

// The list as the classifier sees a machine whose user manager init started: where a child
// subreaper above the test (a desktop session's own manager) adopted the stand-in instead of init,
// the stand-in's parent reads as init. Its programs' parent links stay as they are.
inline QList<Proc> underInit(QList<Proc> list, int32_t manager)
{
    for (Proc& p : list)
        if (p.id == manager)
            p.ppid = 1;
    return list;
}
