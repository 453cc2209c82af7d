// The servers run in the foreground and end cleanly on SIGTERM or SIGINT:
// the signal is turned into a quit of the event loop, outside the handler.
#pragma once

#include <QCoreApplication>

#include <string>

namespace keystrel::serverfront {

// Makes SIGTERM and SIGINT end app's event loop with status 0, and ignores
// SIGPIPE (a client that goes mid-reply is the socket's business). False,
// with error set, when the signals cannot be caught.
bool quitOnSignals(QCoreApplication &app, std::string &error);

} // namespace keystrel::serverfront
