// A diagnosed cause of slowness and the remedy it offers.
#include "Core/Diagnosis/Finding.h"

std::optional<Finding::Severity> Finding::severityFromRaw(int raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return Severity(raw);
}
