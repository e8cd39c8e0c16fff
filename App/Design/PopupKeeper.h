// PopupKeeper: keeps a popup open through the focus loss a tray host causes.
#pragma once

#include <QObject>

class QEvent;
class QWidget;

// Keeps a popup open through the focus loss that opening it under an XEmbed tray causes: while the
// application is inactive a close is refused unless it follows a press outside the popup, letGo() or
// the application quitting. Owned by the popup.
class PopupKeeper : public QObject {
    Q_OBJECT // found among the popup's children by its type
public:
    explicit PopupKeeper(QWidget* popup);
    // The next close is the program's own.
    void letGo() { letGo_ = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* popup_;
    bool letGo_ = false;
};
