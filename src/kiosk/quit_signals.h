// The panel and the servers run in the foreground and end cleanly on SIGTERM
// or SIGINT: the signal is turned into a quit of the event loop, outside the
// handler, so the program ends as from any other quit (the panel says it is
// stopping to the service manager, the servers close their connections).
#pragma once

#include <QCoreApplication>

#include <string>

namespace keystrel::kiosk {

// Makes SIGTERM and SIGINT end app's event loop with status 0, and ignores
// SIGPIPE (a client that goes mid-reply is the socket's business). With
// `program` set, the signal is named on stderr as "<program>: stopping on
// SIGTERM". False, with error set, when the signals cannot be caught.
bool quitOnSignals(QCoreApplication &app, std::string &error, const char *program = nullptr);

} // namespace keystrel::kiosk
