// The desktop's motion setting and colour-scheme preference, from the settings portal.
#include "Platform/Desktop/DesktopSettings.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeAnimations = QStringLiteral("enable-animations");
const QString kKde = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeFactor = QStringLiteral("AnimationDurationFactor");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// Read() answers a variant in a variant (the portal's first version did); unwrap every layer.
QVariant unwrap(QVariant value)
{
    // A variant holding a variant holding 1 ends as the plain 1; a value with no wrapping passes
    // through unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopSettings::DesktopSettings(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
{
}

DesktopSettings& DesktopSettings::shared()
{
    // The object is never deleted, so it is not torn down among the other statics at exit.
    static DesktopSettings* settings = [] {
        auto* s = new DesktopSettings();
        s->start();
        return s;
    }();
    return *settings;
}

void DesktopSettings::start()
{
    // Without a connection started_ stays false, so a later call can still succeed. Once it is
    // set, further calls do not subscribe a second time.
    if (started_ || !bus_.isConnected())
        return;
    started_ = true;
    // Subscribing comes before the reads, so a change made between the two is not missed. The slot
    // is matched by its text, so its parameter types must stay in step with onSettingChanged().
    bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(kGnome, kGnomeAnimations);
    read(kKde, kKdeFactor);
    read(kAppearance, kColorScheme);
}

std::optional<DesktopSettings::ColorScheme> DesktopSettings::colorSchemeFrom(const QString& group, const QString& key,
                                                                             const QVariant& value)
{
    const QVariant v = unwrap(value);
    if (group != kAppearance || key != kColorScheme)
        return std::nullopt;
    // The portal sends a uint32; a signed or wider integer of the same value is taken too.
    switch (v.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        break;
    default:
        return std::nullopt;
    }
    // Any other number gives nullopt, and apply() then leaves the scheme as it was.
    switch (v.toLongLong()) {
    case 0: return ColorScheme::noPreference;
    case 1: return ColorScheme::preferDark;
    case 2: return ColorScheme::preferLight;
    }
    return std::nullopt;
}

std::optional<bool> DesktopSettings::reduceMotionFrom(const QString& group, const QString& key, const QVariant& value)
{
    const QVariant v = unwrap(value);
    // The setting says that animations are on, so the flag is its opposite: false gives reduced
    // motion.
    if (group == kGnome && key == kGnomeAnimations && v.typeId() == QMetaType::Bool)
        return !v.toBool();
    if (group == kKde && key == kKdeFactor) {
        bool ok = false;
        const double factor = v.toDouble(&ok);
        if (ok && v.typeId() != QMetaType::Bool && v.typeId() != QMetaType::QString)
            return factor == 0.0;
    }
    // nullopt means that the value says nothing about motion, which differs from false: apply()
    // then keeps the current flag.
    return std::nullopt;
}

void DesktopSettings::read(const QString& group, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << group << key;
    // Keeps the bus from launching the portal for this call; with no portal running the call ends
    // in an error.
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // An error or an empty reply is ignored, so the setting keeps its default or the value a
        // change signal gave it.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(group, key, reply.arguments().first());
    });
}

void DesktopSettings::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // The subscription is not narrowed to certain keys, so changes of unrelated settings arrive
    // here too; apply() drops them.
    apply(group, key, value.variant());
}

void DesktopSettings::apply(const QString& group, const QString& key, const QVariant& value)
{
    if (const std::optional<ColorScheme> scheme = colorSchemeFrom(group, key, value)) {
        // Before the first answer colorScheme_ is empty, which differs from noPreference, so even
        // that first answer is signalled.
        if (scheme != colorScheme_) {
            colorScheme_ = scheme;
            emit colorSchemeChanged();
        }
        return;
    }
    // The GNOME and KDE keys feed the same flag, so the latest value received from either one
    // decides. Repeated values emit no signal.
    const std::optional<bool> reduce = reduceMotionFrom(group, key, value);
    if (!reduce || *reduce == reduceMotion_)
        return;
    reduceMotion_ = *reduce;
    emit reduceMotionChanged(reduceMotion_);
}
