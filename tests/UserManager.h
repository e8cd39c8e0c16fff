// Test support: a stand-in for the user's service manager (a file named systemd whose parent is
// init) and the programs it adopts, as a desktop launcher's double fork or a closed terminal leaves
// them with the real manager.
#pragma once

#include "Children.h"
#include "Core/Gate/Killer.h"
#include "Core/Process/ProcessReads.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/Programs.h"
#include "Fixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <memory>
#include <optional>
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

// A stand-in agent (a shell named claude) and the job its tool shell detached: started by a
// stand-in user manager in a project folder, the agent waits a moment (as a tool call comes after
// the agent's start), runs `start` (%1: a job named vite under an npx folder, "( %1 600 & )"
// leaves it to the manager with no terminal), then sleeps. With jobFirst the manager starts the job
// before the agent instead. The agent's environment is the test's, less every marker of where it
// was started (Programs::markerNames), plus `environment`.
class DetachingAgent {
public:
    explicit DetachingAgent(const QString& start, const QStringList& environment = {}, bool jobFirst = false)
    {
        const QString claude = copyProgram("/bin/sh", TestSupport::path("detached/bin/claude"));
        vite_ = copyProgram("/bin/sleep", TestSupport::path("detached/npm/_npx/4f2a/node_modules/.bin/vite"));
        project_ = TestSupport::path("detached/project");
        if (claude.isEmpty() || vite_.isEmpty() || !QDir().mkpath(project_ + "/web"))
            return;
        QHash<QByteArray, QByteArray> unset;
        for (const QByteArray& name : Programs::markerNames())
            if (qEnvironmentVariableIsSet(name.constData())) {
                unset.insert(name, qgetenv(name.constData()));
                qunsetenv(name.constData());
            }
        const QString before = QDir::currentPath();
        QDir::setCurrent(project_);
        const QString script = "sleep 0.1; " + (start.isEmpty() ? QString() : start.arg(vite_) + "; ") + "sleep 600; :";
        QList<QStringList> programs;
        if (jobFirst)
            programs.append({vite_, "600"});
        programs.append(environment + QStringList{claude, "-c", script});
        manager_ = std::make_unique<FakeUserManager>(programs);
        QDir::setCurrent(before);
        for (auto it = unset.cbegin(); it != unset.cend(); ++it)
            qputenv(it.key().constData(), it.value());
        if (!manager_->started())
            return;
        agent_ = manager_->program(jobFirst ? 1 : 0);
        // Until the job has run exec, adopted by the manager, and the agent sleeps.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            const QList<Proc> list = sample();
            const auto it = std::find_if(list.cbegin(), list.cend(), [&](const Proc& p) {
                return p.ppid == manager() && p.command == vite_ + " 600";
            });
            const QList<Proc> own = ProcessTree::tree(agent_.id, list);
            if (it != list.cend() && own.size() == 2 && own.last().command == "sleep 600") {
                job_ = *it;
                return;
            }
            QThread::msleep(10);
        }
    }

    bool started() const { return job_.has_value(); }
    // Only after started().
    const Proc& agent() const { return agent_; }
    const Proc& job() const { return *job_; }
    int32_t manager() const { return manager_->manager().id; }
    const QString& project() const { return project_; }
    // The manager and what it adopted, read now, as a sample of the machine lists them.
    QList<Proc> sample() const { return underInit(ProcessTree::tree(manager(), Children::sample()), manager()); }

private:
    std::unique_ptr<FakeUserManager> manager_;
    QString vite_;
    QString project_;
    Proc agent_;
    std::optional<Proc> job_;
};
