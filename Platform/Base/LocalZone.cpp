#include "Platform/Base/LocalZone.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <ctime>
#include <memory>
#include <sys/stat.h>

namespace LocalZone {

namespace {

// What tells one zone file from another: the link's target and the file's identity and date.
struct Identity {
    QString target;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;

    bool operator==(const Identity& o) const
    {
        return target == o.target && device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec
            && modified.tv_nsec == o.modified.tv_nsec && size == o.size;
    }
};

Identity identity(const QString& file)
{
    Identity id;
    id.target = QFileInfo(file).symLinkTarget();
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) == 0) {
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.modified = st.st_mtim;
        id.size = st.st_size;
    }
    return id;
}

} // namespace

void pin(const QString& zoneFile)
{
    if (qEnvironmentVariableIsSet("TZ") || !QCoreApplication::instance())
        return;
    // Both spellings name the same file; the library reads the file again only when TZ changes
    // (a leading colon does not count), so a change of the zone switches between them.
    const QByteArray path = QFile::encodeName(QFileInfo(zoneFile).absoluteFilePath());
    const QByteArray spellings[] = {':' + path, ":/." + path};
    qputenv("TZ", spellings[0]);
    ::tzset();

    // The folder tells of a file put in the zone file's place, the file of a change in place.
    auto* watcher = new QFileSystemWatcher(QCoreApplication::instance());
    watcher->addPaths({QFileInfo(zoneFile).absolutePath(), zoneFile});
    struct State {
        Identity known;
        int spelling = 0;
    };
    auto state = std::make_shared<State>(State{identity(zoneFile), 0});
    auto changed = [watcher, zoneFile, spellings, state] {
        if (!watcher->files().contains(zoneFile))
            watcher->addPath(zoneFile);
        const Identity now = identity(zoneFile);
        if (now == state->known)
            return;
        state->known = now;
        state->spelling = 1 - state->spelling;
        qputenv("TZ", spellings[state->spelling]);
        ::tzset();
    };
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, changed);
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, changed);
}

}
