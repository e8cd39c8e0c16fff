// Plain names and sentences of findings, and tidied evidence lines.
#include "App/Design/Plain.h"

#include "Core/Base/Fmt.h"
#include "Platform/Base/PlatformWords.h"

#include <QRegularExpression>

namespace {

// Turns a finding's id into a short name and one sentence, and tidies free text for display. The
// name and the sentence each come from a chain of tests in which exact ids precede prefixes such
// as "db:" and the first match returns; an id that matches nothing falls back to the card face's
// name or the finding's own title. Findings under "holder:" go to a helper that reads their
// figures back out of the title. Only constant strings and compiled patterns are kept between
// calls, so the functions can be called in any order.
bool isTrimmed(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Brings its own leading space so that callers append it straight to a word; with no age it is
// empty and the sentence closes up, as in "Left running with no terminal or window."
QString agePart(const CardFace& face)
{
    return face.age ? QLatin1Char(' ') + Diagnoser::hours(*face.age) : QString();
}

QString holderSentence(const Finding& f)
{
    QString growth;
    static const QString grew = QStringLiteral(" grew ");
    const qsizetype at = f.title.indexOf(grew);
    if (at >= 0) {
        // Relies on the title's wording: "X grew from 2 GB to 6 GB" leaves "from 2 GB to 6 GB",
        // then "from 2 → 6 GB", then "2 → 6 GB", and ends as "Grew 2 → 6 GB. " with a trailing
        // space for the sentence that follows.
        QString rest = f.title.mid(at + grew.size());
        rest.replace(QStringLiteral(" GB to "), QStringLiteral(" → "));
        rest.remove(QStringLiteral("from "));
        growth = QStringLiteral("Grew ") + rest + QStringLiteral(". ");
    }
    // Asked before the test for growth, because this remedy has its own wording whether or not the
    // title tells of growth; without it the text simply starts empty.
    if (f.restartsExtensions()) {
        static const QRegularExpression ordinal(QStringLiteral("\\d+(st|nd|rd|th) time this hour"));
        const QRegularExpressionMatch m = ordinal.match(f.evidence);
        QString text = growth;
        // Evidence holding "3rd time this hour" adds "The 3rd time this hour: an extension is
        // leaking."; evidence without such a count adds nothing.
        if (m.hasMatch())
            text += QStringLiteral("The ") + m.captured(0) + QStringLiteral(": an extension is leaking. ");
        return text + QStringLiteral("Restarting its extensions gives back ") + Fmt::gb(f.gainBytes)
            + QStringLiteral(" GB. Your windows stay open.");
    }
    // From here on the title must tell of growth, so the last return can put it first.
    if (at < 0)
        return QStringLiteral("Holds a large share of your memory right now.");
    return growth + (f.remedy.kind == Remedy::Kind::quitApp ? QStringLiteral("Quitting") : QStringLiteral("Ending"))
        + QStringLiteral(" it gives it all back.");
}

} // namespace

namespace Plain {

QString name(const Finding& finding, const CardFace& face)
{
    const QString& id = finding.id;
    if (id == QLatin1String("leftovers"))
        return QStringLiteral("Leftovers from AI tools");
    if (id == QLatin1String("sessions"))
        return QStringLiteral("AI coding sessions");
    if (id == QLatin1String("thrash"))
        return QStringLiteral("Memory spilling to disk");
    if (id == QLatin1String("disk"))
        return QStringLiteral("Disk almost full");
    if (id == QLatin1String("indexing"))
        return PlatformWords::fileIndexing();
    if (id.startsWith(QLatin1String("automation:")))
        return QStringLiteral("Hidden browser window");
    return face.name;
}

QString sentence(const Finding& finding, const CardFace& face, const Snapshot& snap)
{
    // Comes before the tests on the id, so a finding the user asked to keep says so whatever its
    // kind.
    if (finding.neverReason == Diagnoser::keptReason())
        return QStringLiteral("You asked Mirev to keep this running.");

    const QString& id = finding.id;
    const QString computer = PlatformWords::computer();
    if (id == QLatin1String("leftovers"))
        return QStringLiteral("Left behind by coding sessions that have ended.");
    if (id == QLatin1String("sessions")) {
        // Sessions that have ended can still be in the snapshot, so the live ones are counted
        // rather than the list's size taken: three entries with one ended give "2 running at
        // once".
        int live = 0;
        for (const AgentSession& s : snap.sessions)
            live += s.alive ? 1 : 0;
        return QString::number(live) + QStringLiteral(" running at once, each holding memory.");
    }
    if (id == QLatin1String("thrash"))
        return QStringLiteral("Your ") + computer + QStringLiteral(" is writing memory to disk, which slows it.");
    if (id == QLatin1String("disk"))
        return QStringLiteral("A full disk stops programs from saving. Look for files to delete.");
    if (id == QLatin1String("indexing"))
        return QStringLiteral("Busy after big changes. It stops on its own.");
    if (id.startsWith(QLatin1String("automation:"))) {
        // The word "ago" is joined only to a known age; otherwise it would be left standing alone
        // after "opened it".
        const QString ago = face.age ? agePart(face) + QStringLiteral(" ago") : QString();
        return QStringLiteral("A tool opened it") + ago + QStringLiteral(". It can block your own browser.");
    }
    if (id.startsWith(QLatin1String("db:")))
        return QStringLiteral("A database left running") + agePart(face) + QStringLiteral(". Stop it yourself.");
    if (id.startsWith(QLatin1String("orphan:"))) {
        if (finding.caution)
            return QStringLiteral("Still busy, so it asks before ending.");
        return QStringLiteral("Left running") + agePart(face) + QStringLiteral(" with no terminal or window.");
    }
    if (id.startsWith(QLatin1String("hog:"))) {
        // The kept reason has already returned above, so a reason still set here is a different
        // one.
        if (finding.neverReason)
            return QStringLiteral("Working hard on something it should finish.");
        return QStringLiteral("Working the processor hard without a break.");
    }
    if (id.startsWith(QLatin1String("holder:")))
        return holderSentence(finding);
    if (id.startsWith(QLatin1String("vm:")))
        return QStringLiteral("A virtual machine keeps its memory even when idle.");
    if (id.startsWith(QLatin1String("browser:")))
        return QStringLiteral("Open") + agePart(face) + QStringLiteral(". Quitting gives back about half.");
    return finding.title;
}

QString sentenceCase(const QString& text, bool named)
{
    // The text kept is the half-open range from begin to end: "  disk full " gives 2 and 11, and
    // so "Disk full.". Line breaks are control characters, not space separators, so they stop the
    // trimming.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    // Text of nothing but blanks returns empty here, before its first character is read and before
    // a full stop could be added to nothing.
    if (begin == end)
        return {};
    // The first character may be a surrogate pair, and its upper case more than one character.
    const qsizetype firstLength = text.at(begin).isHighSurrogate() && begin + 1 < end ? 2 : 1;
    const QString first = text.mid(begin, firstLength);
    QString result = (named ? first : first.toUpper()) + text.mid(begin + firstLength, end - begin - firstLength);
    if (!result.endsWith(QLatin1Char('.')) && !result.endsWith(QLatin1Char('!')) && !result.endsWith(QLatin1Char('?')))
        result += QLatin1Char('.');
    return result;
}

QString evidenceItem(const QString& text)
{
    static const QRegularExpression procs(QStringLiteral("(\\d+) procs\\b"));
    QString result = text;
    // The plain search spares most lines the pattern; the pattern then needs digits before the
    // word and a word boundary after it.
    if (result.contains(QLatin1String(" procs")))
        result.replace(procs, QStringLiteral("\\1 processes"));
    static const QString claude = QStringLiteral("claude pid ");
    if (result.startsWith(claude)) {
        QString rest = result.mid(claude.size());
        rest.replace(QLatin1Char(':'), QStringLiteral("):"));
        result = QStringLiteral("Claude Code (pid ") + rest;
    }
    return result;
}

} // namespace Plain
