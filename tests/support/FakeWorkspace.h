// FakeWorkspace: a scripted desktop of applications for the icon tests.
#pragma once

#include "Platform/Desktop/Workspace.h"

#include <QHash>

class FakeWorkspace : public Workspace {
public:
    QList<RunningApplication> running;
    QHash<int32_t, QString> processEntries;   // pid → entry path
    QHash<QString, QString> installedEntries; // name → entry path
    QHash<QString, QString> icons;            // entry path → Icon
    QHash<QString, QString> iconFiles;        // Icon → file

    QList<RunningApplication> runningApplications() const override { return running; }
    std::optional<QString> entryOfProcess(int32_t pid) const override;
    std::optional<QString> fullPath(const QString& name) const override;
    std::optional<QString> iconName(const QString& entryPath) const override;
    std::optional<QString> iconFile(const QString& iconName) const override;
};
