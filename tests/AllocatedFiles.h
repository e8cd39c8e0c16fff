// AllocatedFiles: fixture files whose blocks are really allocated, and the Trash's data folder, for
// the disk scan's tests.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace AllocatedFiles {

// A file of exactly `bytes` bytes whose blocks are allocated (not sparse), its folders made.
inline void allocate(const QString& path, uint64_t bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    if (bytes > 0)
        QCOMPARE(::posix_fallocate(fd, 0, off_t(bytes)), 0);
    ::close(fd);
}

// Points XDG_DATA_HOME (where the home Trash lives) at a folder while it lives.
struct DataHome {
    QByteArray was = qgetenv("XDG_DATA_HOME");
    explicit DataHome(const QString& path) { qputenv("XDG_DATA_HOME", QFile::encodeName(path)); }
    ~DataHome() { qputenv("XDG_DATA_HOME", was); }
};

} // namespace AllocatedFiles
