// Gallery views of the agent sessions page: the page with sessions, with leftovers only, empty and
// before the first sample; the leftovers strip and the one-session ring.
#include "Gallery.h"
#include "GalleryFixtures.h"

#include "App/Sessions/LeftoverStrip.h"
#include "App/Sessions/SessionRing.h"
#include "App/Sessions/SessionsView.h"
#include "Core/Diagnosis/Diagnoser.h"

using GalleryFixtures::MiB;
using GalleryFixtures::proc;

namespace {

// A fixed time, shared by the page's clock and the start times below, so the ages drawn are the
// same from run to run.
const QDateTime now{QDate(2026, 12, 13), QTime(14, 5, 9), Qt::UTC};

Clock at()
{
    return [] { return now; };
}

// Changes its own copy of the process and counts back from now: 42 * 60 seconds puts the start at
// 13:23:09.
Proc startedAgo(Proc p, int64_t seconds)
{
    p.started = now.addSecs(-seconds);
    return p;
}

AgentSession agent(int32_t id, const QString& tool, QList<Proc> members)
{
    return AgentSession{id, tool, true, std::move(members)};
}

// A finding whose remedy ends the given roots, with the gain given in MiB. A caller that needs a
// leftover which is not to be ended replaces the remedy afterwards, so empty roots will do for the
// database.
Finding orphanFinding(const QString& id, QList<int32_t> roots, uint64_t mb)
{
    Finding f;
    f.id = id;
    f.severity = Finding::Severity::warn;
    f.title = QStringLiteral("Left behind");
    f.remedy = Remedy::killTrees(std::move(roots));
    f.gainBytes = mb * MiB;
    return f;
}

// Three live sessions with three, two and one members; a session's id is the pid of its first
// member. The ring captions rely on this order, and the hovered view on the id 5120.
QList<AgentSession> sessions()
{
    return {
        agent(4120, QStringLiteral("claude"),
              {startedAgo(proc(4120, 1300, QStringLiteral("claude"), 520, 12), 42 * 60),
               startedAgo(proc(4130, 4120, QStringLiteral("node /home/ada/.npm/_npx/mcp-server/index.js"), 140), 40 * 60),
               startedAgo(proc(4131, 4120, QStringLiteral("/usr/bin/rg --json needle"), 30), 60)}),
        agent(5120, QStringLiteral("cursor"),
              {startedAgo(proc(5120, 1300, QStringLiteral("cursor-agent"), 610, 3), 5 * 3600),
               startedAgo(proc(5121, 5120, QStringLiteral("node /home/ada/shop/node_modules/.bin/next dev"), 780), 5 * 3600)}),
        agent(6120, QStringLiteral("codex"), {startedAgo(proc(6120, 1300, QStringLiteral("codex"), 180, 1), 3 * 86400)}),
    };
}

Snapshot withSessions(bool leftovers)
{
    Snapshot s = GalleryFixtures::snapshot();
    // Clears the fixture's findings, so the ones set at the end are the whole list, and without
    // leftovers the list stays empty.
    s.findings.clear();
    s.sessions = sessions();
    for (const AgentSession& a : s.sessions)
        for (const Proc& p : a.members)
            s.processes.append(p);
    if (!leftovers)
        return s;
    const Proc vite = startedAgo(proc(4711, 1, QStringLiteral("node /home/ada/shop/node_modules/.bin/vite --port 5173"), 640), 3 * 3600);
    const Proc postgres = startedAgo(proc(6000, 1, QStringLiteral("postgres: walwriter"), 48), 9 * 86400);
    const Proc server = startedAgo(proc(7000, 1, QStringLiteral("/usr/bin/python3 /home/ada/notebooks/a-very-long-folder-name/serve_the_notebook_for_everyone.py"), 212), 26 * 3600);
    const Proc watcher = startedAgo(proc(7100, 1, QStringLiteral("/usr/bin/watchman --foreground"), 96, 40), 75 * 60);
    s.orphans = {vite, postgres, server, watcher};
    Finding db = orphanFinding(QStringLiteral("db:6000"), {}, 0);
    // Advice replaces the kill remedy, and neverReason says why there is nothing to end. The kept
    // finding below is made the same way.
    db.remedy = Remedy::advice(QStringLiteral("Stop it with its service manager."));
    db.neverReason = QStringLiteral("a database server");
    Finding kept = orphanFinding(QStringLiteral("orphan:7000"), {7000}, 0);
    kept.remedy = Remedy::advice(QStringLiteral("Kept"));
    // Taken from Diagnoser and not written out, so the fixture follows the program's own text.
    kept.neverReason = Diagnoser::keptReason();
    Finding busy = orphanFinding(QStringLiteral("orphan:7100"), {7100}, 96);
    // A caution leaves the kill remedy in place: the busy leftover still has a root to end, unlike
    // db and kept.
    busy.caution = QStringLiteral("busy");
    s.findings = {orphanFinding(QStringLiteral("orphan:4711"), {4711}, 640), busy, db, kept};
    return s;
}

SessionsView* page(const Snapshot& snap, const std::optional<QString>& result = std::nullopt, const QString& subject = {})
{
    // No monitor is made here: present() hands the snapshot over directly. The result line comes
    // after it, on a page that already has its sessions.
    auto* view = new SessionsView(nullptr, nullptr, nullptr, at());
    view->present(snap);
    if (result)
        view->showResult(*result, false, subject);
    return view;
}

} // namespace

