// Mirev's StatusNotifierItem on the session bus, registered with the tray's watcher.
#include "App/Shell/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QtEndian>

#include <atomic>
#include <utility>

namespace {

const QString kItemPath = QStringLiteral("/StatusNotifierItem");
// Also the name of the watcher's interface, so registerWithWatcher() passes it twice.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

// One image as the protocol sends it: ARGB32, each pixel in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    // Rows follow each other without padding, so the length is width * height * 4 bytes.
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

// Lets these types travel in a QVariant, which is how QtDBus reads the adaptor's properties.
Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniToolTip)

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& pixmap)
{
    // The order written here is the wire format: two integers, then a byte array. The reading
    // operator below must keep the same order.
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& pixmap)
{
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.argb;
    arg.endStructure();
    return arg;
}

// The pixmap list is written through the SniPixmap operator above, so a change to that structure
// changes the tooltip's signature too.
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip)
{
    arg.beginStructure();
    arg << tip.iconName << tip.pixmaps << tip.title << tip.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip)
{
    arg.beginStructure();
    arg >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}

namespace {

// A null image gives an empty list rather than one pixmap of size zero.
SniPixmaps pixmapsOf(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The cast to qsizetype comes first so that the whole product is computed in the wider type. A
    // 64 by 64 icon takes 64 * 64 * 4 = 16384 bytes, left uninitialized because the loop below
    // writes each of them.
    SniPixmap pixmap { argb.width(), argb.height(), QByteArray(qsizetype(argb.width()) * argb.height() * 4, Qt::Uninitialized) };
    auto* out = reinterpret_cast<uchar*>(pixmap.argb.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        // The pixel 0xFF1C1C1E goes out as the bytes FF 1C 1C 1E whatever the machine's byte
        // order. `out` runs on across rows, while the source is fetched row by row because a
        // QImage's scan lines may be padded.
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian<quint32>(line[x], out);
    }
    return { pixmap };
}

} // namespace

// The D-Bus face of the item; property reads and method calls come through here.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
public:
    // The item is the adaptor's parent: QtDBus finds adaptors among an object's children, and the
    // item deletes this one with itself, so the plain pointer is enough.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item)
        : QDBusAbstractAdaptor(item)
        , item_(item)
    {
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return item_->id(); }
    QString title() const { return item_->title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Left empty because the icon is drawn by the program and exists only as pixels, sent through
    // IconPixmap.
    QString iconName() const { return {}; }
    // Converted again on each read, so the property cannot lag behind setIcon().
    SniPixmaps iconPixmap() const { return pixmapsOf(item_->icon()); }
    SniToolTip toolTip() const { return { {}, {}, item_->toolTipTitle(), item_->toolTipText() }; }
    bool itemIsMenu() const { return false; }
    // No exported menu: hosts call ContextMenu and the application shows its own.
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }
    QString label() const { return item_->label(); }
    QString labelGuide() const { return item_->labelGuide(); }

public slots:
    // The slots only turn a host's call into a signal of the item; whoever owns the item decides
    // what a click does.
    void Activate(int x, int y) { emit item_->activated(QPoint(x, y)); }
    void SecondaryActivate(int x, int y) { emit item_->secondaryActivated(QPoint(x, y)); }
    void ContextMenu(int x, int y) { emit item_->contextMenuRequested(QPoint(x, y)); }
    void Scroll(int delta, const QString& orientation)
    {
        // An orientation other than "horizontal", in any case, counts as vertical, an empty one
        // included.
        const bool horizontal = orientation.compare(QLatin1String("horizontal"), Qt::CaseInsensitive) == 0;
        emit item_->scrolled(delta, horizontal ? Qt::Horizontal : Qt::Vertical);
    }

signals:
    // QtDBus relays the adaptor's signals to the bus once the item is registered there. Those
    // without arguments only say that something changed, and a host reads the property again.
    void NewTitle();
    void NewIcon();
    void NewToolTip();
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    StatusNotifierItem* item_;
};

