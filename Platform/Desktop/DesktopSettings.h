// The desktop's motion setting and colour-scheme preference, from the settings portal.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

// The desktop's motion setting, read from the settings portal (org.freedesktop.portal.Settings)
// where one runs: GNOME's "enable-animations" and KDE's "AnimationDurationFactor". Without a
// portal, or until it answers, motion is on. Also the desktop's colour-scheme preference
// (org.freedesktop.appearance "color-scheme"): none without a portal or until it answers. The
// portal is never started for this.
class DesktopSettings : public QObject {
    Q_OBJECT
public:
    explicit DesktopSettings(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // The program's one reader, on the session bus; created on first use, on the main thread.
    static DesktopSettings& shared();

    // Asks the portal once and follows its changes; returns at once.
    void start();

    bool reduceMotion() const { return reduceMotion_; }

    // The portal's colour-scheme values.
    enum class ColorScheme { noPreference = 0, preferDark = 1, preferLight = 2 };
    std::optional<ColorScheme> colorScheme() const { return colorScheme_; }

    // The motion flag a portal value gives, when it speaks of motion.
    static std::optional<bool> reduceMotionFrom(const QString& group, const QString& key, const QVariant& value);
    // The colour scheme a portal value gives, when it is the colour-scheme key with a known value.
    static std::optional<ColorScheme> colorSchemeFrom(const QString& group, const QString& key, const QVariant& value);

signals:
    void reduceMotionChanged(bool reduceMotion);
    void colorSchemeChanged();

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& group, const QString& key);
    void apply(const QString& group, const QString& key, const QVariant& value);

    QDBusConnection bus_;
    bool started_ = false;
    bool reduceMotion_ = false;
    std::optional<ColorScheme> colorScheme_;
};
