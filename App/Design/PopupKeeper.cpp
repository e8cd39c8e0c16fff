// PopupKeeper: keeps a popup open through the focus loss a tray host causes.
#include "App/Design/PopupKeeper.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

PopupKeeper::PopupKeeper(QWidget* popup)
    : QObject(popup)
    , popup_(popup)
{
    popup->installEventFilter(this);
    // Quitting closes every window and stops when one refuses: the popup gives way then.
    qApp->installEventFilter(this);
}

bool PopupKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp) {
        if (event->type() == QEvent::Quit)
            letGo_ = true;
        return false;
    }
    if (watched != popup_)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        // A press outside closes it, as a popup's should.
        if (!popup_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
            letGo_ = true;
        return false;
    }
    // An XEmbed tray host takes the focus back as a popup grabs it, and Qt closes every popup when
    // the application stops being active: that is not the user's doing, so the popup stays.
    if (event->type() == QEvent::Close && !letGo_ && QGuiApplication::applicationState() != Qt::ApplicationActive) {
        event->ignore();
        // The focus went with the pointer and keyboard grabs: take them again.
        QTimer::singleShot(0, popup_, [popup = popup_] {
            if (popup->isVisible() && popup->windowHandle()) {
                popup->windowHandle()->setKeyboardGrabEnabled(true);
                popup->windowHandle()->setMouseGrabEnabled(true);
            }
        });
        return true;
    }
    return false;
}
