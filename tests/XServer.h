// Test support: an X server of the test's own (Xvfb).
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

// An X server of the test's own (Xvfb), ended with the object; no display when Xvfb is missing or
// does not come up.
class XServer {
public:
    XServer()
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            return;
        server_ = std::make_unique<QProcess>();
        // Without -noreset the server starts over whenever its last client leaves, which would
        // race the next client's first requests.
        server_->start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "320x240x24"});
        if (server_->waitForReadyRead(10000))
            display_ = ':' + server_->readLine().trimmed();
    }
    ~XServer()
    {
        if (server_) {
            server_->terminate();
            server_->waitForFinished(5000);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N"; empty when there is no server.
    QByteArray display() const { return display_; }

private:
    std::unique_ptr<QProcess> server_;
    QByteArray display_;
};
