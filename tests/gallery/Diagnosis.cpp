// Gallery views of the diagnosis area: finding rows, cards and the evidence sheet, for each kind of verdict.
#include "Gallery.h"
#include "GalleryFixtures.h"

#include "App/Diagnosis/EvidenceSheet.h"
#include "App/Diagnosis/FindingCard.h"
#include "App/Diagnosis/FindingRow.h"
#include "Core/Diagnosis/Diagnoser.h"

namespace {

using GalleryFixtures::MiB;

// The afternoon's sample with a session still at work and one of its helpers on the keep list.
Snapshot sample()
{
    Snapshot s = GalleryFixtures::snapshot();
    AgentSession claude;
    claude.id = 4120;
    claude.tool = QStringLiteral("claude");
    claude.alive = true;
    // Members are copies of the sample's own processes, so the session agrees with the process
    // list in pids and sizes. The id 4120 is the one that caution() would end, and 4130 the one
    // that kept() protects.
    for (const Proc& p : s.processes)
        if (p.id == 4120 || p.id == 4130)
            claude.members.append(p);
    s.sessions = {claude};
    return s;
}

// Fetches a finding of the fixture by id, as a copy. An id that isn't there gives an empty
// Finding, so a changed fixture shows up as a blank row and not as an error.
Finding of(const QString& id)
{
    for (const Finding& f : GalleryFixtures::snapshot().findings)
        if (f.id == id)
            return f;
    return {};
}

// One finding for each kind the fixture already has; the kinds it lacks are put together by hand
// below.
Finding safe() { return of(QStringLiteral("orphan:4711")); }
Finding quit() { return of(QStringLiteral("holder:chrome")); }
Finding advice() { return of(QStringLiteral("thrash")); }

// A finding that may be ended, but with a warning: it has a remedy and a caution text. The gain
// repeats the 660 MB of the evidence line by hand, so the two must be changed together.
Finding caution()
{
    Finding f;
    f.id = QStringLiteral("hog:4120");
    f.severity = Finding::Severity::warn;
    f.title = QStringLiteral("claude has used the processor hard for 2 h");
    f.evidence = QStringLiteral("2 procs · 660 MB · 12% CPU for 2 h");
    f.remedy = Remedy::killTrees({4120});
    f.gainBytes = 660 * MiB;
    f.caution = QStringLiteral("claude is actively working (12% CPU)");
    return f;
}

// Has a remedy that would end a process, but also a reason never to. The reason comes from
// Diagnoser, so the view shows the app's own words for the keep list; no gain is set.
Finding kept()
{
    Finding f;
    f.id = QStringLiteral("orphan:4130");
    f.severity = Finding::Severity::info;
    f.title = QStringLiteral("An MCP server outlived its session");
    f.evidence = QStringLiteral("1 proc · 140 MB · idle 2 h");
    f.remedy = Remedy::killTrees({4130});
    f.neverReason = Diagnoser::keptReason();
    return f;
}

// Only tells something: its remedy is a piece of advice and names no process.
Finding sessions()
{
    Finding f;
    f.id = QStringLiteral("sessions");
    f.severity = Finding::Severity::info;
    f.title = QStringLiteral("1 agent session is running");
    f.evidence = QStringLiteral("claude pid 4120: in ~/shop");
    f.remedy = Remedy::advice(QStringLiteral("Open Agent sessions to see them."));
    return f;
}

// Selected and ending are positions in the list; the default of -1 matches none. With 0 and 1 the
// first row is selected and the second ending. Mind the order: FindingRow takes ending before
// selected, the other way round from here.
QWidget* rows(const QList<Finding>& findings, int selected = -1, int ending = -1)
{
    const Snapshot snap = sample();
    QList<QWidget*> list;
    for (int i = 0; i < findings.size(); ++i)
        list.append(new FindingRow(findings[i], snap, i == ending, i == selected, {}, nullptr));
    return Gallery::column(list, 4, 12);
}

// The same positions as for rows(), with the card's own spacing.
QWidget* cards(const QList<Finding>& findings, int selected = -1, int ending = -1)
{
    const Snapshot snap = sample();
    QList<QWidget*> list;
    for (int i = 0; i < findings.size(); ++i)
        list.append(new FindingCard(findings[i], snap, i == ending, i == selected, {}, nullptr));
    return Gallery::column(list, 8, 12);
}

} // namespace

