// The main window's sidebar: the pages with their badges, the settings link and the version.
#pragma once

#include "App/Navigation/Nav.h"
#include "App/Shell/SidebarRow.h"
#include "Core/Monitor/Snapshot.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

// The pages with their live badges, and below them the way to the settings and the version.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 216;

    // `openSettings` opens the settings window; the link is disabled without it.
    Sidebar(Nav* nav, std::function<void()> openSettings = {}, QWidget* parent = nullptr);

    // The badges follow each snapshot.
    void setSnapshot(const Snapshot& snapshot);

    // A page's badge for a snapshot: the number of findings, the live sessions, "learning".
    static std::optional<QString> badge(Destination d, const Snapshot& snapshot);

    // What the Settings link opens from now on; the link is disabled without it.
    void setOpenSettings(std::function<void()> openSettings);

    SidebarRow* row(Destination d) const;
    QAbstractButton* settingsLink() const { return settings_; }

private:
    void select(Destination d);

    QPointer<Nav> nav_;
    QList<SidebarRow*> rows_;
    QAbstractButton* settings_ = nullptr;
    std::function<void()> openSettings_;
};
