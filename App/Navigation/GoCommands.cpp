// The Go actions: one per page and "Read the Computer Now", shared by the window and the tray menu.
#include "App/Navigation/GoCommands.h"

#include "Platform/Base/PlatformWords.h"

#include <QAction>
#include <QKeySequence>

// Builds one action per page, a separator and a read action, all owned by this object, and wires
// their triggers to the navigation state or to a callback. A page action sets the destination
// first and calls openWindow second, so a window made by that call can already read the new page.
// The lookups and the menu list hand out these same action pointers, not copies.
GoCommands::GoCommands(Nav* nav, std::function<void()> openWindow, std::function<void()> readNow, QObject* parent)
    : QObject(parent)
    , nav_(nav)
{
    for (Destination d : Destinations::allCases()) {
        auto* action = new QAction(Destinations::title(d), this);
        action->setObjectName(QStringLiteral("go.") + Destinations::rawValue(d));
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + Destinations::key(d)));
        connect(action, &QAction::triggered, this, [this, d, openWindow] {
            if (nav_)
                nav_->setDestination(d);
            if (openWindow)
                openWindow();
        });
        pages_ << action;
    }
    separator_ = new QAction(this);
    separator_->setSeparator(true);
    readNow_ = new QAction(QStringLiteral("Read the ") + PlatformWords::Computer() + QStringLiteral(" Now"), this);
    readNow_->setObjectName(QStringLiteral("go.readNow"));
    readNow_->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    connect(readNow_, &QAction::triggered, this, [readNow] {
        if (readNow)
            readNow();
    });
}

QAction* GoCommands::page(Destination d) const
{
    // The enum value serves as the list index, which works because the constructor appended the
    // pages in enum order. An index outside the list gives null.
    return pages_.value(static_cast<int>(d));
}

QAction* GoCommands::pageTitled(const QString& title) const
{
    for (QAction* action : pages_) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

QList<QAction*> GoCommands::actions() const
{
    QList<QAction*> all = pages_;
    all << separator_ << readNow_;
    return all;
}
