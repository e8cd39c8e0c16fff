/*
 * Converts actions to their text names and back, the way back by trying each listed action against
 * the forward mapping.
 */
#include "Core/Engine.h"

QString Decision::rawValue(Action action)
{
    switch (action) {
    case Action::demote: return QStringLiteral("demote");
    case Action::pause: return QStringLiteral("pause");
    case Action::end: return QStringLiteral("end");
    case Action::restart: return QStringLiteral("restart");
    }
    // Reached only for a value outside the enum, such as a cast integer.
    return QString();
}

std::optional<Decision::Action> Decision::actionFromRaw(const QString& raw)
{
    for (Action action : allActions)
        if (rawValue(action) == raw)
            return action;
    return std::nullopt;
}
