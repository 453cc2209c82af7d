// The link to one music server: the one owner of its transport (commands
// and the song pictures beside them), the one place its address is made from
// the settings, and every question the panel asks it, each a typed call that
// chooses its own reply cap.
#pragma once

#include "protocol/extensions.h"
#include "serverlink/transport.h"
#include "servers/reply_caps.h"
#include "servers/server_link.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace keystrel::servers {

class MusicLink : public ServerLink
{
    Q_OBJECT

public:
    // On a command channel of its own.
    explicit MusicLink(QObject *parent = nullptr);
    // On the transport given, which the link takes over (tests give it a
    // scripted one).
    explicit MusicLink(serverlink::Transport *transport, QObject *parent = nullptr);

    // "http://<HostIPn>:<HostPortn>/" from [Section2] of the settings file.
    static QByteArray urlFromSettings(const std::string &iniPath, int server);
    // Binds the link to music server n (1 to 4) as the settings name it.
    // Requests of the server before go on: its caller ends those that must
    // not hold the link for the new one.
    void bind(const std::string &iniPath, int server);
    // Where the bound server is, "host:port", as the settings hold it.
    QByteArray hostAndPort() const;

    // The playlist's length (0 for an answer that is none).
    QCoro::Task<int> playlistLength(RequestId *id = nullptr);
    // The playlist's file list, at most capBytes; cut tells that the server
    // had more, of which the whole entries within the cap were kept.
    struct FileList
    {
        QByteArray text;
        bool cut = false;
    };
    QCoro::Task<FileList> playlistFiles(qint64 capBytes = kMaxListReplyBytes, RequestId *id = nullptr);
    // The current song's number from 0, as the server answered it.
    QCoro::Task<QByteArray> currentSong(RequestId *id = nullptr);
    // The poll's joined number, status and length.
    QCoro::Task<QByteArray> status(RequestId *id = nullptr);
    QCoro::Task<QByteArray> position();
    // A music command the section's rules made (transport, a song to play,
    // the volume in either dialect, the plugin's name): the answer as it came.
    QCoro::Task<QByteArray> command(QByteArray command, RequestId *id = nullptr);

    // Moves the current song to second `second`.
    QCoro::Task<QByteArray> seek(int second);
    // The picture of song `song` (counted from 0), whole, or empty for
    // none; a new picture asked ends the one before.
    QCoro::Task<QByteArray> cover(int song);
};

} // namespace keystrel::servers
