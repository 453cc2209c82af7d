// A music server's questions, each with its reply cap.
#include "servers/music_link.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "protocol/music_commands.h"
#include "serverlink/command_channel.h"
#include "servers/link_bytes.h"
#include "servers/reply_caps.h"

#include <string_view>

namespace keystrel::servers {

namespace {
namespace music = protocol::music;

// The small cap of 4096 bytes serves the numbers, status words and plain commands; past it the
// bytes that fit are kept.
constexpr serverlink::ReplyCap kStatus = statusReply();
constexpr serverlink::ReplyCap kAnswer = answerReply();

} // namespace

MusicLink::MusicLink(QObject *parent) : MusicLink(new serverlink::CommandChannel, parent) {}

MusicLink::MusicLink(serverlink::Transport *transport, QObject *parent) : ServerLink(transport, parent) {}

// The server number only picks the two keys; the section is the same for all servers.
// hostAndPort() relies on the exact shape built here.
QByteArray MusicLink::urlFromSettings(const std::string &iniPath, int server)
{
    namespace S = keys::section;
    const std::string section = S::name(2);
    const std::string ip = ReadSetting(iniPath, section, S::hostIP(server), S::kHostIPMusicDefault);
    const std::string port = ReadSetting(iniPath, section, S::hostPort(server), S::kHostPortMusicDefault);
    return QByteArray::fromStdString("http://" + ip + ":" + port + "/");
}

void MusicLink::bind(const std::string &iniPath, int server)
{
    bindUrl(urlFromSettings(iniPath, server));
}

QByteArray MusicLink::hostAndPort() const
{
    // "http://" and the closing "/" taken off.
    const QByteArray url = baseUrl();
    // The 8 is the 7 characters in front plus the closing one. For host "err" and port "80" the
    // address has 14 characters, so 6 are taken from position 7: "err:80". An empty address, as
    // without a transport, gives an empty result.
    return url.size() > 8 ? url.mid(7, url.size() - 8) : QByteArray();
}

// ask() fills *id before it first suspends and never touches it afterwards. Without a transport it
// returns before writing, so the caller should start it at 0.
QCoro::Task<int> MusicLink::playlistLength(RequestId *id)
{
    QCoro::Task<QByteArray> asking = ask(bytesOf(music::kPlaylistLength), kStatus, id);
    const QByteArray answer = co_await std::move(asking);
    co_return music::playlistLength(viewOf(answer));
}

QCoro::Task<MusicLink::FileList> MusicLink::playlistFiles(qint64 capBytes, RequestId *id)
{
    FileList list;
    bool cut = false;
    // The flag lives in this coroutine's frame, which outlasts the wait. ask() sets it as the
    // request returns, before a later request can change what the transport reports, so it is
    // copied to the list only after the await.
    QCoro::Task<QByteArray> asking = ask(bytesOf(music::kPlaylistFiles), listReply(capBytes), id, &cut);
    list.text = co_await std::move(asking);
    list.cut = cut;
    co_return std::move(list);
}

QCoro::Task<QByteArray> MusicLink::currentSong(RequestId *id)
{
    QCoro::Task<QByteArray> asking = ask(bytesOf(music::kCurrentNumber), kStatus, id);
    co_return co_await std::move(asking);
}

QCoro::Task<QByteArray> MusicLink::status(RequestId *id)
{
    QCoro::Task<QByteArray> asking = ask(bytesOf(music::kStatusPoll), kStatus, id);
    co_return co_await std::move(asking);
}

// With no id handed out, a caller can end this question only as the current request or through
// endRequests().
QCoro::Task<QByteArray> MusicLink::position()
{
    QCoro::Task<QByteArray> asking = ask(bytesOf(music::kCurrentPosition), kStatus, nullptr);
    co_return co_await std::move(asking);
}

QCoro::Task<QByteArray> MusicLink::command(QByteArray command, RequestId *id)
{
    QCoro::Task<QByteArray> asking = ask(std::move(command), kStatus, id);
    co_return co_await std::move(asking);
}

// An extension, so it takes the larger answer cap instead of the status one.
QCoro::Task<QByteArray> MusicLink::seek(int second)
{
    QCoro::Task<QByteArray> asking = ask(bytesOf(protocol::seekCommand(second)), kAnswer, nullptr);
    co_return co_await std::move(asking);
}

// Goes past ask() to the transport's separate transfer, so the picture is not among the open
// requests and endRequests() does not end it. Song 0 is asked for as the prefix followed by "1".
QCoro::Task<QByteArray> MusicLink::cover(int song)
{
    QPointer<serverlink::Transport> transport = this->transport();
    if (!transport)
        co_return QByteArray();
    // Song numbers on the wire count from 1.
    const QByteArray target = bytesOf(std::string(protocol::kCoverPrefix) + std::to_string(song + 1));
    QCoro::Task<QByteArray> fetching = transport->fetchFile(target, static_cast<qint64>(protocol::kMaxCoverBytes));
    co_return co_await std::move(fetching);
}

} // namespace keystrel::servers
