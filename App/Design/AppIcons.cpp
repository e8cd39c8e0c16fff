// AppIcons: resolving a group's icon, the symbol table, the image cache and the tint.
#include "App/Design/AppIcons.h"

#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Gate/Safety.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/Programs.h"
#include "Platform/Desktop/Workspace.h"

#include <QCache>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <QThreadPool>

#include <cmath>

static void initAppIconResources()
{
    Q_INIT_RESOURCE(appicons);
}

size_t qHash(const IconRef& ref, size_t seed)
{
    return qHashMulti(seed, int(ref.kind), ref.text);
}

namespace AppIcons {

namespace {

struct Desktop {
    std::shared_ptr<const Workspace> workspace;
    bool background = false;
};

Desktop& workspaceHolder()
{
    static Desktop desktop;
    return desktop;
}

const std::shared_ptr<const Workspace>& sharedWorkspace()
{
    Desktop& holder = workspaceHolder();
    if (!holder.workspace)
        holder = { std::make_shared<LinuxWorkspace>(), true };
    return holder.workspace;
}

const Workspace& workspace()
{
    return *sharedWorkspace();
}

QHash<QString, IconRef>& paths()
{
    static QHash<QString, IconRef> memo;
    return memo;
}

// Memoes a group's answer. Groups come and go under names never seen again (a job per process):
// past a bound the memo starts over rather than keep every name for the life of the program.
void remember(const QString& group, const IconRef& answer)
{
    if (paths().size() >= 4096)
        paths().clear();
    paths().insert(group, answer);
}

// Pictures are evicted beyond this many bytes, as the system would under memory pressure.
QCache<QString, QPixmap>& images()
{
    static QCache<QString, QPixmap> cache(64 << 20);
    return cache;
}

// The name a bracketed group ("[tag] Example") is shown by: the text two characters after its "]".
QString displayName(const QString& group)
{
    if (!group.startsWith(QLatin1Char('[')))
        return group;
    const qsizetype close = group.indexOf(QLatin1Char(']'));
    if (close < 0 || close + 2 >= group.size())
        return {};
    return group.mid(close + 2);
}

// The bundle a command line runs from, where it names one.
std::optional<QString> bundleOf(const QString& command)
{
    const QLatin1String inside(".app/");
    const qsizetype at = command.indexOf(inside);
    if (at >= 0)
        return command.left(at) + QStringLiteral(".app");
    if (command.endsWith(QLatin1String(".app")))
        return command;
    return std::nullopt;
}

QIcon genericApplication()
{
    static const bool loaded = (initAppIconResources(), true);
    Q_UNUSED(loaded);
    if (QIcon::hasThemeIcon(QStringLiteral("application-x-executable")))
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    return QIcon(QStringLiteral(":/appicons/application.svg"));
}

// The entry's Icon from the icon theme, else the file it names, else the generic application icon.
QIcon iconOf(const QString& path)
{
    const std::optional<QString> name = workspace().iconName(path);
    if (name) {
        if (!QDir::isAbsolutePath(*name) && QIcon::hasThemeIcon(*name))
            return QIcon::fromTheme(*name);
        if (const std::optional<QString> file = workspace().iconFile(*name)) {
            const QIcon icon(*file);
            if (!icon.availableSizes().isEmpty() || QFileInfo(*file).suffix() == QLatin1String("svg"))
                return icon;
        }
    }
    return genericApplication();
}

// The symbol a group has when no application stands for it.
IconRef fallback(const QString& group)
{
    if (group.startsWith(QLatin1Char('[')))
        return IconRef::symbol(QStringLiteral("gearshape"));
    return IconRef::symbol(symbol(displayName(group)));
}

IconRef resolveWith(const QString& group, const Proc* first, const Workspace& desktop);

// The groups waiting for the desktop's answer, asked one batch at a time on one thread of their own
// (the desktop's caches are not shared between threads).
class Background;
Background& background();

class Background {
public:
    Background()
    {
        pool_.setMaxThreadCount(1);
        pool_.setExpiryTimeout(10000);
        // Done before the program's statics go, which the resolving reads (the classifier's
        // tables among them): the application's end waits for it, not the end of the process.
        qAddPostRoutine([] { background().pool_.waitForDone(); });
    }
    ~Background() { pool_.waitForDone(); }

    // Main thread: asks once per group until its answer is memoed.
    void ask(const QString& group, const QList<Proc>& procs, std::shared_ptr<const Workspace> desktop)
    {
        if (asked_.contains(group))
            return;
        asked_.insert(group);
        QMutexLocker locker(&lock_);
        queue_.append({ group, procs, std::move(desktop) });
        if (!running_) {
            running_ = true;
            pool_.start([this] { drain(); });
        }
    }

private:
    struct Question {
        QString group;
        QList<Proc> procs;
        std::shared_ptr<const Workspace> desktop;
    };

