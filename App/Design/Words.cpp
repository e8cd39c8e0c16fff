// The wording around findings: headline, calm state, gap line, remedy labels and evidence rows.
#include "App/Design/Words.h"

#include "App/Design/MemoryPicture.h"
#include "App/Design/Tone.h"
#include "Core/Base/Fmt.h"
#include "Core/Gate/Safety.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Platform/Base/PlatformWords.h"

#include <QRegularExpression>

namespace {

std::optional<QString> quitName(const Finding& f)
{
    if (f.remedy.kind == Remedy::Kind::quitApp)
        return f.remedy.text;
    return std::nullopt;
}

const QRegularExpression& automationLabel()
{
    static const QRegularExpression rx(QStringLiteral("(?<=automation ).+?(?= from)"));
    return rx;
}

// What the safety check found in the trees the sheet shows, from the same sample. On the window's
// thread: what the trees' processes hold is not read again (the sampling thread read it for the
// finding, which the sheet shows only when it found the trees safe).
QString treeSentence(const Finding& f, const Snapshot& snap)
{
    QList<Proc> trees;
    QSet<int32_t> seen;
    for (int32_t root : f.remedy.pids)
        for (const Proc& p : ProcessTree::tree(root, snap.processes))
            if (!seen.contains(p.id)) {
                seen.insert(p.id);
                trees.append(p);
            }
    Programs::Sample sample(snap.processes);
    sample.readNothing();
    const Verdict verdict = Safety::check(trees, sample);
    if (verdict.kind == Verdict::Kind::never)
        return QStringLiteral("Not now: its tree holds ") + verdict.text + QStringLiteral(", so Mirev leaves it running.");
    if (verdict.kind == Verdict::Kind::caution)
        return QStringLiteral("Not without asking: ") + verdict.text + QLatin1Char('.');
    const QString what = QStringLiteral(" a database, a build, an install, a coding session, a terminal session, part "
                                        "of the desktop or the system, or Mirev");
    if (trees.isEmpty())
        return QStringLiteral("Nothing of it runs any more.");
    if (trees.size() == 1)
        return QStringLiteral("It is not") + what
            + QStringLiteral(", and it is not working hard (the caution line is 5% CPU).");
    return QStringLiteral("None of the ") + QString::number(trees.size()) + QStringLiteral(" processes in its tree is")
        + what + QStringLiteral(", and none is working hard (the caution line is 5% CPU).");
}

// Whether a sentence begins with the name of a program of the finding's trees, as the safety
// check's reasons name them ("render-loop is actively working"): that name keeps its case.
bool beginsWithName(const QString& text, const Finding& f, const Snapshot& snap)
{
    for (int32_t root : f.remedy.pids)
        for (const Proc& p : ProcessTree::tree(root, snap.processes))
            for (const QString& name : {Classifier::group(p), p.name})
                if (!name.isEmpty() && text.startsWith(name)
                    && (text.size() == name.size() || text.at(name.size()) == QLatin1Char(' ')
                        || text.at(name.size()) == QLatin1Char('\'')))
                    return true;
    return false;
}

} // namespace