MIREV_GALLERY_VIEW("sessions.page", 820, 560)
{
    return page(withSessions(true));
}

// The page in the main window at its default size: the ring gives way to the list.
MIREV_GALLERY_VIEW("sessions.page-narrow", 744, 560)
{
    return page(withSessions(true));
}

MIREV_GALLERY_VIEW("sessions.page-no-leftovers", 820, 560)
{
    return page(withSessions(false));
}

MIREV_GALLERY_VIEW("sessions.page-result", 820, 560)
{
    return page(withSessions(true), QStringLiteral("3 ended · 0 survivors · 1\u00A0330\u00A0MB"));
}

// A refusal reads as one: the caution mark, never the success mark.
MIREV_GALLERY_VIEW("sessions.page-refused", 820, 640)
{
    return page(withSessions(true), QStringLiteral("Left running: kept \u2014 you asked; remove it from Kept running in "
                                                   "Settings to end it (mcp-server, pid 5130)."));
}

MIREV_GALLERY_VIEW("sessions.page-hovered", 820, 560)
{
    SessionsView* view = page(withSessions(false));
    view->setHovered(5120);
    return view;
}

MIREV_GALLERY_VIEW("sessions.page-leftovers-only", 820, 560)
{
    Snapshot s = withSessions(true);
    // The one entry is an ended session: alive is false, the id is -1, and its member is vite, the
    // first orphan. Replacing the list removes the three live sessions while the four orphans
    // stay.
    AgentSession ended{-1, QStringLiteral("ended sessions"), false, {s.orphans.first()}};
    s.sessions = {ended};
    return page(s);
}

MIREV_GALLERY_VIEW("sessions.page-empty", 820, 560)
{
    Snapshot s = GalleryFixtures::calmSnapshot();
    return page(s);
}

// End session ended the only one: the empty state, and under it the line of the session it ended.
MIREV_GALLERY_VIEW("sessions.page-ended-empty", 820, 560)
{
    // The subject is worked out from the session itself, not from the snapshot shown, and with the
    // same now as the page's clock.
    const AgentSession ended = sessions().first();
    return page(GalleryFixtures::calmSnapshot(), QStringLiteral("3 ended \u00B7 0 survivors \u00B7 1\u00A0330\u00A0MB"),
                SessionsView::sessionSubject(ended, now));
}

// Sessions started later: the line still names the one it ended.
MIREV_GALLERY_VIEW("sessions.page-ended-later", 820, 560)
{
    // 4242 is not an id in sessions(), whose claude is 4120, so the subject has to tell two claude
    // sessions apart. This one started 26 hours before now, at 12:05:09 the day before.
    const AgentSession ended = agent(4242, QStringLiteral("claude"), {startedAgo(proc(4242, 1300, QStringLiteral("claude"), 300), 26 * 3600)});
    return page(withSessions(false), QStringLiteral("3 ended \u00B7 0 survivors \u00B7 1\u00A0330\u00A0MB"),
                SessionsView::sessionSubject(ended, now));
}

MIREV_GALLERY_VIEW("sessions.page-reading", 820, 560)
{
    return page(Snapshot{});
}

MIREV_GALLERY_VIEW("sessions.leftover-strip", 520, 0)
{
    return new LeftoverStrip(withSessions(true), nullptr, at());
}

MIREV_GALLERY_VIEW("sessions.session-ring", 0, 0)
{
    // The captions state the member counts by hand: all[0] has three and all[1] two, so a change
    // to sessions() has to be carried over here.
    const QList<AgentSession> all = sessions();
    AgentSession one{9, QStringLiteral("claude"), true, {proc(9, 1, QStringLiteral("claude"), 300)}};
    return Gallery::row({Gallery::captioned(QStringLiteral("72, three members"), new SessionRing(all[0], 72)),
                         Gallery::captioned(QStringLiteral("72, one member"), new SessionRing(one, 72)),
                         Gallery::captioned(QStringLiteral("160, two members"), new SessionRing(all[1], 160))});
}
