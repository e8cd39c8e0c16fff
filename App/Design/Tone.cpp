// Tones: a finding's tone, and the raw texts, words and colours of the four verdicts.
#include "App/Design/Tone.h"

#include "App/Design/DesignSystem.h"

Tone tone(const Finding& finding)
{
    if (finding.neverReason)
        return Tone::never;
    if (finding.caution)
        return Tone::caution;
    switch (finding.remedy.kind) {
    case Remedy::Kind::advice:
    case Remedy::Kind::scanDisk:
        return Tone::advice;
    case Remedy::Kind::killTrees:
    case Remedy::Kind::quitApp:
        break;
    }
    return Tone::safe;
}

namespace Tones {

const QList<Tone>& allCases()
{
    static const QList<Tone> cases { Tone::safe, Tone::caution, Tone::never, Tone::advice };
    return cases;
}

QString rawValue(Tone tone)
{
    switch (tone) {
    case Tone::safe: return QStringLiteral("safe");
    case Tone::caution: return QStringLiteral("caution");
    case Tone::never: return QStringLiteral("never");
    case Tone::advice: return QStringLiteral("advice");
    }
    return {};
}

std::optional<Tone> fromRawValue(const QString& raw)
{
    for (Tone tone : allCases())
        if (rawValue(tone) == raw)
            return tone;
    return std::nullopt;
}

QString word(Tone tone)
{
    switch (tone) {
    case Tone::safe: return QStringLiteral("safe");
    case Tone::caution: return QStringLiteral("asks first");
    case Tone::never: return QStringLiteral("left alone");
    case Tone::advice: return QStringLiteral("tip");
    }
    return {};
}

QColor color(Tone tone, const QPalette& palette)
{
    switch (tone) {
    case Tone::safe: return RVColor::rvSafe().resolve(palette);
    case Tone::caution: return RVColor::rvCaution().resolve(palette);
    case Tone::never: return RVColor::rvNever().resolve(palette);
    case Tone::advice: return RVColor::secondary(palette);
    }
    return RVColor::secondary(palette);
}

} // namespace Tones