StatusNotifierItem::StatusNotifierItem(const QString& id, QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , adaptor_(new StatusNotifierItemAdaptor(this))
    , id_(id)
    , title_(id)
{
    // The types must be known to QtDBus before the first property read. A static local runs this
    // once for the process, however many items are made, and nothing is exported before start().
    static const bool registered = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    Q_UNUSED(registered);
}

StatusNotifierItem::~StatusNotifierItem()
{
    // serviceName_ is set only after both the object and the name are registered, so an item that
    // never started, or failed to, has nothing to take back.
    if (!serviceName_.isEmpty()) {
        bus_.unregisterService(serviceName_);
        bus_.unregisterObject(kItemPath);
    }
}

bool StatusNotifierItem::start()
{
    if (!serviceName_.isEmpty())
        return true;
    static std::atomic<int> counter { 0 };
    // The process id and a counter keep names unique between processes and between items of one
    // process: the first item of process 4242 is org.kde.StatusNotifierItem-4242-1. A failed try
    // uses up its number too.
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    // The object goes up before the name, so that whoever sees the name appear already finds the
    // item behind it. Only the adaptor is exported, not the item's own signals and slots.
    if (!bus_.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors))
        return false;
    // Taking the object down again leaves the item as it was, so start() can be called another
    // time.
    if (!bus_.registerService(name)) {
        bus_.unregisterObject(kItemPath);
        return false;
    }
    serviceName_ = name;

    // Watch before asking, so a watcher that starts in between is not missed.
    serviceWatcher_ = new QDBusServiceWatcher(kWatcherService, bus_,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(serviceWatcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        // A watcher that has just started knows nothing of this item, so each start of one needs a
        // new registration. Availability is set first, so that a refusal arriving later can still
        // turn it off.
        setWatcherAvailable(true);
        registerWithWatcher();
    });
    connect(serviceWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setWatcherAvailable(false); });

    // Covers a watcher that was already running, for which serviceRegistered is not emitted. The
    // interface is null when the bus is not connected.
    QDBusConnectionInterface* daemon = bus_.interface();
    if (daemon && daemon->isServiceRegistered(kWatcherService)) {
        setWatcherAvailable(true);
        registerWithWatcher();
    }
    return true;
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    // Asynchronous: the watcher may live in this very process.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The item is both the parent of the call watcher and the context of the connection, so a
    // reply that comes after the item is gone runs nothing.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->isError()) {
            qWarning("StatusNotifierWatcher refused the item: %s", qPrintable(watcher->error().message()));
            // A refusal counts as having no watcher, which makes StatusItem show its tray icon
            // instead.
            setWatcherAvailable(false);
        }
    });
}

void StatusNotifierItem::setWatcherAvailable(bool available)
{
    // Only changes are announced, so a watcher seen both by the service watcher and by the
    // question in start() is reported once.
    if (watcherAvailable_ == available)
        return;
    watcherAvailable_ = available;
    emit watcherAvailableChanged(available);
}

void StatusNotifierItem::setTitle(const QString& title)
{
    if (title_ == title)
        return;
    // Stored before the signal goes out, since a host answers NewTitle by reading the title back.
    title_ = title;
    emit adaptor_->NewTitle();
}

void StatusNotifierItem::setIcon(const QImage& icon)
{
    // QImage compares contents, so a glyph drawn again with the same pixels causes no bus traffic.
    if (icon_ == icon)
        return;
    icon_ = icon;
    emit adaptor_->NewIcon();
}

void StatusNotifierItem::setLabel(const QString& label, const QString& guide)
{
    if (label_ == label && labelGuide_ == guide)
        return;
    label_ = label;
    labelGuide_ = guide;
    // Unlike the other change signals this one carries the new values, so a host need not read
    // them back.
    emit adaptor_->XAyatanaNewLabel(label, guide);
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& text)
{
    // Title and text share one property, so a change in either announces the whole tooltip.
    if (toolTipTitle_ == title && toolTipText_ == text)
        return;
    toolTipTitle_ = title;
    toolTipText_ = text;
    emit adaptor_->NewToolTip();
}

#include "StatusNotifierItem.moc"