    void drain()
    {
        AppIconNotifier* tell = notifier();
        for (;;) {
            QList<Question> batch;
            {
                QMutexLocker locker(&lock_);
                if (queue_.isEmpty()) {
                    running_ = false;
                    return;
                }
                batch.swap(queue_);
            }
            // The first process of each group, one pass per process list of the batch.
            const Proc* listed = nullptr;
            QHash<QString, const Proc*> firsts;
            QList<std::pair<QString, IconRef>> answers;
            for (const Question& q : batch) {
                if (!q.procs.isEmpty() && q.procs.constData() != listed) {
                    listed = q.procs.constData();
                    firsts.clear();
                    for (const Proc& p : q.procs) {
                        const QString group = Classifier::group(p);
                        if (!firsts.contains(group))
                            firsts.insert(group, &p);
                    }
                }
                answers.append({ q.group, resolveWith(q.group, q.procs.isEmpty() ? nullptr : firsts.value(q.group), *q.desktop) });
            }
            QMetaObject::invokeMethod(tell, [this, answers, tell] {
                for (const auto& [group, answer] : answers) {
                    remember(group, answer);
                    asked_.remove(group);
                }
                for (const auto& answer : answers)
                    emit tell->resolved(answer.first);
            }, Qt::QueuedConnection);
        }
    }

    QSet<QString> asked_;   // main thread
    QMutex lock_;
    QList<Question> queue_;
    bool running_ = false;
    QThreadPool pool_;
};

Background& background()
{
    notifier();   // made first, so that it outlives the thread that posts to it
    static Background b;
    return b;
}

} // namespace

AppIconNotifier* notifier()
{
    static AppIconNotifier n;
    return &n;
}

IconRef ref(const QString& group, const QList<Proc>& procs)
{
    const auto known = paths().constFind(group);
    if (known != paths().constEnd())
        return *known;
    const std::shared_ptr<const Workspace>& desktop = sharedWorkspace();
    if (workspaceHolder().background) {
        background().ask(group, procs, desktop);
        return fallback(group);
    }
    const IconRef resolved = resolve(group, procs, *desktop);
    remember(group, resolved);
    return resolved;
}

IconRef resolve(const QString& group, const QList<Proc>& procs, const Workspace& desktop)
{
    for (const Proc& p : procs)
        if (Classifier::group(p) == group)
            return resolveWith(group, &p, desktop);
    return resolveWith(group, nullptr, desktop);
}

namespace {

// resolve() given the group's first process, if any.
IconRef resolveWith(const QString& group, const Proc* first, const Workspace& desktop)
{
    const QString display = displayName(group);

    if (display == QLatin1String("Claude Code") || display == QLatin1String("claude"))
        if (const std::optional<QString> claude = desktop.fullPath(QStringLiteral("Claude")))
            return IconRef::app(*claude);

    for (const RunningApplication& app : desktop.runningApplications()) {
        const bool named = app.name == display
            || (!app.entryPath.isEmpty() && QFileInfo(app.entryPath).completeBaseName() == display);
        if (!named)
            continue;
        if (!app.entryPath.isEmpty())
            return IconRef::app(app.entryPath);
        break;
    }

    if (first) {
        if (const std::optional<QString> entry = desktop.entryOfProcess(first->id))
            return IconRef::app(*entry);
        if (const std::optional<QString> bundle = bundleOf(first->command.text()))
            return IconRef::app(*bundle);
    }

    if (const std::optional<QString> installed = desktop.fullPath(display))
        return IconRef::app(*installed);

    return fallback(group);
}

} // namespace

QString symbol(const QString& name)
{
    const QString key = name.split(QLatin1Char(':'), Qt::SkipEmptyParts).value(0);
    if (Programs::databases().contains(key) || Programs::neverNames().value(key) == QLatin1String("a database server"))
        return QStringLiteral("cylinder.split.1x2");
    static const QStringList shells { QStringLiteral("bash"), QStringLiteral("zsh"), QStringLiteral("sh"), QStringLiteral("fish") };
    if (shells.contains(key))
        return QStringLiteral("terminal");
    return QStringLiteral("chevron.left.forwardslash.chevron.right");
}

QString imageKey(const QString& path, qreal size)
{
    const double whole = std::isfinite(size) ? std::trunc(size) : 0;
    return path + QLatin1Char('#') + QString::number(qint64(qBound(-1e15, whole, 1e15)));
}

QPixmap image(const QString& path, qreal size)
{
    const QString key = imageKey(path, size);
    if (const QPixmap* cached = images().object(key))
        return *cached;
    // At least one pixel: a size below half a point still gives a picture, an empty one.
    const double wanted = std::isfinite(size) ? std::trunc(2 * size) : 0;
    const int pixels = int(qBound(1.0, wanted, 4096.0));
    QPixmap picture(pixels, pixels);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        iconOf(path).paint(&painter, picture.rect());
    }
    picture.setDevicePixelRatio(2.0);
    images().insert(key, new QPixmap(picture), qMax(1, pixels * pixels * 4));
    return picture;
}

qreal tintOpacity(const IconRef& ref)
{
    quint32 hash = 0;
    for (char32_t scalar : ref.text.toUcs4())
        hash = (hash * 31 + quint32(scalar)) % 65536;
    static const qreal opacities[] = { 0.13, 0.19, 0.25 };
    return opacities[hash % 3];
}

QColor tint(const IconRef& ref, const QPalette& palette)
{
    QColor colour = palette.color(QPalette::Active, QPalette::WindowText);
    colour.setAlphaF(float(tintOpacity(ref)));
    return colour;
}

void setWorkspace(std::shared_ptr<const Workspace> desktop, bool inBackground)
{
    workspaceHolder() = { std::move(desktop), inBackground };
}

} // namespace AppIcons
