// Popover: the frameless popup under the tray icon that holds the menu-bar panel, and where it goes.
#include "App/Shell/Popover.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/PopupKeeper.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

Popover::Popover(QWidget* content, const Anchor& anchor)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint)
    , content_(content)
    , anchor_(anchor)
    , keeper_(new PopupKeeper(this))
{
    setObjectName(QStringLiteral("popover"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The click outside that closes it goes no further: a click on the tray icon only closes it.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    // A hairline border keeps the panel apart from a window of the same colour behind it.
    layout->setContentsMargins(border, border, border, border);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
}

QRect Popover::place(const QSize& size, const Anchor& anchor, const QRect& available)
{
    // The point to hang from and the edge to stand on when the popover goes above instead.
    QPoint below;
    int above = 0;
    if (anchor.click) {
        below = *anchor.click + QPoint(0, gap);
        above = anchor.click->y() - gap;
    } else if (anchor.tray.isValid()) {
        below = QPoint(anchor.tray.center().x(), anchor.tray.bottom() + 1 + gap);
        above = anchor.tray.top() - gap;
    } else {
        below = anchor.cursor + QPoint(0, gap);
        above = anchor.cursor.y() - gap;
    }
    QRect r(QPoint(below.x() - size.width() / 2, below.y()), size);
    // A tray at the bottom of the screen: open upwards.
    if (available.isValid() && r.bottom() > available.bottom() && above - size.height() >= available.top())
        r.moveBottom(above - 1);
    if (!available.isValid())
        return r;
    r.moveLeft(std::clamp(r.left(), available.left(), std::max(available.left(), available.right() + 1 - r.width())));
    r.moveTop(std::clamp(r.top(), available.top(), std::max(available.top(), available.bottom() + 1 - r.height())));
    return r;
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), borderColor(palette()));
}

QColor Popover::borderColor(const QPalette& palette)
{
    QColor line = RVColor::primary(palette);
    line.setAlphaF(0.25);
    // Drawn opaque: the line over the panel's ground.
    const QColor ground = RVColor::rvContent(palette);
    const qreal a = line.alphaF();
    return QColor::fromRgbF(line.redF() * a + ground.redF() * (1 - a), line.greenF() * a + ground.greenF() * (1 - a),
                            line.blueF() * a + ground.blueF() * (1 - a));
}

void Popover::open()
{
    fit();
    // A popup grabs the keyboard and pointer itself. Asking for activation or focus inside it makes
    // some X servers take the focus back at once, which closes every popup; keys reach the content
    // through keyPressEvent instead.
    show();
}

void Popover::fit()
{
    adjustSize();
    QPoint probe = anchor_.click ? *anchor_.click : anchor_.tray.isValid() ? anchor_.tray.center() : anchor_.cursor;
    QScreen* screen = QGuiApplication::screenAt(probe);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    setGeometry(place(sizeHint(), anchor_, available));
}

void Popover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismiss();
        return;
    }
    // A key the content ignores comes back up to the popover: it stops here.
    if (forwarding_) {
        event->ignore();
        return;
    }
    forwarding_ = true;
    QCoreApplication::sendEvent(content_, event);
    forwarding_ = false;
}

void Popover::dismiss()
{
    keeper_->letGo();
    close();
}

void Popover::closeEvent(QCloseEvent* event)
{
    emit closed();
    QWidget::closeEvent(event);
}