MIREV_GALLERY_VIEW("diagnosis.finding-rows", 760, 0)
{
    return rows({safe(), quit(), caution(), kept(), advice(), sessions()});
}

MIREV_GALLERY_VIEW("diagnosis.finding-rows-selected-ending", 760, 0)
{
    return rows({safe(), quit(), caution()}, 0, 1);
}

// A name too long for the row is cut; the amount, verdict and button keep their places.
MIREV_GALLERY_VIEW("diagnosis.finding-rows-narrow", 520, 0)
{
    Finding longName = quit();
    // The id and the app to quit are changed together so that both name the same app; everything
    // else stays as in the browser's finding.
    longName.id = QStringLiteral("holder:a-very-long-application-name-that-does-not-fit");
    longName.remedy = Remedy::quitApp(QStringLiteral("a-very-long-application-name-that-does-not-fit"));
    return rows({safe(), kept(), longName});
}

MIREV_GALLERY_VIEW("diagnosis.finding-cards", 320, 0)
{
    return cards({safe(), quit(), caution(), kept(), advice(), sessions()});
}

MIREV_GALLERY_VIEW("diagnosis.finding-cards-selected-ending", 320, 0)
{
    return cards({safe(), quit()}, 0, 1);
}

MIREV_GALLERY_VIEW("diagnosis.evidence-sheet-safe", 520, 0)
{
    return new EvidenceSheet(safe(), sample(), [] {}, [] {});
}

// A program whose name carries a right-to-left override ("dmetsys" that would draw as "systemd"):
// shown as it is, the override escaped.
MIREV_GALLERY_VIEW("diagnosis.evidence-sheet-names-as-they-are", 520, 0)
{
    const QString name = QStringLiteral("\u202Edmetsys");
    Snapshot s = sample();
    // The second process has 7700 as its parent, so the remedy's single root covers both, as the
    // evidence line says.
    s.processes.append(GalleryFixtures::proc(7700, 1, QStringLiteral("/home/ada/bin/") + name + QStringLiteral(" --serve"), 300));
    s.processes.append(GalleryFixtures::proc(7701, 7700, QStringLiteral("/home/ada/bin/") + name + QStringLiteral(" --child"), 20));
    Finding f = safe();
    f.id = QStringLiteral("orphan:7700");
    f.title = name + QStringLiteral(" has been running for 3 h");
    f.evidence = QStringLiteral("2 processes \u00b7 ") + name + QStringLiteral(" (pid 7700)");
    f.remedy = Remedy::killTrees({7700});
    // The finding is copied from the dev server's, whose starter has nothing to do with this
    // program.
    f.startedBy.reset();
    return new EvidenceSheet(f, s, [] {}, [] {});
}

MIREV_GALLERY_VIEW("diagnosis.evidence-sheet-caution", 520, 0)
{
    return new EvidenceSheet(caution(), sample(), [] {}, [] {});
}

MIREV_GALLERY_VIEW("diagnosis.evidence-sheet-kept", 520, 0)
{
    // The first callback is left empty, as for advice: there is nothing this sheet could carry
    // out.
    return new EvidenceSheet(kept(), sample(), {}, [] {});
}

MIREV_GALLERY_VIEW("diagnosis.evidence-sheet-advice", 520, 0)
{
    return new EvidenceSheet(advice(), sample(), {}, [] {});
}

MIREV_GALLERY_VIEW("diagnosis.evidence-sheet-quit", 520, 0)
{
    return new EvidenceSheet(quit(), sample(), [] {}, [] {});
}
