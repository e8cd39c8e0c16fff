// Feedback: the feedback archive built on the Desktop, shown in the file manager, and one line for the user.
#include "App/Panel/Feedback.h"

#include "Core/Base/Background.h"
#include "Core/Report/Diagnostics.h"
#include "Platform/Desktop/SettingsTool.h"
#include "Platform/Files/Folders.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace Feedback {
namespace {

struct Waiter {
    QPointer<QObject> context;
    bool bound = false;
    std::function<void(const QString&)> done;
};

// The one build in flight and who waits for its line; GUI thread only.
struct Flight {
    bool running = false;
    QList<Waiter> waiters;
};

Flight& flight()
{
    static Flight f;
    return f;
}

QString archiveName(const QDateTime& at)
{
    return QStringLiteral("Mirev-feedback-") + QString::number(at.toSecsSinceEpoch()) + QStringLiteral(".zip");
}

// What the build thread hands back.
struct Outcome {
    QString path;
    QString error;
};

} // namespace

QDateTime freeName(const QString& folder, const QDateTime& now)
{
    QDateTime at = now;
    while (QFileInfo::exists(QDir(folder).filePath(archiveName(at))))
        at = at.addSecs(1);
    return at;
}

void reveal(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    FileManager::reveal(path, [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
}

QString place(const QString& folder)
{
    return QDir(folder) == QDir(Folders::home()) ? QStringLiteral("your home folder") : QStringLiteral("your Desktop");
}

bool building()
{
    return flight().running;
}

void build(QObject* context, std::function<void(const QString& line)> done, Services services)
{
    Flight& f = flight();
    f.waiters.append({ context, context != nullptr, std::move(done) });
    if (f.running)
        return;
    f.running = true;

    const QString folder = services.folder.isEmpty() ? Folders::desktop() : services.folder;
    const QDateTime now = services.now ? services.now() : QDateTime::currentDateTime();
    // The name is taken here, on the GUI thread, with no other build running: it replaces nothing.
    const QDateTime at = freeName(folder, now);
    // On the application's pool, which quitting waits for: an archive is never left half written.
    Background::run(QThreadPool::globalInstance(), qApp, [folder, at] {
        auto outcome = std::make_shared<Outcome>();
        try {
            outcome->path = Diagnostics::makeFeedbackBundle(folder, at);
        } catch (const FeedbackError& e) {
            outcome->error = e.description();
        } catch (const std::exception& e) {
            outcome->error = QString::fromLocal8Bit(e.what());
        }
        return outcome;
    }, [folder, services](const std::shared_ptr<Outcome>& outcome) {
        QString line;
        if (outcome->error.isEmpty()) {
            if (services.reveal)
                services.reveal(outcome->path);
            else
                reveal(outcome->path);
            Log::to(services.log, QStringLiteral("feedback"), { { QStringLiteral("ok"), true } });
            // Without a Desktop folder the archive lands in the home folder, and the line says so.
            line = QDir(folder) == QDir(Folders::home()) ? QStringLiteral("Saved to your home folder")
                : QStringLiteral("Saved to the Desktop");
        } else {
            Log::to(services.log, QStringLiteral("feedback"),
                    { { QStringLiteral("ok"), false }, { QStringLiteral("error"), outcome->error } });
            line = QStringLiteral("Could not create the feedback bundle: ") + outcome->error;
        }
        Flight& f = flight();
        const QList<Waiter> waiters = std::exchange(f.waiters, {});
        f.running = false;
        for (const Waiter& w : waiters) {
            if (w.bound && !w.context)
                continue;
            if (w.done)
                w.done(line);
        }
    });
}

} // namespace Feedback
