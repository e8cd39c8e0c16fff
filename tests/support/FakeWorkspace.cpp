// FakeWorkspace: answers from its tables.
#include "support/FakeWorkspace.h"

namespace {

// A key missing from the table gives nullopt, while a key scripted with an empty string gives that
// string, so tests can tell the two apart. The key's type comes from the map alone, not from the
// argument.
template <typename Map>
std::optional<QString> found(const Map& map, const typename Map::key_type& key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace

std::optional<QString> FakeWorkspace::entryOfProcess(int32_t pid) const
{
    return found(processEntries, pid);
}

std::optional<QString> FakeWorkspace::fullPath(const QString& name) const
{
    return found(installedEntries, name);
}

std::optional<QString> FakeWorkspace::iconName(const QString& entryPath) const
{
    return found(icons, entryPath);
}

std::optional<QString> FakeWorkspace::iconFile(const QString& iconName) const
{
    return found(iconFiles, iconName);
}
