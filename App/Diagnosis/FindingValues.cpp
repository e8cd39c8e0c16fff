// The values behind a finding's views: face, plain name and sentence, tone, amount and the kept word.
#include "App/Diagnosis/FindingValues.h"

#include "App/Design/Plain.h"
#include "App/Design/Words.h"
#include "App/Panel/Confirm.h"
#include "Core/Base/Fmt.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Platform/Base/PlatformWords.h"

FindingValues::FindingValues(const Finding& f, const Snapshot& snap, const QDateTime& now)
    : face(f, snap, now)
    , name(Fmt::visible(Plain::name(f, face)))
    , sentence(Fmt::visible(Plain::sentence(f, face, snap)))
    , tone(::tone(f))
    , amountBytes(f.gainBytes > 0 ? f.gainBytes : face.heldBytes)
{
    // What is shown of the names in it is as they are: nothing in them reorders or hides the text.
    face.name = Fmt::visible(face.name);
    face.sub = Fmt::visible(face.sub);
    face.does = Fmt::visible(face.does);
    if (f.id == QLatin1String("disk")) {
        cardAmount = rowAmount = Diagnoser::diskFreeText(snap.stats.diskFreeBytes);
    } else {
        cardAmount = Fmt::mb(amountBytes);
        const auto amount = Fmt::amount(amountBytes);
        rowAmount = amount[0] + QLatin1Char(' ') + amount[1];
    }
    markWord = Words::markWord(f);
}

QString FindingValues::accessibleName(const Finding& f, const FindingValues& values)
{
    // The word the mark shows: "kept" for a kept one, the running work's own word.
    QString label = values.name + QStringLiteral(". ") + values.sentence + QStringLiteral(". ")
        + values.markWord.value_or(Tones::word(values.tone)) + QStringLiteral(". ");
    if (f.gainBytes > 0)
        label += Fmt::mb(f.gainBytes) + QStringLiteral(" back");
    return label;
}

QString FindingValues::shortcutHelp(const QString& does)
{
    QString help = does;
    if (!help.isEmpty())
        help[0] = help[0].toUpper();
    return help + QStringLiteral(" (") + PlatformWords::shortcutPrefix() + QStringLiteral("Backspace when selected)");
}
