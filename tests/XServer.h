// Test support: an X server of the test's own (Xvfb).
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

// An X server of the test's own (Xvfb), ended with the object; no display when Xvfb is missing or
// does not come up.
class XServer {
public:
    explicit XServer(const QString& screen = QStringLiteral("320x240x24"))
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            return;
        server_ = std::make_unique<QProcess>();
        // It ends with the test however the test ends.
        server_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // Without -noreset the server starts over whenever its last client leaves, which would
        // race the next client's first requests.
        server_->start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", screen});
        if (server_->waitForReadyRead(60000))
            display_ = ':' + server_->readLine().trimmed();
    }
    ~XServer() { end(); }

    // Ends the server; false when it did not end within 5 s.
    bool end()
    {
        if (!server_ || server_->state() == QProcess::NotRunning)
            return true;
        server_->terminate();
        if (server_->waitForFinished(5000))
            return true;
        server_->kill();
        server_->waitForFinished(5000);
        return false;
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N"; empty when there is no server.
    QByteArray display() const { return display_; }

private:
    std::unique_ptr<QProcess> server_;
    QByteArray display_;
};

// An X server of the test's own named as this process's $DISPLAY while the object lives; the
// display it named before comes back after.
class OwnDisplay {
public:
    OwnDisplay()
        : before_(qgetenv("DISPLAY"))
    {
        if (!server_.display().isEmpty())
            qputenv("DISPLAY", server_.display());
    }
    ~OwnDisplay() { before_.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", before_); }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // Whether the server came up.
    bool up() const { return !server_.display().isEmpty(); }

private:
    XServer server_;
    QByteArray before_;
};
