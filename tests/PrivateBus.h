// Test support: a session bus of the test's own.
#pragma once

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

// A session bus of the test's own, started as a child dbus-daemon and stopped with the object.
// It reads no service folders of the machine, so nothing installed can be started on it and
// nothing a test posts reaches the user's desktop, whether or not the test runs under
// dbus-run-session. `activatable` names services the bus claims it can start (the program does
// not exist).
class PrivateBus {
public:
    explicit PrivateBus(const QStringList& activatable = {})
    {
        if (!dir_.isValid()) {
            error_ = QStringLiteral("no temporary folder");
            return;
        }
        QString serviceDir;
        if (!activatable.isEmpty()) {
            serviceDir = QStringLiteral("<servicedir>%1</servicedir>").arg(dir_.path());
            for (const QString& name : activatable) {
                QFile service(dir_.filePath(name + QStringLiteral(".service")));
                service.open(QIODevice::WriteOnly);
                service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2/absent-%1\n").arg(name, dir_.path()).toUtf8());
            }
        }
        QFile config(dir_.filePath(QStringLiteral("bus.conf")));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>%2"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(dir_.path(), serviceDir)
                         .toUtf8());
        config.close();

        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({ QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
            QStringLiteral("--print-address") });
        daemon_.setProcessChannelMode(QProcess::SeparateChannels);
        // It ends with the test however the test ends.
        daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        daemon_.start();
        if (!daemon_.waitForStarted(5000)) {
            error_ = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
            return;
        }
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) { }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty())
            error_ = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(daemon_.readAllStandardError());
    }

    ~PrivateBus()
    {
        for (const QString& name : std::as_const(connections_))
            QDBusConnection::disconnectFromBus(name);
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(3000))
                daemon_.kill();
            daemon_.waitForFinished(3000);
        }
    }

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isValid() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString address() const { return address_; }

    // A connection of its own on this bus, with its own unique name.
    QDBusConnection connect(const QString& name)
    {
        const QString full = QStringLiteral("%1-%2-%3").arg(name).arg(quintptr(this)).arg(connections_.size());
        connections_ << full;
        return QDBusConnection::connectToBus(address_, full);
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString error_;
    QStringList connections_;
};
