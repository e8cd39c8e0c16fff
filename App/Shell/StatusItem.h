// The tray's status item: its dot and readout from each snapshot, drawn and published to the tray.
#pragma once

#include "App/Design/DesignSystem.h"
#include "App/Design/Glyph.h"
#include "Platform/Desktop/DesktopSettings.h"

#include <QDBusConnection>
#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <optional>

class QMenu;
class QSystemTrayIcon;
class StatusNotifierItem;

// What tells the tray's colour, strongest first. An XEmbed tray may state the colour of its
// symbols; a StatusNotifierItem host says nothing of its panel's, and the desktop's colour scheme,
// the icon theme and the window palette speak of windows: a panel may be dark under a light scheme.
struct TrayHints {
    std::optional<QColor> foreground;                        // the XEmbed tray's stated symbol colour
    std::optional<DesktopSettings::ColorScheme> colorScheme; // the desktop's, from the settings portal
    QString iconTheme;                                       // the icon theme's name
    Appearance palette = Appearance::light;                  // the window palette's

    bool operator==(const TrayHints&) const = default;
};

namespace Trays {
// The tray's likely appearance: the desktop's stated preference (dark or light); without one, dark
// for an icon theme named "…-dark" in any case ("breeze-dark", "Papirus-Dark"); else the palette's.
Appearance appearance(const TrayHints& hints);
// The ring's ink: the colour the tray states, as it is. Otherwise for the likely appearance the
// palette's text colour when the palette is of that appearance, else a fixed near-black on a light
// tray or near-white on a dark one; with an outline of the opposite lightness, since that guess can
// be wrong, so that the ring reads on light, grey and dark trays alike.
RingInk ink(const TrayHints& hints, const QPalette& palette);
}

// The program's face in the tray: Mirev's StatusNotifierItem where a watcher runs, else a
// QSystemTrayIcon (an XEmbed tray). The item follows a watcher that comes or goes.
class StatusItem : public QObject {
    Q_OBJECT
public:
    // `menu` is the context menu of both forms; it is not owned.
    explicit StatusItem(QMenu* menu, QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~StatusItem() override;

    // Puts the item on the bus, or shows the fallback.
    void start();
    // Draws one glyph, its ring in `ink`: icon, label beside the ring where the host draws one,
    // tooltip.
    void show(const Glyph& glyph, const RingInk& ink, Appearance appearance);

    bool usesFallback() const;
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // The longest title expected, so hosts that draw labels can reserve their width.
    static QString labelGuide() { return QStringLiteral(" 88.8 GB"); }

signals:
    // A primary click; `position` is the screen point the host gave, or a null point.
    void activated(const QPoint& position);
    // The item moved between the tray icon and the bus item: the tray that shows it changed.
    void trayChanged();

private:
    void useFallback(bool fallback);
    void applyToTray();

    QPointer<QMenu> menu_;
    StatusNotifierItem* item_;
    QSystemTrayIcon* tray_ = nullptr;
    bool onBus_ = false;
    Glyph glyph_;
    RingInk ink_;
    Appearance appearance_ = Appearance::light;
    bool hasGlyph_ = false;
};
