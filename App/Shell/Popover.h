// Popover: the frameless popup under the tray icon that holds the menu-bar panel, and where it goes.
#pragma once

#include <QColor>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>

class PopupKeeper;

// A popup (it closes on a click outside) around one panel, deleted once closed. It follows the
// panel's height and stays inside the screen's available area.
class Popover : public QWidget {
    Q_OBJECT
public:
    // Where the popover is anchored: the point the tray host gave, else the tray icon's rectangle,
    // else the pointer.
    struct Anchor {
        std::optional<QPoint> click;
        QRect tray;
        QPoint cursor;
    };

    // Takes `content`; shows nothing yet.
    Popover(QWidget* content, const Anchor& anchor);

    QWidget* content() const { return content_; }
    // Places the popover for its current size and shows it.
    void open();
    // Closes it on the program's own account.
    void dismiss();
    // Fits the popover to its content's size again, at the same anchor.
    void fit();

    // The popover's rectangle: centred under the anchor (over it when it does not fit below), then
    // moved inside `available`.
    static QRect place(const QSize& size, const Anchor& anchor, const QRect& available);
    static constexpr int gap = 4;
    // The hairline around the panel, in points, and its colour: the text colour at a quarter over
    // the panel's ground, so it shows against a window of the ground's colour behind.
    static constexpr int border = 1;
    static QColor borderColor(const QPalette& palette);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Escape closes; every other key goes to the content (Return presses its default button).
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* content_;
    Anchor anchor_;
    PopupKeeper* keeper_;
    bool forwarding_ = false;
};
