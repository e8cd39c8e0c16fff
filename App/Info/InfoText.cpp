// The texts of the pages' explanations, with the platform's own words.
#include "App/Info/InfoText.h"

#include "Core/Base/Fmt.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Disk/DiskScanner.h"
#include "Platform/Base/Decimal.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Files/Folders.h"
#include "Platform/Self/AppInfo.h"

#include <QFileInfo>

namespace InfoText {

namespace {

// The word comes from PlatformWords on each call, so the sentences below carry no platform name of
// their own. It has to read well after "this" and "your", as in "Logs stay on this " + computer().
QString computer()
{
    return PlatformWords::computer();
}

QString system()
{
    return PlatformWords::system();
}

// Puts the platform's shortcut prefix directly before rest with nothing between them, so any
// separator has to be part of the prefix itself. The texts pass "Backspace", "R" and "Q".
QString key(const QString& rest)
{
    return PlatformWords::shortcutPrefix() + rest;
}

// What the disk scan measures, as its places are on this computer: the caches that have a place here
// and the folders they lie in, with "~" for the home folder.
QString scanned()
{
    // Two lists filled in one pass, each in the order of places(). They can end up with different
    // lengths: three caches under one parent folder give three labels but a single folder.
    QStringList labels;
    QStringList folders;
    for (const DiskScanner::Cache& cache : DiskScanner::places().caches) {
        // A cache with an empty path has no place on this computer. It is skipped before either
        // list is touched, so the sentence names neither the tool nor a folder for it.
        if (cache.path.isEmpty())
            continue;
        // "pnpm cache" is "pnpm" among caches.
        const QString name = cache.label.endsWith(QLatin1String(" cache")) ? cache.label.chopped(6) : cache.label;
        // Two caches can share a name once " cache" is cut off, for example "pnpm" and "pnpm
        // cache". The test runs on the shortened name, so such a pair is named once.
        if (!labels.contains(name))
            labels.append(name);
        // QFileInfo::path() gives the parent folder by working on the text alone, so the cache
        // need not exist yet. A cache at /home/me/.cache/pnpm contributes /home/me/.cache, which
        // Folders::display then turns into the form shown to the user.
        const QString folder = Folders::display(QFileInfo(cache.path).path());
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // Joins a list the way a sentence does: a, b, c becomes "a, b and c", a and b become "a and
    // b", and a single item stays as it is. The list is taken by value because takeLast shortens
    // it, and the caller's list must stay whole.
    const auto listed = [](QStringList items) {
        // The last item is split off only when there are at least two. A lone item stays in the
        // list, so join returns it without an "and" before it.
        const QString last = items.size() > 1 ? items.takeLast() : QString();
        return items.join(QStringLiteral(", ")) + (last.isEmpty() ? QString() : QStringLiteral(" and ") + last);
    };
    // Only the folders, cache names and build folders are filled in. The 50 MB and the 30 days are
    // plain words in the sentence, so a change of those limits in the scanner has to be repeated
    // here by hand.
    return QStringLiteral("Caches over 50 MB in ") + listed(folders) + QStringLiteral(" (") + labels.join(QStringLiteral(", "))
        + QStringLiteral("), old Playwright browsers, Claude Code transcripts of projects quiet for 30 days, and build "
                         "folders (") + namedBuildFolders().join(QStringLiteral(", "))
        + QStringLiteral(") of projects untouched for 30 days.");
}

// Builds the diagnosis page from three sources: the installed memory comes in as ram, the swap in
// use and the time come from the snapshot, and Mirev's own numbers come from the process whose id
// is ownPid. The numbers are formatted first and then set into the fixed sentences.
QList<InfoSection> diagnosis(const Snapshot& snap, uint64_t ram, int64_t ownPid)
{
    const QString memory = Fmt::ram(ram);
    // The divisor is 2 to the power 30, 1073741824 bytes, so 1610612736 bytes of swap give 1.5
    // before formatting. Both sides are turned into double first; an integer division would drop
    // the fraction.
    const QString swap = Decimal::fixed1(double(snap.stats.swapUsedBytes) / double(uint64_t(1) << 30));
    // Starts as the sentence that holds in every case. If the snapshot has no process with ownPid,
    // for example before the first sample, this is the whole paragraph and no made-up numbers
    // appear.
    QString itself = QStringLiteral("Logs stay on this ") + computer() + QStringLiteral(".");
    for (const Proc& p : snap.processes) {
        if (p.id != ownPid)
            continue;
        // The live numbers go in front and the sentence about the logs is appended from the old
        // value of itself. The time is the snapshot's, not the present moment, so it tells how old
        // the numbers are.
        itself = Fmt::mb(p.footprintBytes) + QStringLiteral(" of memory, ") + Decimal::fixed1(p.cpuPercent)
            + QStringLiteral("% CPU. Read at ") + AppInfo::time(snap.takenAt) + QStringLiteral(". ") + itself;
        break;
    }
    // The order of this list is the order on the page. The 5% CPU named in the safety check is
    // literal text and appears again in the processes page's "Safe to end?", so the two have to be
    // changed together.
    return {
        { QStringLiteral("You can free (reclaimable)"),
          QStringLiteral("What Free ends now, plus what comes back when you quit an app yourself. A quit is an "
                         "estimate: a browser gives back about half of what it holds.") },
        { QStringLiteral("Free"),
          QStringLiteral("Ends only what passed the safety check, after one confirmation. Quit is per app and never "
                         "part of Free.") },
        { QStringLiteral("Safety check (the Safety gate)"),
          QStringLiteral("Nothing is ended that is, or runs, a database, a build, an install, a terminal session "
                         "(tmux, screen), part of your desktop or of ")
              + system()
              + QStringLiteral(", or Mirev itself; nothing working harder than 5% CPU is ended without its own "
                               "confirmation. An AI coding session is never part of Free or of a card's button: it "
                               "ends only when you end it yourself (End session\u2026, or End in Processes), after a "
                               "question that names it. A process that is not yours is never ended.") },
        { QStringLiteral("The bars"),
          QStringLiteral("Each block is an app; its icon says which. Grey stays, amber is what Free ends, stripes "
                         "come back when you quit. The line is your ")
              + memory + QStringLiteral(" of memory.") },
        { QStringLiteral("Memory spilled to disk (swap)"),
          QStringLiteral("When apps need more than your ") + memory + QStringLiteral(", ") + system()
              + QStringLiteral(" writes the rest to disk. Disk is much slower than memory, so your ") + computer()
              + QStringLiteral(" slows. Right now: ") + swap + QStringLiteral(" GB.") },
        { QStringLiteral("Map"),
          QStringLiteral("The same memory as a ring: inner = the apps holding it, outer = what each can give back. "
                         "Click a part to see its causes.") },
        { QStringLiteral("Keys"),
          QStringLiteral("Space opens a selected card's details \u00B7 ") + key(QStringLiteral("Backspace"))
              + QStringLiteral(" runs its button \u00B7 ") + key(QStringLiteral("R")) + QStringLiteral(" reads the ")
              + computer() + QStringLiteral(" again.") },
        { QStringLiteral("Mirev itself"), itself },
    };
}

} // namespace

// The switch has no default on purpose of coverage: a compiler that checks enum switches can then
// report a destination added without a title. A value outside the enumerators falls through to the
// empty string at the end.
QString title(Destination page)
{
    switch (page) {
    case Destination::diagnosis:
        return QStringLiteral("How Mirev reads your ") + computer();
    case Destination::sessions:
        return QStringLiteral("About AI coding sessions");
    case Destination::processes:
        return QStringLiteral("About programs");
    case Destination::disk:
        return QStringLiteral("About the disk scan");
    case Destination::history:
        return QStringLiteral("About History");
    case Destination::autopilot:
        return QStringLiteral("How Autopilot learns");
    }
    return {};
}

// The one list behind the disk page's sentence, joined there in this order. It is written by hand
// and not read from the scanner, so a folder added to or dropped from the scan needs the same
// change here.
QStringList namedBuildFolders()
{
    return {QStringLiteral("node_modules"), QStringLiteral("target"), QStringLiteral("build"), QStringLiteral("dist"),
            QStringLiteral(".next"), QStringLiteral(".turbo"), QStringLiteral(".venv"), QStringLiteral("venv"),
            QStringLiteral(".pytest_cache")};
}

// Puts the texts together anew on each call and keeps nothing, so a caller sees new numbers only
// by calling again. The snapshot, ram and ownPid matter only to the diagnosis page, and thresholds
// only to the disk page; the other pages ignore all four.
QList<InfoSection> sections(Destination page, const Snapshot& snap, uint64_t ram, const Thresholds& thresholds,
                            int64_t ownPid)
{
    switch (page) {
    case Destination::diagnosis:
        return diagnosis(snap, ram, ownPid);
    case Destination::sessions:
        return {
            { QStringLiteral("AI coding sessions (agent sessions)"),
              QStringLiteral("Claude Code, Cursor, Codex, Aider and Gemini. Each session starts helpers \u2014 "
                             "servers, browsers, tools \u2014 that hold memory while it runs.") },
            { QStringLiteral("The ring"),
              QStringLiteral("One slice per session, sized by the memory it holds; the total is in the middle. Hover "
                             "a session's row to light its slice. A row's info button (i) lists every program it "
                             "started, with a ring of its own.") },
            { QStringLiteral("Left running after its window closed (orphan, no terminal)"),
              QStringLiteral("A program whose terminal or session has ended but kept running. These are usually "
                             "safe to end.") },
            { QStringLiteral("Left running"),
              QStringLiteral("Each row is one left-running program: how long it has run, the memory it holds, and "
                             "what happens to it. Amber: Free ends it. Square: a database, left alone on purpose. "
                             "Ring: busy, asks first. Grey: on your Keep list.") },
        };
    // The only part filled in here is the shortcut for closing an app. The 3 seconds before a
    // forced stop are plain text and have to follow the code that does the stopping.
    case Destination::processes:
        return {
            { QStringLiteral("Apps \u00B7 Left running \u00B7 Everything"),
              QStringLiteral("Apps groups every helper under its app. Left running shows programs whose window "
                             "closed. Everything is every process.") },
            { QStringLiteral("Safe to end?"),
              QStringLiteral("safe: passes the safety check. asks first: it is busy (over 5% CPU). left alone: a "
                             "database, a build, a coding or terminal session, part of your desktop, a system "
                             "process, Mirev or not yours \u2014 never ended from a button.") },
            { QStringLiteral("Quit and End"),
              QStringLiteral("Quit asks an app to close, like ") + key(QStringLiteral("Q"))
                  + QStringLiteral(", so it can save your work. End stops a program and what it started: a polite "
                                   "stop, then a forced one after 3 seconds.") },
            { QStringLiteral("Keep"),
              QStringLiteral("Keep leaves a program running for good: never in Free or Autopilot. Undo it in "
                             "Settings \u203A Kept running.") },
        };
    // The limit shown is the diskFreeGB passed in, worded by Diagnoser::limitText, so the page
    // follows a changed setting. scanned() asks for the places again on each call.
    case Destination::disk:
        return {
            { QStringLiteral("What the scan looks at"), scanned() },
            { QStringLiteral("Moving to the Trash"),
              QStringLiteral("Each folder is recreated by its tool the next time you build, and you can put any of "
                             "it back from the Trash.") },
            { QStringLiteral("Why disk space matters"),
              QStringLiteral("Mirev warns below ") + Diagnoser::limitText(thresholds.diskFreeGB)
                  + QStringLiteral(" GB free, your limit in Settings. A disk that low can fill up quickly, and on a "
                                   "full disk ") + system()
                  + QStringLiteral(" cannot write: updates, downloads and caches fail, and a program that is saving "
                                   "can lose its work.") },
        };
    case Destination::history:
        return {
            { QStringLiteral("Memory spilled to disk (swap)"),
              QStringLiteral("The line is the hourly average of memory ") + system()
                  + QStringLiteral(" had to write to disk. Lower is faster. The scale stops above the busiest 2% of "
                                   "hours so one spike does not flatten the week; a spike off the scale is named.") },
            { QStringLiteral("The marks"),
              QStringLiteral("A dashed line is a moment Mirev freed memory or you quit an app. The headline is the "
                             "biggest drop in the hour after one.") },
            { QStringLiteral("What was running"),
              QStringLiteral("Each band is an app's memory through time, scaled to that app, so its shape reads. "
                             "Hover the chart for the exact numbers at any hour.") },
            { QStringLiteral("Left running"),
              QStringLiteral("Bars show how long each left-running program lived, and end where Mirev ended it.") },
            { QStringLiteral("Where this comes from"),
              QStringLiteral("Mirev's own log on this ") + computer() + QStringLiteral(", averaged per hour. Nothing "
                                                                                      "leaves your ")
                  + computer() + QStringLiteral(".") },
        };
    // Fixed text throughout: the hour, the week, the 5% and the 10 minutes are not read from any
    // setting, so they have to be kept in step with Autopilot's rules by hand.
    case Destination::autopilot:
        return {
            { QStringLiteral("Learning, not acting yet (shadow mode)"),
              QStringLiteral("Autopilot decides what it would do \u2014 slow, pause or end background work \u2014 "
                             "and writes it down, but acts on nothing.") },
            { QStringLiteral("Would have been wrong (regret)"),
              QStringLiteral("An hour later it checks each choice: if you used the app it would have paused, or the "
                             "work woke up, that choice counts as wrong.") },
            { QStringLiteral("Turning a rule on"),
              QStringLiteral("A rule can act only after a week of choices with fewer than 5% wrong, and only once "
                             "you approve it. Everything it does can be undone for 10 minutes.") },
        };
    }
    return {};
}

} // namespace InfoText
