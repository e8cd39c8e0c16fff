// One copy of Mirev per user: a lock file and a local socket in the runtime folder.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One copy of Mirev per user: a lock file and a local socket in the user's runtime folder
// ($XDG_RUNTIME_DIR), both the user's alone. The first copy holds the lock and listens; a later
// copy learns the first one's pid and asks it, with the one word "activate", to come forward.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` holds "<name>.lock" and "<name>.socket".
    explicit SingleInstance(const QString& folder = runtimeFolder(), const QString& name = QStringLiteral("mirev"),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR, else Qt's per-user runtime folder.
    static QString runtimeFolder();

    enum class Claim {
        first,   // this copy holds the lock and listens
        second,  // another live copy holds it: otherPid()
        unknown, // the lock could not be read or made; the caller goes on as if alone
    };

    Claim claim();
    qint64 otherPid() const { return otherPid_; }
    // Asks the copy that holds the lock to come forward; false when it could not be told.
    bool activateOther(int timeoutMs = 2000) const;

    QString lockPath() const;
    QString socketPath() const;

signals:
    // Another copy asked this one to come forward.
    void activateRequested();

private:
    void listen();

    QString folder_;
    QString name_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    qint64 otherPid_ = 0;
};
