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
    // The platform's Close keys, and the two every Linux desktop closes a window with: X11's
    // own list holds Ctrl+W alone.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4)})
        if (!keys.contains(key))
            keys.append(key);
    close->setShortcuts(keys);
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
