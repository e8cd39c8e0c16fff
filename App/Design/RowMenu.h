// RowMenu: the context menu of a row or card that the next sample may rebuild.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QPoint;
class QWidget;

// A row's context menu never runs a loop of its own: it pops up and returns, it belongs to the
// row's window rather than the row, and its items act through what they hold (a finding's id, a
// command, a guarded pointer), never through the row. So a sample that deletes the row while the
// menu is up leaves the menu working, and the item's action runs on the next turn of the event
// loop, after the menu has gone (an action may ask a question in a dialog of its own).
namespace RowMenu {

struct Item {
    QString title;
    QString name;                 // the action's object name; may be empty
    std::function<void()> run;    // holds ids and guarded pointers, never the row
};

// Pops up a menu of `items` at the global point `at`, owned by `row`'s window and deleted once
// it has closed. Returns it; none when there is nothing to show.
QMenu* popup(QWidget* row, const QPoint& at, const QList<Item>& items);

}
