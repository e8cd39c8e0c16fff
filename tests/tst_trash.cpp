// Tests of the freedesktop Trash: which Trash takes an entry, a linked home Trash, a failed put-back
// and a btrfs subvolume, on real files (and, as root, a real btrfs image in a mount namespace).
#include "AllocatedFiles.h"
#include "Core/Disk/DiskScanner.h"
#include "FailingDisk.h"
#include "MountNamespace.h"
#include "Platform/Files/Folders.h"
#include "Platform/Files/Trash.h"
#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using AllocatedFiles::allocate;
using AllocatedFiles::DataHome;

constexpr uint64_t MiB = 1 << 20;

// The device and inode of an entry, never through a link.
std::pair<uint64_t, uint64_t> identity(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// Moves `name` of `folder` to the Trash as the measured entry it is now.
std::optional<Trash::Failure> moveMeasured(const QString& folder, const QString& name)
{
    const auto [device, inode] = identity(folder + '/' + name);
    const int parent = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const auto closing = qScopeGuard([&] { ::close(parent); });
    return Trash::move(parent, QFile::encodeName(name), QFile::encodeName(folder + '/' + name), device, inode);
}

// A program of the system's, also where PATH leaves out the administrator's folders.
QString program(const QString& name)
{
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

// Runs a command to its end; its output and exit code.
std::pair<int, QByteArray> run(const QString& path, const QStringList& arguments)
{
    QProcess p;
    p.start(path, arguments);
    if (!p.waitForFinished(-1))
        return {-1, p.errorString().toLocal8Bit()};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput() + p.readAllStandardError()};
}

} // namespace

class TestTrash : public QObject {
    Q_OBJECT
private slots:
    // A home Trash that is a link (the data folder kept elsewhere, or the Trash alone) is used as the
    // folder it leads to when that is a folder of the user's; anything else is refused with the
    // reason, and nothing moves anywhere else.
    void linkedHomeTrash_data()
    {
        QTest::addColumn<QString>("trash");
        QTest::addColumn<QString>("refused");
        QTest::newRow("a link to a folder of yours") << "mine" << "";
        QTest::newRow("a link to nothing") << "gone" << "is a link to no folder";
        QTest::newRow("a link to a file") << "file" << "is a link to no folder";
        QTest::newRow("a link to a folder not yours") << "theirs" << "is a link to a folder that is not yours";
        QTest::newRow("a file in its place") << "plain file" << "is not a folder";
    }
    void linkedHomeTrash()
    {
        QFETCH(QString, trash);
        QFETCH(QString, refused);
        QTemporaryDir dir;
        const QString home = DiskScanner::resolved(dir.path());
        const DataHome data(home + "/data");
        QVERIFY(QDir().mkpath(home + "/data"));
        allocate(home + "/victim/blob", 10);
        allocate(home + "/a-file", 10);
        QVERIFY(QDir().mkpath(home + "/kept/Trash"));
        QString theirs = home + "/theirs";
        QVERIFY(QDir().mkpath(theirs));
        // Root owns what it makes: the other user's folder is handed to nobody, whose it then is.
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        else
            theirs = QStringLiteral("/usr");
        const QHash<QString, QString> targets{
            {"mine", home + "/kept/Trash"}, {"gone", home + "/kept/gone"}, {"file", home + "/a-file"}, {"theirs", theirs}};
        const QString link = home + "/data/Trash";
        if (trash == "plain file")
            allocate(link, 10);
        else
            QVERIFY(QFile::link(targets.value(trash), link));

        const std::optional<Trash::Failure> failure = moveMeasured(home, "victim");
        if (refused.isEmpty()) {
            QVERIFY2(!failure, failure ? qPrintable(failure->text) : "");
            QVERIFY(QFileInfo(link).isSymLink());
            QVERIFY(QFileInfo::exists(home + "/kept/Trash/files/victim/blob"));
            QVERIFY(QFileInfo::exists(home + "/kept/Trash/info/victim.trashinfo"));
            return;
        }
        QVERIFY(failure);
        QCOMPARE(failure->kind, Trash::Failure::noTrash);
        QCOMPARE(failure->text, "the Trash folder " + Folders::display(link) + ' ' + refused + ", so Mirev does not use it");
        QVERIFY(QFileInfo::exists(home + "/victim/blob"));
        // No Trash of the file system's own was made in its stead.
        QVERIFY(!QFileInfo::exists(home + "/.Trash-" + QString::number(::getuid())));
        QVERIFY(!QFileInfo::exists(theirs + "/files"));
    }

