// Tests of one copy per user.
#include "Children.h"
#include "Platform/Self/SingleInstance.h"
#include "PrivateBus.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>

#include <functional>
#include <thread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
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

bool makeFolder(const QString& path, mode_t mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Whether `ask` told `first` to come forward. The asking blocks its thread, so it runs on another
// one while this thread's loop lets `first` answer.
bool toldForward(SingleInstance& first, const std::function<bool()>& ask)
{
    QSignalSpy activated(&first, &SingleInstance::activateRequested);
    bool told = false;
    std::thread asker([&] { told = ask(); });
    const bool came = QTest::qWaitFor([&] { return activated.size() == 1; }, 5000);
    asker.join();
    return told && came;
}

// The claim a copy of this test run as the user nobody makes on `folder` (the inner half
// claimAsNobody): -1 when it could not be run.
int claimedAsNobody(const QString& folder)
{
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MIREV_CLAIM_AS_NOBODY"), folder);
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    Children::guard(inner);
    inner.start(Children::asNobody().first(),
                Children::asNobody().mid(1) + QStringList{QCoreApplication::applicationFilePath(), "claimAsNobody"});
    if (!inner.waitForFinished(60000) || inner.exitStatus() != QProcess::NormalExit)
        return -1;
    const QByteArray out = inner.readAll();
    const qsizetype at = out.indexOf("claim=");
    return at < 0 ? -1 : out.mid(at + 6, 1).toInt();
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
        SingleInstance second(folder);
        QCOMPARE(second.claim(), SingleInstance::Claim::second);
        QCOMPARE(second.otherPid(), QCoreApplication::applicationPid());
        QVERIFY(toldForward(first, [&] { return second.activateOther(3000); }));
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
        QTest::newRow("a link to a private folder") << "link" << true << "login"
                                                    << " is a symbolic link; it is left as it is, and %1 is used instead";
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

    // A link is never the runtime folder: whoever owns it (another user, in a sticky folder such as
    // /tmp, where Qt's runtime folder lives) may point it elsewhere between a check and a use.
    // Pointed at a private folder of the user's, it is refused all the same; a copy started after
    // it was pointed elsewhere never takes a lock there.
    void aLinkIsNeverTheRuntimeFolder_data()
    {
        QTest::addColumn<bool>("theirs");
        QTest::newRow("the user's own link") << false;
        QTest::newRow("another user's link in a sticky folder") << true;
    }
    void aLinkIsNeverTheRuntimeFolder()
    {
        QFETCH(bool, theirs);
        if (theirs)
            MIREV_REQUIRE_ROOT("a link of another user is made by root only");
        const QString sticky = folder + "/tmp";
        QVERIFY(makeFolder(sticky, 01777));
        QVERIFY(makeFolder(folder + "/private", 0700));
        QVERIFY(makeFolder(folder + "/elsewhere", 0700));
        const QString link = sticky + "/runtime-user";
        QVERIFY(QFile::link(folder + "/private", link));
        if (theirs)
            QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);

        SingleInstance::Candidates candidates;
        candidates.login = folder + "/no-login-folder";
        candidates.qt = link;
        QStringList lines;
        QCOMPARE(SingleInstance::runtimeFolder(candidates, [&](const QString& line) { lines.append(line); }), QString());
        QCOMPARE(lines, QStringList{"the runtime folder " + link + " is a symbolic link; it is left as it is"});

        SingleInstance first(link);
        QCOMPARE(first.claim(), SingleInstance::Claim::unavailable);
        QCOMPARE(first.error(), link + " is a symbolic link");
        // Pointed elsewhere meanwhile: a later copy takes no lock there either.
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(folder + "/elsewhere", link));
        SingleInstance later(link);
        QCOMPARE(later.claim(), SingleInstance::Claim::unavailable);
        QVERIFY(QDir(folder + "/private").isEmpty());
        QVERIFY(QDir(folder + "/elsewhere").isEmpty());
    }

    // The lock and the socket are reached through the folder as it was opened: a folder swapped in
    // under the same name later holds neither.
    void theLockAndSocketStayInTheFolderOpened()
    {
        SingleInstance first(folder);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        QVERIFY(QDir().rename(folder, folder + ".moved"));
        QVERIFY(makeFolder(folder, 0700));
        QVERIFY(first.listen());
        QVERIFY(QFileInfo::exists(folder + ".moved/mirev.lock"));
        QVERIFY(QFileInfo::exists(folder + ".moved/mirev.socket"));
    }

    // The folder, the lock or the socket removed under the running copy: it takes them again, so a
    // later start finds it and hands over instead of running beside it.
    void whatIsRemovedIsTakenAgain_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::newRow("the folder") << "folder";
        QTest::newRow("the lock") << "lock";
        QTest::newRow("the socket") << "socket";
        QTest::newRow("the folder, made again empty") << "remade";
    }
    void whatIsRemovedIsTakenAgain()
    {
        QFETCH(QString, removed);
        SingleInstance first(folder);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        QVERIFY(first.listen());
        if (removed == "folder" || removed == "remade") {
            QVERIFY(QDir(folder).removeRecursively());
            if (removed == "remade")
                QVERIFY(makeFolder(folder, 0700));
        } else {
            QVERIFY(QFile::remove(removed == "lock" ? first.lockPath() : first.socketPath()));
        }
        QTRY_VERIFY(QFileInfo::exists(folder + "/mirev.lock") && QFileInfo::exists(folder + "/mirev.socket"));
        SingleInstance second(folder);
        QCOMPARE(second.claim(), SingleInstance::Claim::second);
        QCOMPARE(second.otherPid(), QCoreApplication::applicationPid());
        QVERIFY(toldForward(first, [&] { return second.activateOther(3000); }));
    }

    // A copy that took the lock in a folder the one copy no longer has (it was removed and made
    // again in between) learns from the session bus that it is second, and asks the first to come
    // forward there.
    void theBusNameFindsTheOneCopy()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        const QDBusConnection mine = bus.connect("first");
        const QDBusConnection theirs = bus.connect("second");
        SingleInstance first(folder);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        QCOMPARE(first.claimName(mine), SingleInstance::Claim::first);

        SingleInstance second(folder + "-other");
        QCOMPARE(second.claim(), SingleInstance::Claim::first);
        QCOMPARE(second.claimName(theirs), SingleInstance::Claim::second);
        QCOMPARE(second.otherPid(), QCoreApplication::applicationPid());
        QVERIFY(toldForward(first, [&] { return second.activateOtherOnBus(theirs, 3000); }));
        // Without a bus the lock alone decides.
        SingleInstance alone(folder + "-alone");
        QCOMPARE(alone.claim(), SingleInstance::Claim::first);
        QCOMPARE(alone.claimName(QDBusConnection(QStringLiteral("none"))), SingleInstance::Claim::first);
    }

    // What another user left in the lock's place while the folder was open to others (it is the
    // user's own folder again now) does not stop the start: it is replaced, whether the user may
    // open it or not, and whatever process of theirs holds it.
    void aLockNotTheUsersIsReplaced_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("a link to a file of the user's") << "link";
        QTest::newRow("a folder that is not empty") << "folder";
        QTest::newRow("another user's, held by their process") << "held";
        QTest::newRow("root's, to a user who may not open it") << "root's";
    }
    void aLockNotTheUsersIsReplaced()
    {
        QFETCH(QString, left);
        const QString lock = folder + "/mirev.lock";
        if (left == "link") {
            QVERIFY(makeFolder(folder, 0700));
            QFile mine(TestSupport::path("mine.txt"));
            QVERIFY(mine.open(QIODevice::WriteOnly));
            mine.write("the user's words\n");
            mine.close();
            QVERIFY(QFile::link(mine.fileName(), lock));
            SingleInstance copy(folder);
            QCOMPARE(copy.claim(), SingleInstance::Claim::first);
            QVERIFY(!QFileInfo(lock).isSymLink());
            QCOMPARE(contents(mine.fileName()), QByteArray("the user's words\n"));
        } else if (left == "folder") {
            QVERIFY(makeFolder(lock, 0700));
            QFile inside(lock + "/kept");
            QVERIFY(inside.open(QIODevice::WriteOnly));
            inside.close();
            SingleInstance copy(folder);
            QCOMPARE(copy.claim(), SingleInstance::Claim::first);
            QVERIFY(QFileInfo(lock).isFile());
            QVERIFY(QFileInfo::exists(lock + ".foreign/kept"));
        } else if (left == "held") {
            MIREV_REQUIRE_ROOT("a process of another user is started by root only");
            // Made while the folder was open to everyone, and held by their process.
            QVERIFY(makeFolder(folder, 0700));
            const QByteArray file = QFile::encodeName(lock);
            const pid_t holder = Children::forkPaused([&file] {
                const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
                // A new user clears the parent-death signal: set again, so the holder ends with the test.
                return fd >= 0 && ::fchown(fd, 65534, 65534) == 0 && ::setgroups(0, nullptr) == 0
                    && ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0
                    && ::flock(fd, LOCK_EX) == 0;
            });
            QVERIFY(holder > 0);
            SingleInstance copy(folder);
            QCOMPARE(copy.claim(), SingleInstance::Claim::first);
            struct stat st {};
            QCOMPARE(::stat(file.constData(), &st), 0);
            QCOMPARE(st.st_uid, ::geteuid());
        } else {
            MIREV_REQUIRE_ROOT("a file of another user is made by root only");
            // The user's folder (nobody's here) with root's lock in it, which they may not open.
            const QString theirs = QStringLiteral("/tmp/mirev-claim-%1").arg(QCoreApplication::applicationPid());
            QVERIFY(makeFolder(theirs, 0700));
            QFile root(theirs + "/mirev.lock");
            QVERIFY(root.open(QIODevice::WriteOnly));
            root.close();
            QCOMPARE(::chmod(QFile::encodeName(root.fileName()).constData(), 0600), 0);
            QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
            const int claimed = claimedAsNobody(theirs);
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(root.fileName()).constData(), &st), 0);
            QDir(theirs).removeRecursively();
            QCOMPARE(claimed, int(SingleInstance::Claim::first));
            QCOMPARE(st.st_uid, 65534u);
        }
    }
    // The inner half of aLockNotTheUsersIsReplaced: runs only as the user nobody, started by it.
    void claimAsNobody()
    {
        const QString theirs = qEnvironmentVariable("MIREV_CLAIM_AS_NOBODY");
        if (theirs.isEmpty() || ::geteuid() != 65534)
            QSKIP("the inner half of aLockNotTheUsersIsReplaced, run by it as the user nobody");
        SingleInstance copy(theirs);
        const SingleInstance::Claim claim = copy.claim();
        std::printf("claim=%d %s\n", int(claim), qPrintable(copy.error()));
        std::fflush(stdout);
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
