// SIGTERM, SIGINT and SIGHUP turned into a normal quit of the event loop.
#pragma once

class QCoreApplication;

// SIGTERM, SIGINT and SIGHUP end the program through a normal quit of the application's event
// loop, so whatever runs at quit (aboutToQuit, destructors) runs for them too: the handler only
// writes a byte to a socket pair that the main thread reads.
namespace QuitSignals {
// Once per process; false when the socket pair cannot be made (the signals then keep their
// default action).
bool install(QCoreApplication& app);
}
