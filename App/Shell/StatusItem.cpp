// The tray's status item: its dot and readout from each snapshot, drawn and published to the tray.
#include "App/Shell/StatusItem.h"

#include "App/Shell/StatusNotifierItem.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace Trays {

Appearance appearance(const TrayHints& hints)
{
    using Scheme = DesktopSettings::ColorScheme;
    // An empty colorScheme compares unequal to both values, so a desktop that states no preference
    // falls through to the icon theme's name.
    if (hints.colorScheme == Scheme::preferDark)
        return Appearance::dark;
    if (hints.colorScheme == Scheme::preferLight)
        return Appearance::light;
    if (hints.iconTheme.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive))
        return Appearance::dark;
    return hints.palette;
}

RingInk ink(const TrayHints& hints, const QPalette& palette)
{
    // An invalid colour counts as none stated. A stated colour is not a guess, so it goes with an
    // invalid QColor in the outline's place.
    if (hints.foreground && hints.foreground->isValid())
        return {*hints.foreground, QColor()};
    const Appearance tray = appearance(hints);
    const QColor nearBlack(0x1C, 0x1C, 0x1E);
    const QColor nearWhite(0xF2, 0xF2, 0xF7);
    QColor ink = tray == Appearance::dark ? nearWhite : nearBlack;
    if (Appearances::of(palette) == tray)
        ink = palette.color(QPalette::WindowText);
    // The outline follows the ink finally chosen, as the palette's text colour may have replaced
    // the fixed one: near-black has lightness (28 + 30) / 2 = 29 and gets near-white, while
    // near-white has 244 and gets near-black.
    return {ink, ink.lightness() < 128 ? nearWhite : nearBlack};
}

} // namespace Trays

StatusItem::StatusItem(QMenu* menu, QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , menu_(menu)
    , item_(new StatusNotifierItem(QStringLiteral("mirev"), std::move(bus), this))
{
    item_->setTitle(QStringLiteral("Mirev"));
    connect(item_, &StatusNotifierItem::activated, this, &StatusItem::activated);
    connect(item_, &StatusNotifierItem::contextMenuRequested, this, [this](const QPoint& position) {
        if (menu_)
            menu_->popup(position.isNull() ? QCursor::pos() : position);
    });
    connect(item_, &StatusNotifierItem::watcherAvailableChanged, this, [this](bool available) {
        useFallback(!available);
    });
}

StatusItem::~StatusItem() = default;

void StatusItem::start()
{
    onBus_ = item_->start();
    // Being on the bus is not enough: without a watcher the item has nowhere to register, so the
    // tray icon stands in until watcherAvailableChanged says otherwise.
    useFallback(!onBus_ || !item_->isWatcherAvailable());
}

void StatusItem::show(const Glyph& glyph, const RingInk& ink, Appearance appearance)
{
    // Kept so that a tray icon made later can draw the current glyph without waiting for the next
    // show().
    glyph_ = glyph;
    ink_ = ink;
    appearance_ = appearance;
    hasGlyph_ = true;
    item_->setIcon(glyph.icon(64, ink, appearance));
    item_->setLabel(glyph.title, labelGuide());
    item_->setToolTip(glyph.label, Healths::spoken(glyph.health));
    applyToTray();
}

bool StatusItem::usesFallback() const
{
    return tray_ && tray_->isVisible();
}

void StatusItem::useFallback(bool fallback)
{
    // Read before hide() or show() changes it, so that trayChanged goes out only on a real switch
    // and repeated calls stay silent.
    const bool was = usesFallback();
    if (!fallback) {
        if (tray_)
            tray_->hide();
        if (was)
            emit trayChanged();
        return;
    }
    // Made on first need and then only hidden, so its connection and menu are set up once.
    if (!tray_) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(menu_);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason != QSystemTrayIcon::Trigger)
                return;
            const QRect area = tray_->geometry();
            emit activated(area.isValid() ? area.bottomLeft() : QPoint());
        });
        // Gives the new icon the last glyph before it is first shown.
        applyToTray();
    }
    tray_->show();
    if (!was)
        emit trayChanged();
}

void StatusItem::applyToTray()
{
    // Either may come first: show() can run with no tray icon, and the fallback can start before
    // any glyph.
    if (!tray_ || !hasGlyph_)
        return;
    QIcon icon;
    for (int size : { 16, 22, 24, 32, 48, 64 })
        icon.addPixmap(QPixmap::fromImage(glyph_.icon(size, ink_, appearance_)));
    tray_->setIcon(icon);
    tray_->setToolTip(glyph_.label + QLatin1Char('\n') + Healths::spoken(glyph_.health));
}
