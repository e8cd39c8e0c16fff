// CloseKeys: Escape and Ctrl+W close a window, as the desktop's windows close.
#pragma once

#include <QObject>

class QEvent;
class QWidget;

// Closes its window on Ctrl+W (the desktop's Close keys, Ctrl+F4 too) wherever the focus is in it,
// and on an Escape that nothing inside the window took for itself (a selection to clear, a field
// being edited). Owned by the window.
class CloseKeys : public QObject {
    Q_OBJECT
public:
    explicit CloseKeys(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};
