// Notices processes moving between cgroups, through inotify on every folder of the cgroup v2 tree.
#pragma once

#include <QByteArray>
#include <QHash>

// A process changes cgroup only by a write of its pid to a cgroup's "cgroup.procs" (or of a thread
// to "cgroup.threads"), which the kernel reports to a watch on that cgroup's folder. Renaming a
// cgroup changes the path of everything in it. moved() says whether such a thing may have happened
// since the last call: a write to either file, a cgroup created or renamed, a lost event, or a tree
// that could not be watched (no cgroup v2 mount, inotify unavailable or out of watches).
// Not thread-safe: one caller at a time.
class CgroupWatch {
public:
    // Watches the first cgroup2 mount listed in mountinfo; empty: /proc/self/mountinfo.
    explicit CgroupWatch(const QByteArray& mountinfo = {});
    // Watches the tree under root.
    static CgroupWatch under(const QByteArray& root);
    CgroupWatch(CgroupWatch&& other) noexcept;
    CgroupWatch& operator=(CgroupWatch&&) = delete;
    CgroupWatch(const CgroupWatch&) = delete;
    ~CgroupWatch();

    // True the first time, and whenever a move may have happened since the previous call.
    bool moved();

    // The mount point of the first cgroup2 file system in a mountinfo file; empty when none.
    static QByteArray cgroup2Mount(const QByteArray& mountinfo);

private:
    struct Root {};
    CgroupWatch(Root, const QByteArray& root);
    void arm();
    bool watchTree(const QByteArray& folder);
    void close();

    QByteArray root_;
    int fd_ = -1;
    bool armed_ = false;
    QHash<int, QByteArray> folders_;   // watch descriptor → folder
};
