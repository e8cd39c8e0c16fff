// ResultMark: the mark of a result line, the same on every page and the panel.
#include "App/Design/ResultMark.h"

namespace ResultMark {

QString symbol(bool done)
{
    return done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle");
}

const RVDynamicColor& colour(bool done)
{
    return done ? RVColor::rvSafe() : RVColor::rvCaution();
}

} // namespace ResultMark
