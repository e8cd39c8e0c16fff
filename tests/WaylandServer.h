// Test support: a Wayland compositor of the test's own (weston on its headless back end).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

// A compositor of the test's own: weston with the headless back end, its socket named `name` in
// the runtime folder of $XDG_RUNTIME_DIR (the test's own, TestSupport.h), ended with the object; no
// socket when weston is missing or does not come up.
class WaylandServer {
public:
    explicit WaylandServer(const QString& name)
    {
        const QString weston = QStandardPaths::findExecutable("weston");
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (weston.isEmpty() || runtime.isEmpty())
            return;
        server_ = std::make_unique<QProcess>();
        // It ends with the test however the test ends; its own clients end with their connection.
        server_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        server_->setProcessChannelMode(QProcess::MergedChannels);
        server_->start(weston, {"--backend=headless-backend.so", "--socket=" + name, "--idle-time=0"});
        const QString socket = runtime + '/' + name;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && server_->state() != QProcess::NotRunning) {
            if (QFileInfo(socket).exists()) {
                socket_ = name.toLocal8Bit();
                return;
            }
            server_->waitForReadyRead(20);
        }
    }
    ~WaylandServer()
    {
        if (!server_ || server_->state() == QProcess::NotRunning)
            return;
        server_->terminate();
        if (!server_->waitForFinished(5000)) {
            server_->kill();
            server_->waitForFinished(5000);
        }
    }
    WaylandServer(const WaylandServer&) = delete;
    WaylandServer& operator=(const WaylandServer&) = delete;

    // The socket's name, for WAYLAND_DISPLAY; empty when there is no compositor.
    QByteArray socket() const { return socket_; }

private:
    std::unique_ptr<QProcess> server_;
    QByteArray socket_;
};
