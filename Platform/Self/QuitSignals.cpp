// SIGTERM, SIGINT and SIGHUP turned into a normal quit of the event loop.
#include "Platform/Self/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace QuitSignals {
namespace {

// The event loop reads index 0 and the handler writes index 1; -1 means install() has not made the
// pair yet.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    // Only async-signal-safe calls here.
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool install(QCoreApplication& app)
{
    if (signalPipe[0] >= 0)
        return true;
    // Non-blocking, so a full buffer cannot stall the handler and the read loop below ends once
    // the buffer is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Slow system calls that a signal interrupts are resumed where possible, rather than failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    return true;
}

} // namespace QuitSignals
