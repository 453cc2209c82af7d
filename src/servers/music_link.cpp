// A music server's questions, each with its reply cap.
#include "servers/music_link.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "protocol/music_commands.h"
#include "serverlink/command_channel.h"
#include "servers/feature_question.h"
#include "servers/link_bytes.h"
#include "servers/reply_caps.h"

#include <string_view>

namespace keystrel::servers {

namespace {
namespace music = protocol::music;

constexpr serverlink::ReplyCap kStatus = statusReply();
constexpr serverlink::ReplyCap kAnswer = answerReply();

} // namespace

MusicLink::MusicLink(QObject *parent) : MusicLink(new serverlink::CommandChannel, parent) {}

MusicLink::MusicLink(serverlink::Transport *transport, QObject *parent) : QObject(parent), m_transport(transport)
{
    if (transport)
        transport->setParent(this);
}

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

void MusicLink::bindUrl(const QByteArray &url)
{
    // "http://" and the closing "/" taken off.
    m_hostAndPort = url.mid(7, url.size() - 8);
    if (m_transport)
        m_transport->setBaseUrl(url);
}

QByteArray MusicLink::baseUrl() const
{
    return m_transport ? m_transport->baseUrl() : QByteArray();
}

bool MusicLink::answering() const
{
    return !m_transport || m_transport->answering();
}

bool MusicLink::busy() const
{
    return m_transport && m_transport->busy();
}

void MusicLink::endRequest(RequestId id)
{
    if (m_transport)
        m_transport->endRequest(id);
}

void MusicLink::endCurrentRequest()
{
    if (m_transport)
        m_transport->endRequest(m_transport->currentRequest());
}

void MusicLink::endRequests()
{
    ++m_endings;
    m_open.endAll(m_transport.data());
}

QCoro::Task<QByteArray> MusicLink::ask(QByteArray command, serverlink::ReplyCap cap, RequestId *id)
{
    QPointer<MusicLink> self(this);
    QPointer<serverlink::Transport> transport = m_transport;
    if (!transport)
        co_return QByteArray();
    // Named first (see ARCHITECTURE.md, coroutines); after the suspension
    // the link is reached only through its guard, as it may be gone.
    RequestId own = 0;
    QCoro::Task<QByteArray> asking = transport->request(std::move(command), cap, &own);
    if (id)
        *id = own;
    m_open.add(own);
    QByteArray answer = co_await std::move(asking);
    if (self)
        self->m_open.remove(own);
    co_return std::move(answer);
}

QCoro::Task<int> MusicLink::playlistLength(RequestId *id)
{
    QCoro::Task<QByteArray> asking = ask(bytesOf(music::kPlaylistLength), kStatus, id);
    const QByteArray answer = co_await std::move(asking);
    co_return music::playlistLength(viewOf(answer));
}

QCoro::Task<MusicLink::FileList> MusicLink::playlistFiles(qint64 capBytes, RequestId *id)
{
    QPointer<MusicLink> self(this);
    QPointer<serverlink::Transport> transport = m_transport;
    if (!transport)
        co_return FileList {};
    RequestId own = 0;
    QCoro::Task<QByteArray> asking
        = transport->request(bytesOf(music::kPlaylistFiles), listReply(capBytes), &own);
    if (id)
        *id = own;
    m_open.add(own);
    FileList list;
    list.text = co_await std::move(asking);
    list.cut = transport && transport->lastReplyCut();
    if (self)
        self->m_open.remove(own);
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

QCoro::Task<protocol::Features> MusicLink::features()
{
    QPointer<MusicLink> self(this);
    const QByteArray binding = baseUrl();
    if (m_features && m_featuresOf == binding)
        co_return *m_features;
    const int endings = m_endings;
    RequestId id = 0;
    QCoro::Task<protocol::Features> asking = askFeatures(m_transport.data(), &id);
    m_open.add(id);
    const protocol::Features features = co_await std::move(asking);
    if (self)
        self->m_open.remove(id);
    // An answer about a server the link has left since is not kept; nor
    // the empty one of a question ended meanwhile, which is not the server's.
    if (self && self->baseUrl() == binding && self->m_endings == endings) {
        self->m_featuresOf = binding;
        self->m_features = features;
    }
    co_return features;
}

QCoro::Task<QByteArray> MusicLink::seek(int second)
{
    QCoro::Task<QByteArray> asking = ask(bytesOf(protocol::seekCommand(second)), kAnswer, nullptr);
    co_return co_await std::move(asking);
}

QCoro::Task<QByteArray> MusicLink::cover(int song)
{
    QPointer<serverlink::Transport> transport = m_transport;
    if (!transport)
        co_return QByteArray();
    // Song numbers on the wire count from 1.
    const QByteArray target = bytesOf(std::string(protocol::kCoverPrefix) + std::to_string(song + 1));
    QCoro::Task<QByteArray> fetching
        = transport->fetchFile(target, static_cast<qint64>(protocol::kMaxCoverBytes));
    co_return co_await std::move(fetching);
}

} // namespace keystrel::servers