namespace Words {

Headline headline(const Snapshot& snap)
{
    QList<const Finding*> candidates;
    for (const Finding& f : snap.findings) {
        if (f.remedy.kind == Remedy::Kind::quitApp && f.gainBytes > 0)
            candidates << &f;
    }
    // Free leads when it has an amount to offer; an app to quit does when it is under 1 MB.
    if (Snapshot::worthFreeing(snap.freeableBytes()) || candidates.isEmpty())
        return {QStringLiteral("you can free"), std::nullopt};

    const Finding* largest = candidates.first();
    QStringList names;
    for (const Finding* f : candidates) {
        if (f->gainBytes > largest->gainBytes)
            largest = f;
        names << *quitName(*f);
    }
    return {QStringLiteral("if you quit ") + names.join(QStringLiteral(" and ")), *largest};
}

Calm calm(const Snapshot& snap, uint64_t ram)
{
    const MemoryPicture picture(snap, ram, 6);
    const uint64_t held = picture.inUse();
    if (snap.breaches.isEmpty() || held == 0)
        return {true, QStringLiteral("Your ") + PlatformWords::computer() + QStringLiteral(" is fine"),
                QStringLiteral("Nothing to free.")};
    // The words follow the breaches there are: memory only when a memory threshold is breached.
    QStringList sentences;
    QStringList others;
    for (const QString& breach : snap.breaches) {
        if (Classifier::isMemoryBreach(breach))
            continue;
        QString sentence = breach;
        if (breach.startsWith(QLatin1String("load ")))
            sentence = QStringLiteral("the processors are busy: ") + breach;
        else if (breach.startsWith(QLatin1String("disk ")))
            sentence = QStringLiteral("the disk is nearly full: ") + breach.mid(5);
        if (!sentence.isEmpty())
            sentence[0] = sentence[0].toUpper();
        others << sentence;
    }
    if (others.size() < snap.breaches.size()) {
        QString pressure = held > ram ? Fmt::gb(held - ram) + QStringLiteral(" GB is spilled to disk")
                                      : QStringLiteral("memory is tight");
        pressure[0] = pressure[0].toUpper();
        sentences << pressure;
        if (!picture.segments.isEmpty()) {
            const MemoryPicture::Segment& top = picture.segments.first();
            sentences << top.label + QStringLiteral(" holds ") + Fmt::gb(top.bytes) + QStringLiteral(" GB");
        }
    }
    sentences << others;
    return {false, QStringLiteral("Nothing is safe to end right now"), sentences.join(QStringLiteral(". ")) + QLatin1Char('.')};
}

QString gapLine(const Snapshot& snap)
{
    QStringList names;
    for (const Finding& f : snap.findings) {
        if (auto name = quitName(f))
            names << *name;
    }
    const QString joined = names.join(QStringLiteral(", "));
    if (snap.freeable().isEmpty()) {
        if (names.isEmpty())
            return QStringLiteral("Nothing is safe to end in one click.");
        return QStringLiteral("Quit ") + joined + QStringLiteral(" yourself to get it back.");
    }
    if (names.isEmpty())
        return QStringLiteral("Only what is safe. You confirm first.");
    return QStringLiteral("Only what is safe. Quit ") + joined + QStringLiteral(" yourself for the rest.");
}

std::optional<QString> remedyLabel(const Finding& finding, const Snapshot& snap)
{
    switch (finding.remedy.kind) {
    case Remedy::Kind::killTrees: {
        if (finding.restartsExtensions())
            return QStringLiteral("Restart…");
        const QList<int32_t>& pids = finding.remedy.pids;
        qsizetype inTrees = 0;
        for (int32_t pid : pids)
            inTrees += ProcessTree::tree(pid, snap.processes).size();
        const qsizetype n = std::max(pids.size(), inTrees);
        if (n < 2)
            return QStringLiteral("End…");
        return QStringLiteral("End ") + QString::number(n) + QStringLiteral("…");
    }
    case Remedy::Kind::quitApp:
        return QStringLiteral("Quit…");
    case Remedy::Kind::advice:
    case Remedy::Kind::scanDisk:
        break;
    }
    return std::nullopt;
}

QList<EvidenceRow> evidence(const Finding& finding, const Snapshot& snap)
{
    QList<EvidenceRow> rows;
    if (finding.startedBy)
        rows.append({QStringLiteral("Started by"), *finding.startedBy});
    if (finding.id.startsWith(QLatin1String("automation:"))) {
        const QRegularExpressionMatch m = automationLabel().match(finding.title);
        if (m.hasMatch())
            rows.append({QStringLiteral("Profile"),
                         QStringLiteral("temporary — an automation instance, not your ") + m.captured(0)});
    }
    const bool kills = finding.remedy.kind == Remedy::Kind::killTrees;
    rows.append({kills ? QStringLiteral("Tree") : QStringLiteral("Evidence"), finding.evidence});

    switch (tone(finding)) {
    case Tone::never:
        rows.append({QStringLiteral("Why it stays"),
                     *finding.neverReason + QStringLiteral(". Mirev never ends it from a button."),
                     beginsWithName(*finding.neverReason, finding, snap)});
        break;
    case Tone::caution:
        rows.append({QStringLiteral("Why it asks first"),
                     *finding.caution
                         + QStringLiteral(". It may lose that work, so it gets its own confirmation and is never part of Free."),
                     beginsWithName(*finding.caution, finding, snap)});
        break;
    case Tone::advice:
        rows.append({QStringLiteral("Why no button"),
                     QStringLiteral("This cause is yours to change; ending something would not fix it.")});
        break;
    case Tone::safe:
        if (auto app = quitName(finding))
            rows.append({QStringLiteral("Why the safety check allows it"),
                         QStringLiteral("Quit is the gentle remedy: ") + *app
                             + QStringLiteral(" gets the request and can ask you about unsaved work, so it is per app and never part of Free.")});
        else
            rows.append({QStringLiteral("Why the safety check allows it"), treeSentence(finding, snap)});
        break;
    }

    switch (finding.remedy.kind) {
    case Remedy::Kind::killTrees:
        rows.append({QStringLiteral("How it ends"),
                     QStringLiteral("start time re-checked · TERM · 3 s · KILL · survivors named")});
        break;
    case Remedy::Kind::quitApp:
        rows.append({QStringLiteral("How it ends"),
                     QStringLiteral("asks ") + finding.remedy.text + QStringLiteral(" to quit · waits up to 30 s · reports a refusal")});
        break;
    case Remedy::Kind::advice:
        rows.append({QStringLiteral("What to do"), finding.remedy.text});
        break;
    case Remedy::Kind::scanDisk:
        rows.append({QStringLiteral("What to do"), QStringLiteral("Scan in Disk; what it finds moves to the Trash")});
        break;
    }
    return rows;
}

bool kept(const Finding& finding)
{
    // The finding's own processes on the keep list, or one in its tree the gate stops at for it.
    return finding.neverReason
        && (*finding.neverReason == Diagnoser::keptReason()
            || finding.neverReason->startsWith(Programs::keptReason() + QStringLiteral(" (")));
}

std::optional<QString> markWord(const Finding& finding)
{
    if (kept(finding))
        return QStringLiteral("kept");
    if (finding.neverReason)
        return Safety::sessionWord(Verdict::never(*finding.neverReason));
    return std::nullopt;
}

} // namespace Words
