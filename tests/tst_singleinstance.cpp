// Tests of one copy per user.
#include "Platform/SingleInstance.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Connects to a copy's socket and writes `words`.
bool send(const SingleInstance& to, const QByteArray& words)
{
    QLocalSocket socket;
    socket.connectToServer(to.socketPath());
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(words);
    return socket.waitForBytesWritten(2000);
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private:
    int round = 0;
    QString folder;

private slots:
    void init()
    {
        folder = TestSupport::path(QStringLiteral("runtime-%1").arg(++round));
    }

    void theFirstCopyHoldsTheLock()
    {
        SingleInstance first(folder);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        QVERIFY(QFileInfo::exists(first.lockPath()));
        QVERIFY(QFileInfo::exists(first.socketPath()));
        // The folder and the socket are the user's alone.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0077, 0u);
    }

    void aSecondCopyLearnsTheFirstPidAndActivatesIt()
    {
        SingleInstance first(folder);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        QSignalSpy activated(&first, &SingleInstance::activateRequested);
        SingleInstance second(folder);
        QCOMPARE(second.claim(), SingleInstance::Claim::second);
        QCOMPARE(second.otherPid(), QCoreApplication::applicationPid());
        // activateOther blocks its thread; run it on another one so this loop can answer.
        bool told = false;
        std::thread asker([&] { told = second.activateOther(3000); });
        QTRY_COMPARE(activated.size(), 1);
        asker.join();
        QVERIFY(told);
    }

    void otherWordsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("another word") << QByteArray("quit\n");
        QTest::newRow("no line feed") << QByteArray("activate");
        QTest::newRow("a long line") << QByteArray(200, 'a');
        QTest::newRow("activate and more") << QByteArray("activate now\n");
    }

    void otherWordsAreIgnored()
    {
        QFETCH(QByteArray, sent);
        SingleInstance first(folder);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        QSignalSpy activated(&first, &SingleInstance::activateRequested);
        QVERIFY(send(first, sent));
        QTest::qWait(200);
        QCOMPARE(activated.size(), 0);
    }

    void aDeadCopysLockIsTakenOver()
    {
        // The lock of a copy that ended without releasing it (as after a crash): its pid is gone.
        QVERIFY(QDir().mkpath(folder));
        QProcess child;
        child.start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("echo $$") });
        QVERIFY(child.waitForFinished(5000));
        const QByteArray dead = child.readAllStandardOutput().trimmed();
        QVERIFY(!dead.isEmpty());
        QFile lock(folder + QStringLiteral("/mirev.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(dead + "\nmirev\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        // A socket file left behind too.
        QFile stale(folder + QStringLiteral("/mirev.socket"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        SingleInstance next(folder);
        QCOMPARE(next.claim(), SingleInstance::Claim::first);
        QSignalSpy activated(&next, &SingleInstance::activateRequested);
        QVERIFY(send(next, "activate\n"));
        QTRY_COMPARE(activated.size(), 1);
    }

    void anOldLockOfALiveCopyStaysItsOwn()
    {
        SingleInstance first(folder);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        // Far older than Qt's default stale age of 30 s.
        QFile lock(first.lockPath());
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
        lock.close();
        SingleInstance second(folder);
        QCOMPARE(second.claim(), SingleInstance::Claim::second);
    }

    void anUnusableFolderLeavesTheCopyAlone()
    {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly)); // a file where the folder should be
        file.close();
        SingleInstance copy(folder);
        QCOMPARE(copy.claim(), SingleInstance::Claim::unknown);
        SingleInstance nowhere { QString() };
        QCOMPARE(nowhere.claim(), SingleInstance::Claim::unknown);
    }

    void theRuntimeFolderComesFromTheEnvironment()
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        QCOMPARE(SingleInstance::runtimeFolder(), folder);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(TestSupport::path("runtime")));
    }
};

MIREV_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
