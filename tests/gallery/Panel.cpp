// Gallery views of the menu-bar panel's area: the confirmation dialogs of the user's actions and the panel's states.
#include "Gallery.h"
#include "GalleryFixtures.h"

#include "App/Panel/Actions.h"
#include "App/Panel/AutopilotRows.h"
#include "App/Panel/Confirm.h"
#include "App/Panel/MenuBarPanel.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/Classifier.h"
#include "ScriptedAsker.h"

#include <QBoxLayout>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

Confirmation sevenToEnd()
{
    Confirmation c;
    c.title = QStringLiteral("End 7 programs?");
    c.message = QStringLiteral("Frees 2\u00A0184\u00A0MB. Only what passes the safety check ends.");
    c.verb = QStringLiteral("End 7 programs");
    const QStringList names{"vite", "esbuild", "tsc", "typingsInstaller", "postcss", "node /home/ada/projects/a-very-long-folder-name/server.js", "python3"};
    for (int i = 0; i < names.size(); ++i)
        c.ends.append({Tone::safe, names[i], i % 2 ? QString() : QStringLiteral("Left behind by an ended agent session 3 h ago."),
                       QStringLiteral("%1\u00A0MB").arg(640 - i * 70), IconRef::symbol(QStringLiteral("terminal"))});
    c.leftAlone = {
        {Tone::caution, QStringLiteral("claude"), QStringLiteral("Busy \u2014 it has its own button and asks first."), {}, IconRef::symbol(QStringLiteral("terminal"))},
        {Tone::never, QStringLiteral("postgres"), QStringLiteral("A database \u2014 never ended from a button."), {}, IconRef::symbol(QStringLiteral("cylinder.split.1x2"))},
    };
    return c;
}

} // namespace

MIREV_GALLERY_VIEW("panel.confirm-seven", 440, 0)
{
    return new ConfirmView(sevenToEnd());
}

MIREV_GALLERY_VIEW("panel.confirm-long-message", 440, 0)
{
    Confirmation c = sevenToEnd();
    c.ends = c.ends.mid(0, 2);
    c.title = QStringLiteral("End this claude session?");
    c.message = QStringLiteral("Ends 14 programs together, about 3\u00A0210\u00A0MB. claude is actively working (37% CPU), so it may lose "
                               "that work. Anything it was writing may be left half done; its editor and terminal stay open, and you can "
                               "start a new session whenever you like.");
    c.verb = QStringLiteral("End 14 programs");
    return new ConfirmView(c);
}

MIREV_GALLERY_VIEW("panel.confirm-free", 440, 0)
{
    return new ConfirmView(Actions::freeConfirmation(GalleryFixtures::snapshot()));
}

MIREV_GALLERY_VIEW("panel.confirm-quit", 440, 0)
{
    const Snapshot snap = GalleryFixtures::snapshot();
    return new ConfirmView(*Actions::runConfirmation(Actions::quitFinding(QStringLiteral("chrome"), 3250 * GalleryFixtures::MiB), snap));
}

// The menu-bar panel over a monitor that has published `snap` (none when it is not sampled).
namespace {

Monitor* monitorOf(const Snapshot& snap, QObject* owner)
{
    Monitor::Services services;
    services.sample = [snap](const Monitor::SampleInput&) { return snap; };
    services.log = [](const QString&, const QJsonObject&) {};
    // Quitting an app only says it quit; nothing of the machine is touched.
    services.quitApp = [](const QString&, double, QObject* context, std::function<void(bool)> done) {
        QTimer::singleShot(0, context, [done] { done(true); });
    };
    auto* monitor = new Monitor(services, owner);
    if (snap.sampled) {
        QEventLoop loop;
        QObject::connect(monitor, &Monitor::snapshotChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        monitor->refresh();
        loop.exec();
    }
    return monitor;
}

MenuBarPanel* panelOf(const Snapshot& snap)
{
    auto* holder = new QObject;
    MenuBarPanel::Services services;
    services.monitor = monitorOf(snap, holder);
    services.asker = new ScriptedAsker({}, true);
    services.asker->setParent(holder);
    auto* panel = new MenuBarPanel(services);
    QObject::connect(panel, &QObject::destroyed, holder, &QObject::deleteLater);
    return panel;
}

Snapshot unsampled()
{
    return Snapshot();
}

} // namespace

MIREV_GALLERY_VIEW("panel.menubar-pending", 400, 0)
{
    return panelOf(unsampled());
}

MIREV_GALLERY_VIEW("panel.menubar-calm", 400, 0)
{
    return panelOf(GalleryFixtures::calmSnapshot());
}

MIREV_GALLERY_VIEW("panel.menubar-findings", 400, 0)
{
    return panelOf(GalleryFixtures::snapshot());
}

// The disk nearly full alone turns the dot red: its row says so in the dot's colour, the tip beside
// it stays a grey tip.
MIREV_GALLERY_VIEW("panel.menubar-disk-critical", 400, 0)
{
    Snapshot snap = GalleryFixtures::calmSnapshot();
    const Finding disk = GalleryFixtures::diskFinding(QStringLiteral("Only 6 GB of disk is free \u2014 it can fill up quickly"));
    Finding indexing;
    indexing.id = QStringLiteral("indexing");
    indexing.severity = Finding::Severity::info;
    indexing.title = QStringLiteral("File indexing / media analysis is busy (tracker-miner-f 41%)");
    indexing.evidence = QStringLiteral("expected after large deletes or updates; it settles on its own");
    indexing.remedy = Remedy::advice(QStringLiteral("Wait; it stops by itself"));
    snap.findings = {disk, indexing};
    snap.breaches = {QStringLiteral("disk 6 GB free")};
    return panelOf(snap);
}

MIREV_GALLERY_VIEW("panel.menubar-quit-only", 400, 0)
{
    return panelOf(GalleryFixtures::quitOnlySnapshot());
}

// Many small programs, none of which the bar draws (each under 1 % of the memory, all of them under
// 2 %): the line under the bar still counts what they hold.
MIREV_GALLERY_VIEW("panel.menubar-many-small", 400, 0)
{
    Snapshot snap = GalleryFixtures::calmSnapshot();
    snap.processes.clear();
    const uint64_t each = std::max<uint64_t>(Monitor::physicalRAM() / 5000, GalleryFixtures::MiB);
    for (int i = 0; i < 60; ++i) {
        Proc p = GalleryFixtures::proc(2000 + i, 1, QStringLiteral("/usr/bin/small-%1").arg(i), 1);
        p.footprintBytes = each;
        snap.processes << p;
    }
    snap.groups = Classifier::groups(snap.processes);
    return panelOf(snap);
}

// Only a busy program holds memory: each row's End asks first, and the amount says so above a Free
// button with nothing to end at once.
MIREV_GALLERY_VIEW("panel.menubar-busy-only", 400, 0)
{
    Snapshot snap = GalleryFixtures::snapshot();
    QList<Finding> busy;
    for (Finding f : snap.findings)
        if (f.remedy.kind == Remedy::Kind::killTrees) {
            f.caution = QStringLiteral("vite is actively working (80% CPU)");
            busy << f;
        }
    snap.findings = busy;
    return panelOf(snap);
}

// The browser quit from this opening of the panel: one resolved row, then the open findings.
MIREV_GALLERY_VIEW("panel.menubar-resolved", 400, 0)
{
    const Snapshot snap = GalleryFixtures::snapshot();
    MenuBarPanel* panel = panelOf(snap);
    for (const Finding& f : snap.findings) {
        if (f.remedy.kind != Remedy::Kind::quitApp)
            continue;
        panel->run(f);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!panel->done().isEmpty())
                loop.quit();
        });
        poll.start(10);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        break;
    }
    return panel;
}

