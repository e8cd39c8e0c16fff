// A diagnostic source for tests: delivers the payloads the test hands it.
#include "support/FakeDiagnosticSource.h"

void FakeDiagnosticSource::subscribe(Receiver receiver)
{
    receiver_ = std::move(receiver);
    ++subscriptions_;
}

void FakeDiagnosticSource::deliver(const QList<DiagnosticPayload>& payloads) const
{
    if (receiver_)
        receiver_(payloads);
}
