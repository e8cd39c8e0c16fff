// The Go actions: one per page and "Read the Computer Now", shared by the window and the tray menu.
#pragma once

#include "App/Navigation/Nav.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;

// The Go actions: one per page (Ctrl+1 … Ctrl+6) and "Read the Computer Now" (Ctrl+R). The same
// actions serve the main window's shortcuts and the tray icon's menu.
class GoCommands : public QObject {
    Q_OBJECT
public:
    // `openWindow` brings the main window to the front, making it again when it was closed;
    // `readNow` takes a sample at once.
    GoCommands(Nav* nav, std::function<void()> openWindow, std::function<void()> readNow, QObject* parent = nullptr);

    QAction* page(Destination d) const;
    // The page action titled as a page is, as the main window is found again after closing.
    QAction* pageTitled(const QString& title) const;
    QAction* readNow() const { return readNow_; }
    // The page actions, a separator and "Read the Computer Now", in menu order.
    QList<QAction*> actions() const;

private:
    QPointer<Nav> nav_;
    QList<QAction*> pages_;
    QAction* separator_;
    QAction* readNow_;
};
