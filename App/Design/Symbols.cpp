// The named symbols the screens draw: the icon theme's symbolic icon, else the bundled drawing.
#include "App/Design/Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPixmapCache>

static void initSymbolResources()
{
    Q_INIT_RESOURCE(symbols);
}

namespace Symbols {

namespace {

// Freedesktop names of the theme's symbolic icons, where one matches.
const QHash<QString, QString>& themeNames()
{
    static const QHash<QString, QString> names {
        { QStringLiteral("person.2"), QStringLiteral("system-users-symbolic") },
        { QStringLiteral("list.bullet.rectangle"), QStringLiteral("view-list-symbolic") },
        { QStringLiteral("internaldrive"), QStringLiteral("drive-harddisk-symbolic") },
        { QStringLiteral("clock"), QStringLiteral("document-open-recent-symbolic") },
        { QStringLiteral("airplane"), QStringLiteral("airplane-mode-symbolic") },
        { QStringLiteral("gearshape"), QStringLiteral("preferences-system-symbolic") },
        { QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic") },
        { QStringLiteral("terminal"), QStringLiteral("utilities-terminal-symbolic") },
        { QStringLiteral("bell"), QStringLiteral("preferences-system-notifications-symbolic") },
        { QStringLiteral("folder"), QStringLiteral("folder-symbolic") },
        { QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic") },
    };
    return names;
}

} // namespace

QIcon icon(const QString& name)
{
    static const bool loaded = (initSymbolResources(), true);
    Q_UNUSED(loaded);
    const QString themed = themeNames().value(name);
    if (!themed.isEmpty() && QIcon::hasThemeIcon(themed))
        return QIcon::fromTheme(themed);
    return QIcon(QStringLiteral(":/symbols/%1.svg").arg(name));
}

QPixmap pixmap(const QString& name, int size, const QColor& color, qreal ratio)
{
    const int device = qMax(1, qRound(size * ratio));
    // Drawing a symbol reads its SVG: every row and bar would do it at each paint, so the tinted
    // result is kept per name, size, colour and ratio.
    const QString key = QStringLiteral("rv.symbol:%1:%2:%3:%4").arg(name).arg(device).arg(color.rgba(), 0, 16).arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QPixmap shape = icon(name).pixmap(QSize(device, device));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    if (!shape.isNull()) {
        shape.setDevicePixelRatio(1.0);
        const QRect target = QRect(QPoint(0, 0), shape.size().scaled(device, device, Qt::KeepAspectRatio));
        painter.drawPixmap(target.translated((device - target.width()) / 2, (device - target.height()) / 2), shape);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(out.rect(), color);
    }
    painter.end();
    out.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, out);
    return out;
}

} // namespace Symbols
