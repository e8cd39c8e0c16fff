// One copy of Mirev per user: a lock file and a local socket in the runtime folder.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

// One copy of Mirev per user: a lock file and a local socket in the user's runtime folder, both
// the user's alone. The copy that holds the lock (an flock(2) lock on "<name>.lock", which the
// kernel lets go when the holder ends, however it ends) is the one copy; it writes its pid into the
// file and listens on "<name>.socket". A later copy learns the holder's pid and asks it, with the
// one word "activate", to come forward. What the file says never decides who holds it: an empty,
// unreadable or stale file is taken over only when no process holds its lock.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` holds "<name>.lock" and "<name>.socket".
    explicit SingleInstance(const QString& folder = runtimeFolder(), const QString& name = QStringLiteral("mirev"),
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
    // write in. One that is not is neither used nor changed (not even its mode): why is said
    // through `say`, with the folder taken instead. Empty when none is.
    static QString runtimeFolder(const Candidates& candidates, const std::function<void(const QString&)>& say);
    // The same over the real candidates, said on standard error.
    static QString runtimeFolder();
    // Whether path is a folder owned by the current user that no one else may write in (so no one
    // else can make, replace or lock its files); a missing one is made (0700) first. Why not in
    // `why`, as the end of a sentence about the folder.
    static bool isPrivateFolder(const QString& path, QString* why = nullptr);

    enum class Claim {
        first,       // this copy holds the lock
        second,      // another live process holds it: otherPid()
        unavailable, // no lock could be made here: error() says why
    };

    // Takes the lock, or learns that another process holds it. Needs no application object, so a
    // second copy can learn it is second before it starts anything.
    Claim claim();
    // The lock holder's pid, once claim() gave second (0 when neither the kernel's lock table nor
    // the file names it).
    qint64 otherPid() const { return otherPid_; }
    // Why claim() gave unavailable.
    QString error() const { return error_; }

    // Listens for other copies; the lock holder calls it once its application exists.
    bool listen();
    // Asks the copy that holds the lock to come forward, waiting up to timeoutMs for it to listen
    // (it may have just started); false when it could not be told.
    bool activateOther(int timeoutMs = 5000) const;

    QString lockPath() const;
    QString socketPath() const;

signals:
    // Another copy asked this one to come forward.
    void activateRequested();

private:
    // The pid of the process holding the lock open as fd: the kernel's lock table, else the
    // file's first line once the holder has written it.
    qint64 holder(int fd) const;

    QString folder_;
    QString name_;
    int fd_ = -1;
    QLocalServer* server_ = nullptr;
    qint64 otherPid_ = 0;
    QString error_;
};
