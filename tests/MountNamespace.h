// Test support: a test function run again in a mount namespace of its own, where it may mount what
// it needs; nothing it mounts is seen outside, and it all goes when that run ends.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <unistd.h>

namespace MountNamespace {

// Whether this process is such a run.
inline bool inside()
{
    return qEnvironmentVariableIsSet("MIREV_MOUNT_NAMESPACE")
        && QFile::symLinkTarget("/proc/self/ns/mnt") != QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/mnt").arg(::getppid()));
}

// What running the test function `function` of this program in a namespace of its own gave.
struct Run {
    bool made = false;      // the namespace could be made
    QByteArray output;      // everything it printed

    bool passed(const QByteArray& testFunction) const { return output.contains("PASS   : " + testFunction); }
};

inline Run run(const char* function)
{
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MIREV_MOUNT_NAMESPACE"), QStringLiteral("1"));
    inner.setProcessEnvironment(env);
    inner.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                            QStringLiteral("private"), QCoreApplication::applicationFilePath(),
                                            QString::fromLatin1(function)});
    Run out;
    if (!inner.waitForFinished(-1))
        return out;
    out.output = inner.readAllStandardOutput() + inner.readAllStandardError();
    out.made = !(inner.exitCode() != 0 && out.output.contains("unshare failed"));
    return out;
}

} // namespace MountNamespace

// Runs Class::inner in a mount namespace of its own and passes when it passed; skips where the
// machine does not let the test make one.
#define MIREV_RUN_IN_MOUNT_NAMESPACE(Class, inner) \
    do { \
        const MountNamespace::Run run_ = MountNamespace::run(#inner); \
        if (!run_.made) \
            QSKIP(qPrintable("this machine does not let the test make a mount namespace: " \
                             + QString::fromLocal8Bit(run_.output).trimmed())); \
        QVERIFY2(run_.passed(#Class "::" #inner), run_.output.constData()); \
    } while (false)

// The first line of an inner half: it runs only in the namespace its outer half made.
#define MIREV_ONLY_IN_MOUNT_NAMESPACE(outer) \
    do { \
        if (!MountNamespace::inside()) \
            QSKIP("the inner half of " #outer ", run by it in a mount namespace"); \
    } while (false)