// The autopilot's rows: two of three suggestions, a pause and a demotion that can be undone.
MIREV_GALLERY_VIEW("panel.menubar-autopilot-rows", 400, 0)
{
    MenuBarPanel* panel = panelOf(unsampled());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The demotion with its whole reason, then the pause; the third is not shown.
    const QList<Decision> suggestions {
        { Decision::Action::demote, QStringLiteral("render-loop"), { 4400 }, 0,
          QStringLiteral("95% CPU in the background while your computer is busy") },
        { Decision::Action::pause, QStringLiteral("Slack"), { 4300 }, 0, QStringLiteral("Idle in the background for 2 h") },
        { Decision::Action::restart, QStringLiteral("Code"), { 4200 }, 1800 * GalleryFixtures::MiB,
          QStringLiteral("Its extension host holds 1.8 GB") },
    };
    LiveAction paused;
    paused.decision = { Decision::Action::pause, QStringLiteral("Slack"), { 4300 }, 0, {} };
    paused.at = now.addSecs(-30);
    LiveAction demoted;
    demoted.decision = { Decision::Action::demote, QStringLiteral("cargo"), { 4400 }, 0, {} };
    demoted.at = now.addSecs(-550);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(panel->suggestionRows(suggestions));
    for (QWidget* row : panel->liveRows({ paused, demoted }, now))
        layout->addWidget(row);
    QObject::connect(column, &QObject::destroyed, panel, &QObject::deleteLater);
    return column;
}

// A demotion nothing the user can undo would make slow (a program sharing its session group where
// groups share the processor): the row says so and offers no Do it; beside it, one that slows.
MIREV_GALLERY_VIEW("panel.menubar-autopilot-cant-slow", 400, 0)
{
    MenuBarPanel* panel = panelOf(unsampled());
    const QList<Decision> suggestions {
        { Decision::Action::demote, QStringLiteral("render-loop"), { 4400 }, 0,
          QStringLiteral("95% CPU in the background while your computer is busy") },
        { Decision::Action::demote, QStringLiteral("cargo"), { 4500 }, 0,
          QStringLiteral("88% CPU in the background while your computer is busy") },
    };
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(AutopilotRows::suggestions(suggestions, nullptr, panel->palette(), [](const Decision& d) {
        return d.target == QLatin1String("render-loop") ? Lever::Slowing::none : Lever::Slowing::autogroup;
    }));
    QObject::connect(column, &QObject::destroyed, panel, &QObject::deleteLater);
    return column;
}

// The legend under the info button, for a sample with findings and an app to quit: the popup the
// button opens, drawn at the size it opens with.
MIREV_GALLERY_VIEW("panel.menubar-legend", 0, 0)
{
    MenuBarPanel* panel = panelOf(GalleryFixtures::snapshot());
    panel->setAttribute(Qt::WA_DontShowOnScreen);
    panel->show();
    panel->toggleLegend();
    QWidget* popup = panel->legendPopover();
    auto* picture = new QLabel;
    picture->setPixmap(popup->grab());
    picture->setFixedSize(popup->size());
    QObject::connect(picture, &QObject::destroyed, panel, &QObject::deleteLater);
    return picture;
}
