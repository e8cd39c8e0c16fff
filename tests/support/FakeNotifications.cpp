// A notification service for tests: records what is posted and answers as the test tells it.
#include "support/FakeNotifications.h"

Notifications::Ticket FakeNotifications::post(const NotificationRequest& request)
{
    const uint id = nextId_++;
    remember(id, request.context);
    posts.append({ id, request });
    return id;
}

void FakeNotifications::withdraw(Ticket ticket)
{
    withdrawn.append(uint(ticket));
    deliverClosed(uint(ticket), 3);
}

void FakeNotifications::readPermission()
{
    QMetaObject::invokeMethod(this, [this, answer = permission] { emit permissionRead(answer); }, Qt::QueuedConnection);
}

void FakeNotifications::invoke(uint id, const QString& action)
{
    deliverAction(id, action);
}

void FakeNotifications::close(uint id, uint reason)
{
    deliverClosed(id, reason);
}
