// CloseKeys: Escape and Ctrl+W close a window, as the desktop's windows close.
#include "App/Design/CloseKeys.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

CloseKeys::CloseKeys(QWidget* window)
    : QObject(window)
    , window_(window)
{
    auto* close = new QAction(QStringLiteral("Close Window"), window);
    close->setObjectName(QStringLiteral("closeWindow"));
    close->setShortcuts(QKeySequence::Close);
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
    window->installEventFilter(this);
}

bool CloseKeys::eventFilter(QObject* watched, QEvent* event)
{
    // A key press reaches the window itself only when no widget inside it took the key.
    if (watched == window_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            window_->close();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
