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
        const qreal ratio = devicePixelRatioF();
        QImage icon = glyph_.icon(int(22 * ratio), Trays::ink(hints_, palette()), Trays::appearance(hints_));
        icon.setDevicePixelRatio(ratio);
        painter.drawImage(QPointF(37, 5), icon);
    }

private:
    QColor panel_;
    Glyph glyph_;
    TrayHints hints_;
};

} // namespace

// The ring on light, grey and dark panels, in the gallery's palette: from the palette alone, from the
// desktop's stated preference or a dark icon theme (each with its outline, since neither speaks of
// the panel), and in the colour an XEmbed tray states.
MIREV_GALLERY_VIEW("shell.tray-ring", 0, 0)
{
    Glyph glyph;
    glyph.health = Health::attention;
    const QColor light(0xEF, 0xEF, 0xEF);
    const QColor grey(0x80, 0x80, 0x80);
    const QColor dark(0x1F, 0x1F, 0x1F);
    TrayHints palette;
    palette.palette = gallery.appearance;
    TrayHints prefersLight = palette;
    prefersLight.colorScheme = DesktopSettings::ColorScheme::preferLight;
    TrayHints darkTheme = palette;
    darkTheme.iconTheme = QStringLiteral("breeze-dark");
    TrayHints stated = palette;
    stated.foreground = QColor(0xFF, 0xFF, 0xFF);
    TrayHints statedDark = palette;
    statedDark.foreground = QColor(0x2E, 0x34, 0x36);
    return Gallery::column({
        Gallery::row({
            Gallery::captioned(QStringLiteral("light panel, palette only"), new TrayStrip(light, glyph, palette)),
            Gallery::captioned(QStringLiteral("grey panel, palette only"), new TrayStrip(grey, glyph, palette)),
            Gallery::captioned(QStringLiteral("dark panel, palette only"), new TrayStrip(dark, glyph, palette)),
        }),
        Gallery::row({
            Gallery::captioned(QStringLiteral("light panel, prefers light"), new TrayStrip(light, glyph, prefersLight)),
            Gallery::captioned(QStringLiteral("dark panel, prefers light"), new TrayStrip(dark, glyph, prefersLight)),
            Gallery::captioned(QStringLiteral("dark panel, breeze-dark"), new TrayStrip(dark, glyph, darkTheme)),
            Gallery::captioned(QStringLiteral("light panel, breeze-dark"), new TrayStrip(light, glyph, darkTheme)),
        }),
        Gallery::row({
            Gallery::captioned(QStringLiteral("dark XEmbed tray, states white"), new TrayStrip(dark, glyph, stated)),
            Gallery::captioned(QStringLiteral("light XEmbed tray, states #2e3436"), new TrayStrip(light, glyph, statedDark)),
        }),
    });
}
