// Gallery views of the application shell: the tray ring on light and dark panels.
#include "Gallery.h"

#include "App/Shell/StatusItem.h"

#include <QPainter>

namespace {

// A strip of tray panel in its colour with the status item's icon at tray size.
class TrayStrip : public QWidget {
public:
    TrayStrip(QColor panel, const Glyph& glyph, const TrayHints& hints, QWidget* parent = nullptr)
        : QWidget(parent)
        , panel_(std::move(panel))
        , glyph_(glyph)
        , hints_(hints)
    {
        setFixedSize(96, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), panel_);
        const Appearance tray = Trays::appearance(hints_);
        const qreal ratio = devicePixelRatioF();
        QImage icon = glyph_.icon(int(22 * ratio), Trays::ink(tray, palette()), tray);
        icon.setDevicePixelRatio(ratio);
        painter.drawImage(QPointF(37, 5), icon);
    }

private:
    QColor panel_;
    Glyph glyph_;
    TrayHints hints_;
};

} // namespace

// The ring on a light and a dark panel, drawn from the window palette alone and from the desktop's
// stated preference (or a dark icon theme): the palette alone loses the ring on a panel of the other kind.
MIREV_GALLERY_VIEW("shell.tray-ring", 0, 0)
{
    Glyph glyph;
    glyph.health = Health::attention;
    const QColor light(0xEC, 0xEC, 0xEC);
    const QColor dark(0x2B, 0x2B, 0x2B);
    TrayHints palette;
    palette.palette = gallery.appearance;
    TrayHints prefersLight = palette;
    prefersLight.colorScheme = DesktopSettings::ColorScheme::preferLight;
    TrayHints darkTheme = palette;
    darkTheme.iconTheme = QStringLiteral("breeze-dark");
    return Gallery::row({
        Gallery::captioned(QStringLiteral("light panel, palette only"), new TrayStrip(light, glyph, palette)),
        Gallery::captioned(QStringLiteral("light panel, prefers light"), new TrayStrip(light, glyph, prefersLight)),
        Gallery::captioned(QStringLiteral("dark panel, palette only"), new TrayStrip(dark, glyph, palette)),
        Gallery::captioned(QStringLiteral("dark panel, breeze-dark"), new TrayStrip(dark, glyph, darkTheme)),
    });
}
