// Notices processes moving between cgroups, through inotify on every folder of the cgroup v2 tree.
#include "Platform/Process/CgroupWatch.h"

#include "Platform/Files/MountTable.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// IN_ONLYDIR is no event: it makes adding a watch on anything but a folder fail with ENOTDIR,
// which watchTree() takes as nothing to watch.
constexpr uint32_t watchedEvents = IN_MODIFY | IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

QByteArray cgroup2In(const QList<MountTable::Mount>& mounts)
{
    for (const MountTable::Mount& mount : mounts)
        if (mount.type == "cgroup2")
            return mount.point;
    return {};
}

} // namespace

QByteArray CgroupWatch::cgroup2Mount(const QByteArray& mountinfo)
{
    return cgroup2In(MountTable::parse(mountinfo));
}

CgroupWatch::CgroupWatch(const QByteArray& mountinfo)
{
    // When the mount table cannot be read or lists no cgroup2, root_ stays empty, arm() never
    // succeeds and moved() answers true on every call.
    root_ = mountinfo.isEmpty() ? cgroup2In(MountTable::read().value_or(QList<MountTable::Mount>()))
                                : cgroup2Mount(mountinfo);
}

CgroupWatch::CgroupWatch(Root, const QByteArray& root)
    : root_(root)
{
}

CgroupWatch CgroupWatch::under(const QByteArray& root)
{
    return CgroupWatch(Root{}, root);
}

// The source is left with fd_ at -1, so its destructor does not close the descriptor that now
// belongs here.
CgroupWatch::CgroupWatch(CgroupWatch&& other) noexcept
    : root_(std::move(other.root_))
    , fd_(std::exchange(other.fd_, -1))
    , armed_(std::exchange(other.armed_, false))
    , folders_(std::move(other.folders_))
{
}

CgroupWatch::~CgroupWatch()
{
    close();
}

void CgroupWatch::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    armed_ = false;
    // Closing the inotify descriptor ends its watches, and a new one numbers its own afresh, so
    // old entries would name wrong folders.
    folders_.clear();
}

// Watches a folder and, by recursion, those below it. False means a folder that exists could not
// be watched or listed; the watches added so far stay, and the callers close everything.
bool CgroupWatch::watchTree(const QByteArray& folder)
{
    const int wd = ::inotify_add_watch(fd_, folder.constData(), watchedEvents);
    if (wd < 0)
        return errno == ENOENT || errno == ENOTDIR;   // removed meanwhile: nothing to watch
    // The watch comes before the listing, so a subfolder created in between is still reported as
    // an event. If it is listed as well, adding it again returns the same descriptor and this
    // entry is merely rewritten.
    folders_.insert(wd, folder);
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return errno == ENOENT;
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type != DT_DIR || std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (!watchTree(folder + '/' + entry->d_name)) {
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

void CgroupWatch::arm()
{
    close();
    if (root_.isEmpty())
        return;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return;
    // A root that has vanished counts as success in watchTree() but leaves folders_ empty, hence
    // the second test.
    armed_ = watchTree(root_) && !folders_.isEmpty();
    if (!armed_)
        close();
}

bool CgroupWatch::moved()
{
    // With no watch in place nothing can be ruled out, so the answer is true, and each further
    // call tries to arm again until it works.
    if (!armed_) {
        arm();
        return true;
    }
    bool any = false;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // The queue is drained: this is the only way out that can answer false.
        if (n < 0 && errno == EAGAIN)
            return any;
        if (n <= 0) {
            close();
            return true;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Advanced before any of the branches below can continue. The length includes the NUL
            // padding after the name, which is why the name is read only up to its first NUL.
            at += ssize_t(sizeof(inotify_event)) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: watch the tree afresh and count it as a move.
                arm();
                return true;
            }
            // The kernel ended this watch, as it does when the folder is removed. That is no move,
            // since a cgroup can only be removed once no process is left in it.
            if (event->mask & IN_IGNORED) {
                folders_.remove(event->wd);
                continue;
            }
            const QByteArray name = event->len ? QByteArray(event->name) : QByteArray();
            if (event->mask & IN_MODIFY) {
                if (name == "cgroup.procs" || name == "cgroup.threads")
                    any = true;
                continue;
            }
            if (!(event->mask & IN_ISDIR))
                continue;
            // A renamed cgroup changes the path of all it holds, and of the folders watched under it.
            if (event->mask & (IN_MOVED_FROM | IN_MOVED_TO)) {
                // Re-arming replaces the descriptor, so the events left in the buffer refer to
                // watches that are gone and must not be read on.
                arm();
                return true;
            }
            // A new cgroup: processes may have moved in before its watch was added.
            any = true;
            {
                const auto folder = folders_.constFind(event->wd);
                // The whole subtree is walked, because folders may have been made inside the new
                // one before its watch existed. On failure the next call arms from the root again.
                if (folder != folders_.constEnd() && !watchTree(*folder + '/' + name)) {
                    close();
                    return true;
                }
            }
        }
    }
}
