// Workspace: the desktop's applications as the icon lookup sees them: which run, where an installed
// one's desktop entry is, and the icon an entry names.
#pragma once

#include "Platform/Desktop/DesktopEntries.h"
#include "Platform/Process/ProcessTable.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

// An application with a running process.
struct RunningApplication {
    QString name;        // the entry's Name
    QString entryPath;   // its desktop entry file; empty when not known

    bool operator==(const RunningApplication&) const = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // The applications that run now, each once, in the order of their first process.
    virtual QList<RunningApplication> runningApplications() const = 0;
    // The desktop entry of the application whose program process pid runs.
    virtual std::optional<QString> entryOfProcess(int32_t pid) const = 0;
    // The desktop entry of an installed application whose Name, or file id without ".desktop", is name.
    virtual std::optional<QString> fullPath(const QString& name) const = 0;
    // The Icon value of the entry at path.
    virtual std::optional<QString> iconName(const QString& entryPath) const = 0;
    // The file of an icon name: the name itself when it is an absolute path to a file, else the
    // hicolor theme's (scalable first, then the largest) or the pixmaps folder's file of that name.
    virtual std::optional<QString> iconFile(const QString& iconName) const = 0;
};

// The desktop entries of the XDG data folders, matched to the executables of /proc. What it reads is
// kept a short while, so that resolving many groups at once reads /proc and the folders once.
class LinuxWorkspace : public Workspace {
public:
    explicit LinuxWorkspace(QStringList entryFolders = DesktopEntries::folders(), ProcessTable table = ProcessTable());

    QList<RunningApplication> runningApplications() const override;
    std::optional<QString> entryOfProcess(int32_t pid) const override;
    std::optional<QString> fullPath(const QString& name) const override;
    std::optional<QString> iconName(const QString& entryPath) const override;
    std::optional<QString> iconFile(const QString& iconName) const override;

private:
    struct Installed {
        QList<DesktopEntry> entries;
        QHash<QString, DesktopEntry> byExecutable;
    };
    // The entries read last; read again after a minute, by a worker when the window's thread asks
    // (it gets those read last meanwhile), else on the asking thread.
    std::shared_ptr<const Installed> installed() const;
    struct Kept {
        QMutex lock;
        std::shared_ptr<const Installed> installed;
        QElapsedTimer age;
        bool reloading = false;
    };

    QStringList folders_;
    ProcessTable table_;
    std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
    mutable std::optional<QList<RunningApplication>> running_;
    mutable QElapsedTimer runningAge_;
};
