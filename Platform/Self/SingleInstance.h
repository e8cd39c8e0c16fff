// One copy of Mirev per user: a lock file and a local socket in the runtime folder, and a name on the session bus.
#pragma once

#include "Platform/Files/Fd.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QFileSystemWatcher;
class QLocalServer;
class QTimer;

// One copy of Mirev per user: a lock file and a local socket in the user's runtime folder, both
// the user's alone. The copy that holds the lock (an flock(2) lock on "<name>.lock", which the
// kernel lets go when the holder ends, however it ends) is the one copy; it writes its pid into the
// file and listens on "<name>.socket". A later copy learns the holder's pid and asks it, with the
// one word "activate", to come forward. What the file says never decides who holds it: an empty,
// unreadable or stale file is taken over only when no process holds its lock, and an entry in the
// lock's place that is not a file of the user's (left by another user while the folder was open to
// others) is replaced, since the folder is the user's.
//
// The folder is opened once, never through a symbolic link, and judged on that descriptor; the lock
// and the socket are reached through it, so no one can point the path elsewhere between the check
// and their use. The one copy notices when its folder, lock or socket is removed (logind removes the
// runtime folder at logout while processes may linger) and takes them again; meanwhile a later copy
// still finds it by its name on the session bus (claimName()).
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mirev.Mirev")
public:
    // The runtime folder is chosen from runtimeCandidates() when claimed, and again whenever it goes.
    explicit SingleInstance(QObject* parent = nullptr);
    // `folder` holds "<name>.lock" and "<name>.socket".
    explicit SingleInstance(const QString& folder, const QString& name = QStringLiteral("mirev"),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Where the lock may be: $XDG_RUNTIME_DIR; /run/user/UID, which the login manager makes for
    // each user, so a start whose environment lacks the variable (a shell outside the desktop
    // session) still finds the desktop's copy; Qt's per-user runtime folder (TMPDIR/runtime-USER).
    struct Candidates {
        QString environment;   // empty when the variable is unset
        QString login;
        QString qt;
    };
    static Candidates runtimeCandidates();
    // The first candidate that is (or can be made) a folder of the user's own that no one else may
    // write in, and is no symbolic link. One that is not is neither used nor changed (not even its
    // mode): why is said through `say`, with the folder taken instead. Empty when none is.
    static QString runtimeFolder(const Candidates& candidates, const std::function<void(const QString&)>& say);
    // The same over the real candidates, said on standard error.
    static QString runtimeFolder();
    // Whether path is a folder owned by the current user that no one else may write in (so no one
    // else can make, replace or lock its files), and not a symbolic link (whoever owns a link may
    // point it elsewhere); a missing one is made (0700) first. Why not in `why`, as the end of a
    // sentence about the folder.
    static bool isPrivateFolder(const QString& path, QString* why = nullptr);

    enum class Claim {
        first,       // this copy holds the lock (or the bus name)
        second,      // another live process holds it: otherPid()
        unavailable, // no lock could be made here: error() says why
    };

    // Takes the lock, or learns that another process holds it. Needs no application object, so a
    // second copy can learn it is second before it starts anything.
    Claim claim();
    // The lock holder's pid, once claim() or claimName() gave second (0 when nothing names it).
    qint64 otherPid() const { return otherPid_; }
    // Why claim() gave unavailable.
    QString error() const { return error_; }

    // The name the one copy owns on the session bus.
    static QString busName() { return QStringLiteral("org.mirev.Mirev"); }
    // After claim() gave first: takes busName() on `bus`. Second when another process owns it (a
    // copy whose runtime folder was removed under it): otherPid() names it. First when the name is
    // this copy's now, or when there is no bus to ask (the lock alone decides then).
    Claim claimName(const QDBusConnection& bus);
    // Asks the owner of busName() on `bus` to come forward; false when it could not be told.
    bool activateOtherOnBus(const QDBusConnection& bus, int timeoutMs = 5000) const;

    // Listens for other copies and watches the folder, the lock and the socket, taking them again
    // when they go; the lock holder calls it once its application exists.
    bool listen();
    // Asks the copy that holds the lock to come forward, waiting up to timeoutMs for it to listen
    // (it may have just started); false when it could not be told.
    bool activateOther(int timeoutMs = 5000) const;

    // The folder as the user knows it (the lock and socket are reached through its descriptor).
    QString folder() const { return folder_; }
    QString lockPath() const;
    QString socketPath() const;

public slots:
    // Called over the session bus by a later copy (see claimName()).
    Q_SCRIPTABLE void Activate();

signals:
    // Another copy asked this one to come forward.
    void activateRequested();
    // The lock and socket were taken again after they had gone.
    void retaken();

private:
    struct Locked {
        Claim claim = Claim::unavailable;
        int fd = -1;
    };
    // The folder: `folder_` when it was given, else the first usable candidate (folder_ set to it).
    Fd openFolder();
    // Takes the lock in the open folder `dir`; with `learnHolder`, learns who holds it when taken.
    Locked lockIn(int dir, bool learnHolder);
    // The pid of the process holding the lock open as fd: the kernel's lock table, else the
    // file's first line once the holder has written it.
    qint64 holder(int fd) const;
    // A name in the open folder, reached through its descriptor.
    QString reached(const QString& file) const;
    bool startServer();
    // Whether the folder is still there under its name with the lock in it, and the socket too.
    bool lockHeld() const;
    bool holds() const;
    // Takes the lock and socket again, now or, when another process holds the lock, a moment later.
    void retake();
    void watch();

    QString folder_;
    QString name_;
    bool chosen_ = false;   // folder_ comes from the candidates
    Fd dir_;
    int fd_ = -1;
    QLocalServer* server_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* retry_ = nullptr;
    qint64 otherPid_ = 0;
    QString error_;
    std::optional<QDBusConnection> bus_;
};
