// RowMenu: a row's context menu, popped up on its window and acting on the next turn of the loop.
#include "App/Design/RowMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPoint>
#include <QWidget>

namespace RowMenu {

QMenu* popup(QWidget* row, const QPoint& at, const QList<Item>& items)
{
    if (!row || items.isEmpty())
        return nullptr;
    auto* menu = new QMenu(row->window());
    menu->setObjectName(QStringLiteral("rowMenu"));
    for (const Item& item : items) {
        QAction* action = menu->addAction(item.title);
        action->setObjectName(item.name);
        // Queued to the application: the menu is deleted once it hides, and what the item starts
        // may ask in a dialog, whose loop must not run inside the menu's own handling.
        QObject::connect(action, &QAction::triggered, qApp, [run = item.run] {
            if (run)
                QMetaObject::invokeMethod(qApp, run, Qt::QueuedConnection);
        });
    }
    // A menu hides rather than closes once an item is chosen: it goes when it hides.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(at);
    return menu;
}

}
