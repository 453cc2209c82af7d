// A music server's questions, each with its reply cap.
#include "servers/music_link.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "protocol/music_commands.h"
#include "serverlink/command_channel.h"
#include "servers/feature_question.h"
#include "servers/link_bytes.h"

#include <string_view>

namespace keystrel::servers {

namespace {
namespace music = protocol::music;

constexpr ReplyCap kStatus {MusicLink::kMaxStatusBytes, false, 1024};
constexpr ReplyCap kAnswer {MusicLink::kMaxAnswerBytes, false, 1024};

} // namespace

MusicLink::MusicLink(QObject *parent) : MusicLink(new CommandChannel, parent) {}

MusicLink::MusicLink(Transport *transport, QObject *parent) : QObject(parent), m_transport(transport)
{
    if (transport)
        transport->setParent(this);
}

QByteArray MusicLink::urlFromSettings(const std::string &iniPath, int server)
{
    namespace S = keys::section;
    const std::string section = S::name(2);
    const std::string ip = ReadSetting(iniPath, section, S::hostIP(server), kDefaultHostIP);
    const std::string port = ReadSetting(iniPath, section, S::hostPort(server), kDefaultHostPort);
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

void MusicLink::endAll()
{
    // A copy: each ended request leaves the set as it returns.
    const std::set<RequestId> open = m_open;
    for (RequestId id : open)
        endRequest(id);
}

QCoro::Task<MusicLink::Answer> MusicLink::ask(QByteArray command, ReplyCap cap, RequestId *id)
{
    QPointer<MusicLink> self(this);
    QPointer<Transport> transport = m_transport;
    if (!transport)
        co_return Answer {};
    // Named first (see ARCHITECTURE.md, coroutines); after the suspension
    // only the guarded pointers are used, as the link may be gone.
    RequestId own = 0;
    QCoro::Task<QByteArray> asking = transport->request(std::move(command), cap, &own);
    if (id)
        *id = own;
    m_open.insert(own);
    Answer answer;
    answer.text = co_await std::move(asking);
    answer.cut = transport && transport->lastReplyCut();
    if (self)
        self->m_open.erase(own);
    co_return std::move(answer);
}

QCoro::Task<QByteArray> MusicLink::askText(QByteArray command, ReplyCap cap, RequestId *id)
{
    QCoro::Task<Answer> asking = ask(std::move(command), cap, id);
    Answer answer = co_await std::move(asking);
    co_return std::move(answer.text);
}

QCoro::Task<int> MusicLink::playlistLength(RequestId *id)
{
    QCoro::Task<QByteArray> asking = askText(bytesOf(music::kPlaylistLength), kStatus, id);
    const QByteArray answer = co_await std::move(asking);
    co_return music::playlistLength(viewOf(answer));
}

QCoro::Task<MusicLink::FileList> MusicLink::playlistFiles(qint64 capBytes, RequestId *id)
{
    QCoro::Task<Answer> asking = ask(bytesOf(music::kPlaylistFiles), ReplyCap {capBytes, true, 2048}, id);
    Answer answer = co_await std::move(asking);
    co_return FileList {std::move(answer.text), answer.cut};
}

QCoro::Task<QByteArray> MusicLink::currentSong(RequestId *id)
{
    QCoro::Task<QByteArray> asking = askText(bytesOf(music::kCurrentNumber), kStatus, id);
    co_return co_await std::move(asking);
}

QCoro::Task<QByteArray> MusicLink::status(RequestId *id)
{
    QCoro::Task<QByteArray> asking = askText(bytesOf(music::kStatusPoll), kStatus, id);
    co_return co_await std::move(asking);
}

QCoro::Task<QByteArray> MusicLink::position()
{
    QCoro::Task<QByteArray> asking = askText(bytesOf(music::kCurrentPosition), kStatus, nullptr);
    co_return co_await std::move(asking);
}

QCoro::Task<QByteArray> MusicLink::command(QByteArray command, RequestId *id)
{
    QCoro::Task<QByteArray> asking = askText(std::move(command), kStatus, id);
    co_return co_await std::move(asking);
}

QCoro::Task<protocol::Features> MusicLink::features()
{
    QPointer<MusicLink> self(this);
    const QByteArray binding = baseUrl();
    if (m_features && m_featuresOf == binding)
        co_return *m_features;
    RequestId own = 0;
    QCoro::Task<protocol::Features> asking = askFeatures(m_transport.data(), &own);
    m_open.insert(own);
    const protocol::Features features = co_await std::move(asking);
    if (self)
        self->m_open.erase(own);
    // An answer about a server the link has left since is not kept.
    if (self && self->baseUrl() == binding) {
        self->m_featuresOf = binding;
        self->m_features = features;
    }
    co_return features;
}

QCoro::Task<QByteArray> MusicLink::seek(int second)
{
    QCoro::Task<QByteArray> asking = askText(bytesOf(protocol::seekCommand(second)), kAnswer, nullptr);
    co_return co_await std::move(asking);
}

QCoro::Task<QByteArray> MusicLink::cover(int song)
{
    QPointer<Transport> transport = m_transport;
    if (!transport)
        co_return QByteArray();
    // Song numbers on the wire count from 1.
    const QByteArray target = bytesOf(std::string(protocol::kCoverPrefix) + std::to_string(song + 1));
    QCoro::Task<QByteArray> fetching
        = transport->fetchFile(target, static_cast<qint64>(protocol::kMaxCoverBytes));
    co_return co_await std::move(fetching);
}

} // namespace keystrel::servers