    // An entry swapped in while the move is made goes back; when it cannot (its name is taken
    // again), the result says where in the Trash it is, with its info file beside it.
    void failedPutBackSaysWhereItIs()
    {
#if defined(__x86_64__)
        QTemporaryDir dir;
        const QString home = DiskScanner::resolved(dir.path());
        const DataHome data(home + "/data");
        allocate(home + "/victim/blob", 10);
        allocate(home + "/other/swapped-in", 10);
        const auto [device, inode] = identity(home + "/victim");
        int result[2];
        QCOMPARE(::pipe2(result, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                ::_exit(77);
            ::raise(SIGSTOP);
            const int parent = ::open(QFile::encodeName(home).constData(), O_PATH | O_DIRECTORY);
            const auto failure = Trash::move(parent, "victim", QFile::encodeName(home + "/victim"), device, inode);
            const QByteArray said = failure ? QByteArray::number(int(failure->kind)) + ' ' + failure->text.toUtf8() : "moved";
            (void)::write(result[1], said.constData(), size_t(said.size()));
            ::_exit(0);
        }
        QVERIFY(child > 0);
        ::close(result[1]);
        const auto reap = qScopeGuard([&] {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            ::close(result[0]);
        });
        int status = 0;
        QVERIFY(::waitpid(child, &status, 0) == child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
            QSKIP("this machine does not let the test trace its own child");
        QVERIFY(WIFSTOPPED(status));
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        // At the entry of the move's rename another folder takes the measured one's place; at the
        // entry of the rename that puts it back, the name is taken again.
        int renames = 0;
        int signal = 0;
        while (true) {
            QVERIFY(::ptrace(PTRACE_SYSCALL, child, nullptr, signal) == 0);
            signal = 0;
            QVERIFY(::waitpid(child, &status, 0) == child);
            if (WIFEXITED(status))
                break;
            QVERIFY(WIFSTOPPED(status));
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                signal = WSTOPSIG(status);
                continue;
            }
            struct user_regs_struct regs;
            QVERIFY(::ptrace(PTRACE_GETREGS, child, nullptr, &regs) == 0);
            const bool entry = long(regs.rax) == -ENOSYS;
            if (!entry || long(regs.orig_rax) != SYS_renameat2)
                continue;
            if (++renames == 1) {
                QVERIFY(QDir().rename(home + "/victim", home + "/measured"));
                QVERIFY(QDir().rename(home + "/other", home + "/victim"));
            } else if (renames == 2) {
                QVERIFY(QDir().mkdir(home + "/victim"));
            }
        }
        QCOMPARE(renames, 2);
        QByteArray said(4096, '\0');
        said.resize(qsizetype(std::max<ssize_t>(0, ::read(result[0], said.data(), size_t(said.size())))));
        const QString inTrash = Folders::display(home + "/data/Trash/files/victim");
        QCOMPARE(said, QByteArray::number(int(Trash::Failure::notPutBack)) + ' ' + inTrash.toUtf8());
        QCOMPARE((DiskScanner::ReclaimError{DiskScanner::ReclaimError::NotPutBack, home + "/victim", inTrash}.description()),
            home + "/victim changed while it was being moved, and Mirev could not put back what took its place: it is in "
                   "the Trash as " + inTrash + ".");
        // The measured folder was never moved; what took its place is in the Trash, restorable.
        QVERIFY(QFileInfo::exists(home + "/measured/blob"));
        QVERIFY(QFileInfo::exists(home + "/data/Trash/files/victim/swapped-in"));
        QVERIFY(QFileInfo::exists(home + "/data/Trash/info/victim.trashinfo"));
#else
        QSKIP("the system-call stop is read from x86-64 registers");
#endif
    }

    // A failed sync is a failed write: when the Trash's info folder cannot be synced nothing moves
    // and no info file stays; when its files folder cannot be synced after the move, the folder goes
    // back where it was. On a FUSE file system whose syncs of that one folder fail with EIO.
    void aFailedSyncMovesNothing()
    {
        MIREV_REQUIRE_ROOT("mounting a FUSE file system takes root");
        MIREV_RUN_IN_MOUNT_NAMESPACE(TestTrash, failedSyncInOwnNamespace);
    }
    void failedSyncInOwnNamespace()
    {
        MIREV_ONLY_IN_MOUNT_NAMESPACE(aFailedSyncMovesNothing);
        QTemporaryDir dir;
        const QList<std::pair<QString, QString>> cases = {
            {"info", "the Trash could not record it on disk (Input/output error), so it was left where it is"},
            {"files", "the Trash could not record the move on disk (Input/output error), so it was put back where it was"},
        };
        for (const auto& [folder, said] : cases) {
            const QString top = dir.path() + "/mnt-" + folder;
            const FailingDisk disk(dir.path() + "/backing-" + folder, top, {"--folder", folder});
            QVERIFY(disk.mounted());
            const QString home = top + "/home";
            const DataHome data(home + "/.local/share");
            allocate(home + "/.cache/pip/http/blob", MiB);
            const std::optional<Trash::Failure> failure = moveMeasured(home + "/.cache", "pip");
            QVERIFY2(failure, qPrintable(folder));
            QCOMPARE(failure->kind, Trash::Failure::failed);
            QCOMPARE(failure->text, said);
            QVERIFY(QFileInfo::exists(home + "/.cache/pip/http/blob"));
            QVERIFY(QDir(home + "/.local/share/Trash/files").isEmpty());
            QVERIFY(QDir(home + "/.local/share/Trash/info").isEmpty());
        }
    }

    // On btrfs a cache folder that is a subvolume of its own (kept out of snapshots) shares the home's
    // mount but not its device: the kernel renames nothing across it. Made on a loop device in a
    // mount namespace of the test's own, so nothing outside sees it.
    void btrfsSubvolumeGoesToItsOwnTrash()
    {
        MIREV_REQUIRE_ROOT("mounting a btrfs image takes root");
        if (program("mkfs.btrfs").isEmpty() || program("btrfs").isEmpty())
            QSKIP("mkfs.btrfs is not installed (Debian's btrfs-progs; scripts/setup-debian installs it)");
        const auto [found, free] = run(program("losetup"), {"-f"});
        if (found != 0)
            QSKIP(qPrintable("this machine has no free loop device: " + QString::fromLocal8Bit(free).trimmed()));
        QProcess inner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MIREV_MOUNT_NAMESPACE", "1");
        inner.setProcessEnvironment(env);
        inner.start("unshare", {"--mount", "--propagation", "private", QCoreApplication::applicationFilePath(),
                                   "btrfsInOwnNamespace"});
        QVERIFY(inner.waitForFinished(-1));
        const QByteArray out = inner.readAllStandardOutput() + inner.readAllStandardError();
        QVERIFY2(inner.exitCode() == 0 && out.contains("PASS   : TestTrash::btrfsInOwnNamespace"), out.constData());
    }
    void btrfsInOwnNamespace()
    {
        if (!qEnvironmentVariableIsSet("MIREV_MOUNT_NAMESPACE"))
            QSKIP("the inner half of btrfsSubvolumeGoesToItsOwnTrash, run by it in a mount namespace");
        QVERIFY(QFile::symLinkTarget("/proc/self/ns/mnt") != QFile::symLinkTarget(QString("/proc/%1/ns/mnt").arg(::getppid())));
        QTemporaryDir dir;
        const QString image = dir.path() + "/btrfs.img";
        const QString top = DiskScanner::resolved(dir.path()) + "/mnt";
        QVERIFY(QDir().mkpath(top));
        {
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(qint64(320 * MiB)));
        }
        auto [made, said] = run(program("mkfs.btrfs"), {"-q", "-f", image});
        QVERIFY2(made == 0, said.constData());
        // A loop device of its own, freed when the file system is unmounted.
        std::tie(made, said) = run(program("mount"), {"-o", "loop", "-t", "btrfs", image, top});
        QVERIFY2(made == 0, said.constData());
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(top).constData(), MNT_DETACH); });

        const QString home = top + "/home";
        QVERIFY(QDir().mkpath(home));
        std::tie(made, said) = run(program("btrfs"), {"subvolume", "create", home + "/.cache"});
        QVERIFY2(made == 0, said.constData());
        std::tie(made, said) = run(program("btrfs"), {"subvolume", "create", home + "/.cache/uv"});
        QVERIFY2(made == 0, said.constData());
        const DataHome data(home + "/.local/share");
        DiskScanner::Places p;
        p.home = home;
        p.caches = {{home + "/.cache/pip", "pip cache"}, {home + "/.cache/uv", "uv cache"}};
        allocate(home + "/.cache/pip/http/blob", 60 * MiB);
        allocate(home + "/.cache/uv/wheels/blob", 60 * MiB);
        QVERIFY(identity(home + "/.cache").first != identity(home).first);

        const QList<Reclaimable> items = DiskScanner::scan({}, {}, p);
        QCOMPARE(items.size(), 2);
        const Reclaimable pip = items[0].id.endsWith("pip") ? items[0] : items[1];
        const Reclaimable uv = items[0].id.endsWith("pip") ? items[1] : items[0];
        QVERIFY2(pip.blocked.isEmpty(), qPrintable(pip.blocked));
        // A folder in the subvolume goes to the subvolume's own Trash, its path relative to its top.
        const auto error = DiskScanner::reclaim(pip, {}, p);
        QVERIFY2(!error, error ? qPrintable(error->description()) : "");
        const QString own = home + "/.cache/.Trash-0";
        QVERIFY(QFileInfo::exists(own + "/files/pip/http/blob"));
        QFile info(own + "/info/pip.trashinfo");
        QVERIFY(info.open(QIODevice::ReadOnly));
        QVERIFY(info.readAll().startsWith("[Trash Info]\nPath=pip\n"));
        QVERIFY(!QFileInfo::exists(home + "/.local/share/Trash/files/pip"));
        qInfo("btrfs subvolume: %s moved to %s", qPrintable(pip.id), qPrintable(own + "/files/pip"));

        // The subvolume that is a cache folder itself has no Trash on its own file system.
        QCOMPARE(uv.blocked, QString("is a file system of its own (a btrfs subvolume), so it is not moved"));
        const std::optional<Trash::Failure> failure = moveMeasured(home + "/.cache", "uv");
        QVERIFY(failure);
        QCOMPARE(failure->kind, Trash::Failure::noTrash);
        QCOMPARE(failure->text, QString("it is the top of a file system of its own, and no Trash on it can take it"));
        QVERIFY(QFileInfo::exists(home + "/.cache/uv/wheels/blob"));
    }
};

MIREV_TEST_MAIN(TestTrash)
#include "tst_trash.moc"
