// Mirev's StatusNotifierItem on the session bus, registered with the tray's watcher.
#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>

class QDBusServiceWatcher;
class StatusNotifierItemAdaptor;

// Mirev's own tray item for StatusNotifierItem hosts: the org.kde.StatusNotifierItem interface
// exported on the bus and registered with org.kde.StatusNotifierWatcher, again whenever a watcher
// appears. Where no watcher runs, the caller falls back to QSystemTrayIcon.
class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    explicit StatusNotifierItem(
        const QString& id, QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Exports the item and registers it with the watcher if one runs. False when the item could
    // not be put on the bus.
    bool start();
    // A watcher owns its name and has not refused the item.
    bool isWatcherAvailable() const { return watcherAvailable_; }
    // The item's own bus name, once started.
    QString serviceName() const { return serviceName_; }

    void setTitle(const QString& title);
    void setIcon(const QImage& icon);
    // The text hosts that read XAyatanaLabel draw beside the icon; `guide` is the longest text
    // expected, so the host can reserve its width.
    void setLabel(const QString& label, const QString& guide);
    void setToolTip(const QString& title, const QString& text);

    QString id() const { return id_; }
    QString title() const { return title_; }
    QImage icon() const { return icon_; }
    QString label() const { return label_; }
    QString labelGuide() const { return labelGuide_; }
    QString toolTipTitle() const { return toolTipTitle_; }
    QString toolTipText() const { return toolTipText_; }

signals:
    void watcherAvailableChanged(bool available);
    // Positions are the screen point the host gives; (0, 0) where it does not know one.
    void activated(const QPoint& position);
    void secondaryActivated(const QPoint& position);
    void contextMenuRequested(const QPoint& position);
    void scrolled(int delta, Qt::Orientation orientation);

private:
    void registerWithWatcher();
    void setWatcherAvailable(bool available);

    QDBusConnection bus_;
    StatusNotifierItemAdaptor* adaptor_;
    QDBusServiceWatcher* serviceWatcher_ = nullptr;
    QString id_;
    QString serviceName_;
    bool watcherAvailable_ = false;
    QString title_;
    QImage icon_;
    QString label_;
    QString labelGuide_;
    QString toolTipTitle_;
    QString toolTipText_;
};
