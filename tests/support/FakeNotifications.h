// A notification service for tests: records what is posted and answers as the test tells it.
#pragma once

#include "Platform/Desktop/Notifications.h"

// Records what is posted and answers as told.
class FakeNotifications : public Notifications {
    Q_OBJECT
public:
    struct Posted {
        uint id = 0;
        NotificationRequest request;
    };

    using Notifications::Notifications;

    Ticket post(const NotificationRequest& request) override;
    // Closes it, as the server does, when it is still there.
    void withdraw(Ticket ticket) override;
    void readPermission() override;

    // The server's side: a response to id; ignored unless id was posted here and not closed.
    void invoke(uint id, const QString& action);
    void close(uint id, uint reason = 2);

    QList<Posted> posts;
    QList<uint> withdrawn;   // the ids withdrawn, in order
    Permission permission = Permission::granted;

private:
    uint nextId_ = 1;
};
