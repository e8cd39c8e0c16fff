// Tests of one copy per user.
#include "Children.h"
#include "Platform/SingleInstance.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <thread>

#include <fcntl.h>
#include <sys/file.h>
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

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
    void cleanup() { Children::endAll(); }

    void theFirstCopyHoldsTheLock()
    {
        SingleInstance first(folder);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        QVERIFY(first.listen());
        QVERIFY(QFileInfo::exists(first.lockPath()));
        QVERIFY(QFileInfo::exists(first.socketPath()));
        // The file names the holder, as QLockFile's do.
        QFile lock(first.lockPath());
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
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
        QVERIFY(first.listen());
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
        QVERIFY(first.listen());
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
        QVERIFY(next.listen());
        QSignalSpy activated(&next, &SingleInstance::activateRequested);
        QVERIFY(send(next, "activate\n"));
        QTRY_COMPARE(activated.size(), 1);
    }

    // What the file says never decides: a live process that holds the lock keeps it, whatever the
    // file holds (empty, as a copy leaves it before it writes its pid, or unreadable), and is named
    // from the kernel's lock table; a lock no process holds is taken over, whatever it holds.
    void whoHoldsTheLockDecides_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("held");
        QTest::newRow("empty, held") << QByteArray() << true;
        QTest::newRow("unreadable, held") << QByteArray("\x01\x02 not a pid") << true;
        QTest::newRow("a dead copy's pid, held") << QByteArray("999999999\nmirev\nhost\n") << true;
        QTest::newRow("empty, held by no one") << QByteArray() << false;
        QTest::newRow("unreadable, held by no one") << QByteArray("\x01\x02 not a pid") << false;
    }
    void whoHoldsTheLockDecides()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, held);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/mirev.lock");
        QFile lock(path);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(text);
        lock.close();

        pid_t holder = 0;
        if (held) {
            // A process of the test's own takes the lock and leaves the file as it is.
            const QByteArray file = QFile::encodeName(path);
            holder = Children::forkPaused([&file] {
                const int fd = ::open(file.constData(), O_RDWR);
                return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
            });
            QVERIFY(holder > 0);
        }
        SingleInstance copy(folder);
        if (held) {
            QCOMPARE(copy.claim(), SingleInstance::Claim::second);
            QCOMPARE(copy.otherPid(), qint64(holder));
            QCOMPARE(contents(path), text);
        } else {
            QCOMPARE(copy.claim(), SingleInstance::Claim::first);
            QCOMPARE(contents(path).split('\n').value(0), QByteArray::number(QCoreApplication::applicationPid()));
            SingleInstance other(folder);
            QCOMPARE(other.claim(), SingleInstance::Claim::second);
        }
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

    // No lock can be made: the copy is told so, with the reason, and never takes itself for the one.
    void anUnusableFolderIsSaid()
    {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly)); // a file where the folder should be
        file.close();
        SingleInstance copy(folder);
        QCOMPARE(copy.claim(), SingleInstance::Claim::unavailable);
        QVERIFY(copy.error().contains(folder));
        QVERIFY(!copy.listen());
        SingleInstance nowhere { QString() };
        QCOMPARE(nowhere.claim(), SingleInstance::Claim::unavailable);
        QVERIFY(nowhere.error().contains("XDG_RUNTIME_DIR"));
    }

    void theRuntimeFolderComesFromTheEnvironment()
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        QCOMPARE(SingleInstance::runtimeFolder(), folder);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(TestSupport::path("runtime")));
    }

    // A runtime folder that is not the user's own private folder is neither used nor changed (not
    // its mode, not what it holds, another user's lock or a link in the lock's place included):
    // the next candidate is taken, and why is said.
    void aRuntimeFolderNotPrivateIsLeftAlone_data()
    {
        QTest::addColumn<QString>("environment");   // what $XDG_RUNTIME_DIR is
        QTest::addColumn<bool>("login");            // whether /run/user/UID is there
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("said");
        const QString open = " may be written in by other users (mode %1); it is left as it is, and %2 is used instead";
        QTest::newRow("private") << "private" << true << "environment" << "";
        QTest::newRow("open to all") << "0777" << true << "login" << open.arg("0777", "%1");
        QTest::newRow("open to all, sticky") << "1777" << true << "login" << open.arg("1777", "%1");
        QTest::newRow("open to all, no login folder") << "0777" << false << "qt" << open.arg("0777", "%1");
        QTest::newRow("a file") << "file" << true << "login" << " is not a folder; it is left as it is, and %1 is used instead";
        QTest::newRow("a link to a private folder") << "link" << true << "environment" << "";
        QTest::newRow("unset") << "unset" << true << "login" << "";
        QTest::newRow("another user's") << "theirs" << true << "login"
                                         << " belongs to another user; it is left as it is, and %1 is used instead";
    }
    void aRuntimeFolderNotPrivateIsLeftAlone()
    {
        QFETCH(QString, environment);
        QFETCH(bool, login);
        QFETCH(QString, taken);
        QFETCH(QString, said);
        if (environment == "theirs")
            MIREV_REQUIRE_ROOT("a folder of another user is made by root only");
        const QString env = folder + "/environment";
        QVERIFY(QDir().mkpath(folder + "/private"));
        QVERIFY(::chmod(QFile::encodeName(folder + "/private").constData(), 0700) == 0);
        mode_t mode = 0700;
        if (environment == "file") {
            QFile file(env);
            QVERIFY(file.open(QIODevice::WriteOnly));
            mode = 0644;
        } else if (environment == "link") {
            QVERIFY(QFile::link(folder + "/private", env));
        } else if (environment != "unset") {
            QVERIFY(QDir().mkpath(env));
            mode = environment == "theirs" || environment == "private" ? 0700 : mode_t(environment.toInt(nullptr, 8));
            QCOMPARE(::chmod(QFile::encodeName(env).constData(), mode), 0);
            // What another user left there: a lock that is theirs, or a link in its place.
            if (environment != "private") {
                QVERIFY(QFile::link(folder + "/private/elsewhere", env + "/mirev.lock"));
                QFile theirs(env + "/mirev.socket");
                QVERIFY(theirs.open(QIODevice::WriteOnly));
            }
            if (environment == "theirs")
                QCOMPARE(::chown(QFile::encodeName(env).constData(), 65534, 65534), 0);
        }
        SingleInstance::Candidates candidates;
        candidates.environment = environment == "unset" ? QString() : env;
        candidates.login = folder + "/login";
        candidates.qt = folder + "/qt";
        if (login)
            QVERIFY(SingleInstance::isPrivateFolder(candidates.login));
        QStringList lines;
        const QString chosen = SingleInstance::runtimeFolder(candidates, [&](const QString& line) { lines.append(line); });
        const QString expected = taken == "environment" ? env : taken == "login" ? candidates.login : candidates.qt;
        QCOMPARE(chosen, expected);
        if (said.isEmpty())
            QCOMPARE(lines, QStringList());
        else
            QCOMPARE(lines, QStringList{"the runtime folder " + env + " ($XDG_RUNTIME_DIR)" + said.arg(expected)});
        // Left as it was.
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(env).constData(), &st), environment == "unset" ? -1 : 0);
        if (environment != "unset" && environment != "link")
            QCOMPARE(int(st.st_mode & 07777), int(mode));
        if (environment == "0777" || environment == "1777" || environment == "theirs") {
            QCOMPARE(QFileInfo(env + "/mirev.lock").symLinkTarget(), folder + "/private/elsewhere");
            QVERIFY(!QFileInfo::exists(folder + "/private/elsewhere"));
            QCOMPARE(QFileInfo(env + "/mirev.socket").size(), 0);
        }
        // The folder taken holds the lock.
        SingleInstance copy(chosen);
        QCOMPARE(copy.claim(), SingleInstance::Claim::first);
    }

    // Only a folder of the user's own that no one else may write in holds the lock.
    void aPrivateFolder()
    {
        QVERIFY(SingleInstance::isPrivateFolder(folder + "/made"));
        QCOMPARE(QFileInfo(folder + "/made").permissions() & 0x0077, 0);
        QVERIFY(QDir().mkpath(folder + "/open"));
        QVERIFY(QFile::setPermissions(folder + "/open", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
        QVERIFY(!SingleInstance::isPrivateFolder(folder + "/open"));
        QVERIFY(!SingleInstance::isPrivateFolder("relative/runtime"));
        QFile file(folder + "/file");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!SingleInstance::isPrivateFolder(folder + "/file"));
        SingleInstance copy(folder + "/open");
        QCOMPARE(copy.claim(), SingleInstance::Claim::unavailable);
    }
};

MIREV_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
