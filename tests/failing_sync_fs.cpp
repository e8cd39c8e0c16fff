// A FUSE file system over a folder that answers every sync of a file or a folder with EIO, as a
// disk that fails under a write: what the tests of a failed sync mount. Everything else passes
// through to the folder.
//   failing_sync_fs FOLDER MOUNTPOINT [--files] [--folders] [--folder NAME] [--answer EINVAL|ENOTSUP]
// With --files a file's fsync fails, with --folders a folder's, with --folder NAME only that of a
// folder named NAME; without any, every one. --answer gives the error of those syncs in place of
// EIO: a file system that cannot sync a folder at all answers EINVAL or ENOTSUP. Runs in the
// foreground until the mount goes (umount) or it is ended.
#define FUSE_USE_VERSION 35
#include <fuse3/fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

int backing = -1;
bool failFiles = false;
bool failFolders = false;
std::string failFolder;   // the name of the one kind of folder whose sync fails; empty: none
int failure = EIO;        // what a failing sync answers

// A path of the mount as one relative to the backing folder.
std::string rel(const char* path)
{
    return path[0] == '/' && path[1] == 0 ? std::string(".") : std::string(path + 1);
}

int result(int value) { return value < 0 ? -errno : value; }

void* fs_init(fuse_conn_info*, fuse_config* config)
{
    // The backing folder's inode numbers, so a file keeps its identity as the tests check it.
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

int fs_getattr(const char* path, struct stat* st, fuse_file_info* fi)
{
    if (fi)
        return result(::fstat(int(fi->fh), st));
    return result(::fstatat(backing, rel(path).c_str(), st, AT_SYMLINK_NOFOLLOW));
}

int fs_readlink(const char* path, char* buffer, size_t size)
{
    const ssize_t n = ::readlinkat(backing, rel(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = 0;
    return 0;
}

int fs_mkdir(const char* path, mode_t mode) { return result(::mkdirat(backing, rel(path).c_str(), mode)); }
int fs_unlink(const char* path) { return result(::unlinkat(backing, rel(path).c_str(), 0)); }
int fs_rmdir(const char* path) { return result(::unlinkat(backing, rel(path).c_str(), AT_REMOVEDIR)); }
int fs_symlink(const char* target, const char* path) { return result(::symlinkat(target, backing, rel(path).c_str())); }

int fs_rename(const char* from, const char* to, unsigned int flags)
{
    return result(::renameat2(backing, rel(from).c_str(), backing, rel(to).c_str(), flags));
}

int fs_link(const char* from, const char* to)
{
    return result(::linkat(backing, rel(from).c_str(), backing, rel(to).c_str(), 0));
}

int fs_chmod(const char* path, mode_t mode, fuse_file_info* fi)
{
    if (fi)
        return result(::fchmod(int(fi->fh), mode));
    return result(::fchmodat(backing, rel(path).c_str(), mode, 0));
}

int fs_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi)
{
    if (fi)
        return result(::fchown(int(fi->fh), uid, gid));
    return result(::fchownat(backing, rel(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int fs_truncate(const char* path, off_t size, fuse_file_info* fi)
{
    if (fi)
        return result(::ftruncate(int(fi->fh), size));
    const int fd = ::openat(backing, rel(path).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int r = result(::ftruncate(fd, size));
    ::close(fd);
    return r;
}

int fs_utimens(const char* path, const struct timespec times[2], fuse_file_info* fi)
{
    if (fi)
        return result(::futimens(int(fi->fh), times));
    return result(::utimensat(backing, rel(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int fs_create(const char* path, mode_t mode, fuse_file_info* fi)
{
    const int fd = ::openat(backing, rel(path).c_str(), (fi->flags | O_CLOEXEC) & ~O_NOFOLLOW, mode);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int fs_open(const char* path, fuse_file_info* fi)
{
    const int fd = ::openat(backing, rel(path).c_str(), (fi->flags | O_CLOEXEC) & ~(O_NOFOLLOW | O_CREAT));
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int fs_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    return result(int(::pread(int(fi->fh), buffer, size, offset)));
}

int fs_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    return result(int(::pwrite(int(fi->fh), buffer, size, offset)));
}

int fs_release(const char*, fuse_file_info* fi) { return result(::close(int(fi->fh))); }

int fs_fsync(const char*, int, fuse_file_info* fi)
{
    if (failFiles)
        return -failure;
    return result(::fsync(int(fi->fh)));
}

int fs_opendir(const char* path, fuse_file_info* fi)
{
    const int fd = ::openat(backing, rel(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return -errno;
    }
    fi->fh = uint64_t(reinterpret_cast<uintptr_t>(dir));
    return 0;
}

int fs_readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags)
{
    DIR* dir = reinterpret_cast<DIR*>(uintptr_t(fi->fh));
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = mode_t(entry->d_type) << 12;
        if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags(0)))
            break;
    }
    return 0;
}

int fs_releasedir(const char*, fuse_file_info* fi)
{
    return result(::closedir(reinterpret_cast<DIR*>(uintptr_t(fi->fh))));
}

int fs_fsyncdir(const char* path, int, fuse_file_info* fi)
{
    const char* name = std::strrchr(path, '/');
    if (failFolders || (!failFolder.empty() && name && failFolder == name + 1))
        return -failure;
    return result(::fsync(::dirfd(reinterpret_cast<DIR*>(uintptr_t(fi->fh)))));
}

int fs_statfs(const char*, struct statvfs* st) { return result(::fstatvfs(backing, st)); }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER MOUNTPOINT [--files] [--folders] [--folder NAME] [--answer EINVAL|ENOTSUP]\n",
                     argv[0]);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        failFiles = failFiles || std::strcmp(argv[i], "--files") == 0;
        failFolders = failFolders || std::strcmp(argv[i], "--folders") == 0;
        if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc)
            failFolder = argv[++i];
        else if (std::strcmp(argv[i], "--answer") == 0 && i + 1 < argc) {
            const std::string name = argv[++i];
            failure = name == "EINVAL" ? EINVAL : name == "ENOTSUP" ? ENOTSUP : EIO;
        }
    }
    if (!failFiles && !failFolders && failFolder.empty())
        failFiles = failFolders = true;
    backing = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backing < 0) {
        std::perror(argv[1]);
        return 1;
    }
    fuse_operations ops {};
    ops.init = fs_init;
    ops.getattr = fs_getattr;
    ops.readlink = fs_readlink;
    ops.mkdir = fs_mkdir;
    ops.unlink = fs_unlink;
    ops.rmdir = fs_rmdir;
    ops.symlink = fs_symlink;
    ops.rename = fs_rename;
    ops.link = fs_link;
    ops.chmod = fs_chmod;
    ops.chown = fs_chown;
    ops.truncate = fs_truncate;
    ops.utimens = fs_utimens;
    ops.create = fs_create;
    ops.open = fs_open;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.release = fs_release;
    ops.fsync = fs_fsync;
    ops.opendir = fs_opendir;
    ops.readdir = fs_readdir;
    ops.releasedir = fs_releasedir;
    ops.fsyncdir = fs_fsyncdir;
    ops.statfs = fs_statfs;
    // One thread, in the foreground; the kernel checks permissions as for any file system.
    char* args[] = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s"),
                    const_cast<char*>("-o"), const_cast<char*>("default_permissions,fsname=failing_sync_fs")};
    return fuse_main(int(sizeof args / sizeof *args), args, &ops, nullptr);
}
