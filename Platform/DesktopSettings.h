// The desktop's motion setting, from the settings portal.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

// The desktop's motion setting, read from the settings portal (org.freedesktop.portal.Settings)
// where one runs: GNOME's "enable-animations" and KDE's "AnimationDurationFactor". Without a
// portal, or until it answers, motion is on. The portal is never started for this.
class DesktopSettings : public QObject {
    Q_OBJECT
public:
    explicit DesktopSettings(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // The program's one reader, on the session bus; created on first use, on the main thread.
    static DesktopSettings& shared();

    // Asks the portal once and follows its changes; returns at once.
    void start();

    bool reduceMotion() const { return reduceMotion_; }

    // The motion flag a portal value gives, when it speaks of motion.
    static std::optional<bool> reduceMotionFrom(const QString& group, const QString& key, const QVariant& value);

signals:
    void reduceMotionChanged(bool reduceMotion);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& group, const QString& key);
    void apply(const QString& group, const QString& key, const QVariant& value);

    QDBusConnection bus_;
    bool started_ = false;
    bool reduceMotion_ = false;
};
