/*
 * Finds no causes, calls no alert due and records nothing, whatever it is given.
 */
#include "Core/AlertPolicy.h"

AlertPolicy::Causes AlertPolicy::causes(const QList<Finding>&)
{
    return {};
}

QSet<QString> AlertPolicy::due(const QSet<QString>&, const QSet<QString>&, bool, const QDateTime&)
{
    return {};
}

void AlertPolicy::record(const QSet<QString>&, const QDateTime&)
{
}
