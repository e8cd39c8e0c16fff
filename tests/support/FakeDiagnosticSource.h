// A diagnostic source for tests: delivers the payloads the test hands it.
#pragma once

#include "Platform/Self/DiagnosticSource.h"

// Delivers what the test hands it.
class FakeDiagnosticSource : public DiagnosticSource {
public:
    void subscribe(Receiver receiver) override;
    void deliver(const QList<DiagnosticPayload>& payloads) const;
    int subscriptions() const { return subscriptions_; }

private:
    Receiver receiver_;
    int subscriptions_ = 0;
};
