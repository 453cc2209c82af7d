// Routing of socket reports to the download clients that own the sockets.
//
// A registry of live clients (slots that are reused, never shrunk) and one
// notification sink that watches each subscribed socket with QSocketNotifier
// and hands *readable*, *writable* and *closed* reports, on the UI thread, to
// the client whose SocketHandle matches.
#pragma once

#include <functional>
#include <string>

namespace keystrel::serverlink {

// Notification words: the event in the low 16 bits, an error code (errno) in
// the high 16 bits.
enum SocketEvent : int {
    NotifyReadable = 1,
    NotifyWritable = 2,
    NotifyConnected = 16,
    NotifyClosed = 32,
};

// What the registry needs of a client; DataConnection implements it.
class NotificationTarget
{
public:
    virtual ~NotificationTarget() = default;
    virtual int SocketHandle() const = 0;
    virtual void ProcessMessage(int word) = 0;
};

// The value of SocketHandle when a client has no socket.
inline constexpr int NoSocket = -1;

// Registry. RegisterConnection returns false when the sink cannot be created
// (no application object to run it); the client then stays unregistered.
bool RegisterConnection(NotificationTarget *instance);
void UnregisterConnection(NotificationTarget *instance);
int FindConnection(const NotificationTarget *instance);
int FindFreeSlot();
int FindBySocket(int socket);
void RouteNotification(int socket, int word);

// Work for right after the socket report that is running now: fn runs once
// that report has returned to the sink, before the event loop does anything
// else (a paint, say), in the order asked. Returns false, and leaves fn
// alone, when no report is running (that work itself runs outside one).
bool runAfterReport(std::function<void()> fn);

int slotCount();
int liveCount();
bool notificationSinkExists();

// The socket layer needs no start on this system; kept for the section forms.
bool StartSockets(std::string &description);
void StopSockets();

// Watching. subscribeSocket starts reporting *readable*/*closed* and reports
// *writable* once; armWritable asks for one more *writable* (after a send had
// to wait); watchConnect reports *writable* once when a pending connect ends.
// unsubscribeSocket ends every report for the socket; call it before close().
void subscribeSocket(int socket);
void watchConnect(int socket);
void armWritable(int socket);
void unsubscribeSocket(int socket);

} // namespace keystrel::serverlink
