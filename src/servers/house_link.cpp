// The house server's questions, each with its reply cap.
#include "servers/house_link.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "serverlink/command_channel.h"
#include "servers/feature_question.h"
#include "servers/link_bytes.h"
#include "servers/reply_caps.h"

#include <string_view>

namespace keystrel::servers {

namespace {
namespace house = protocol::house;

// The house server's answers are states, names and information lines.
constexpr serverlink::ReplyCap kHouseAnswer = answerReply();

} // namespace

HouseLink::HouseLink(QObject *parent) : HouseLink(new serverlink::CommandChannel, parent) {}

HouseLink::HouseLink(serverlink::Transport *transport, QObject *parent) : QObject(parent), m_transport(transport)
{
    if (transport)
        transport->setParent(this);
}

QByteArray HouseLink::urlFromSettings(const std::string &iniPath)
{
    namespace O = keys::options;
    const std::string host = ReadSetting(iniPath, O::kSection, O::kHostName, O::kHostNameDefault);
    const std::string port = ReadSetting(iniPath, O::kSection, O::kHostPort, O::kHostPortLightDefault);
    return QByteArray::fromStdString("http://" + host + ":" + port + "/");
}

void HouseLink::bind(const std::string &iniPath)
{
    bindUrl(urlFromSettings(iniPath));
}

void HouseLink::bindUrl(const QByteArray &url)
{
    if (m_transport)
        m_transport->setBaseUrl(url);
}

QByteArray HouseLink::baseUrl() const
{
    return m_transport ? m_transport->baseUrl() : QByteArray();
}

bool HouseLink::answering() const
{
    return !m_transport || m_transport->answering();
}

void HouseLink::endRequests()
{
    ++m_endings;
    m_open.endAll(m_transport.data());
}

QCoro::Task<QByteArray> HouseLink::ask(QByteArray command, serverlink::ReplyCap cap)
{
    QPointer<HouseLink> self(this);
    QPointer<serverlink::Transport> transport = m_transport;
    if (!transport)
        co_return QByteArray();
    // Named first (see ARCHITECTURE.md, coroutines); after the suspension
    // the link is reached only through its guard, as it may be gone.
    serverlink::Transport::RequestId id = 0;
    QCoro::Task<QByteArray> asking = transport->request(std::move(command), cap, &id);
    m_open.add(id);
    QByteArray answer = co_await std::move(asking);
    if (self)
        self->m_open.remove(id);
    co_return std::move(answer);
}

QCoro::Task<QByteArray> HouseLink::state(QByteArray code)
{
    QCoro::Task<QByteArray> asking = ask(bytesOf(house::stateCommand(viewOf(code))), kHouseAnswer);
    const QByteArray answer = co_await std::move(asking);
    co_return bytesOf(house::stateOf(viewOf(answer)));
}

QCoro::Task<QByteArray> HouseLink::send(QByteArray command)
{
    QCoro::Task<QByteArray> asking = ask(std::move(command), kHouseAnswer);
    const QByteArray answer = co_await std::move(asking);
    co_return answer == bytesOf(house::kNone) ? bytesOf(house::kNoneShown) : answer;
}

QCoro::Task<QByteArray> HouseLink::runEvent(QByteArray name)
{
    QCoro::Task<QByteArray> sending = send(bytesOf(house::eventCommand(viewOf(name))));
    co_return co_await std::move(sending);
}

QCoro::Task<int> HouseLink::deviceCount()
{
    QCoro::Task<QByteArray> asking = send(bytesOf(house::kDeviceCount));
    const QByteArray answer = co_await std::move(asking);
    co_return house::countOf(viewOf(answer));
}

QCoro::Task<QByteArray> HouseLink::deviceField(protocol::house::DeviceField field, int number)
{
    QCoro::Task<QByteArray> asking = send(bytesOf(house::deviceFieldCommand(field, number)));
    co_return co_await std::move(asking);
}

QCoro::Task<int> HouseLink::eventCount()
{
    QCoro::Task<QByteArray> asking = send(bytesOf(house::kEventCount));
    const QByteArray answer = co_await std::move(asking);
    co_return house::countOf(viewOf(answer));
}

QCoro::Task<QByteArray> HouseLink::eventName(int number)
{
    QCoro::Task<QByteArray> asking = send(bytesOf(house::eventNameCommand(number)));
    co_return co_await std::move(asking);
}

QCoro::Task<protocol::Features> HouseLink::features()
{
    QPointer<HouseLink> self(this);
    const QByteArray binding = baseUrl();
    if (m_features && m_featuresOf == binding)
        co_return *m_features;
    const int endings = m_endings;
    serverlink::Transport::RequestId id = 0;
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

QCoro::Task<QByteArray> HouseLink::askLight(protocol::LightQuery query, QByteArray code, int value)
{
    QCoro::Task<QByteArray> asking = send(bytesOf(protocol::lightCommand(query, viewOf(code), value)));
    co_return co_await std::move(asking);
}

QCoro::Task<protocol::LightCaps> HouseLink::caps(QByteArray code)
{
    QCoro::Task<QByteArray> asking = askLight(protocol::LightQuery::Caps, std::move(code));
    const QByteArray answer = co_await std::move(asking);
    co_return protocol::parseCaps(viewOf(answer));
}

QCoro::Task<std::optional<int>> HouseLink::level(QByteArray code)
{
    QCoro::Task<QByteArray> asking = askLight(protocol::LightQuery::Level, std::move(code));
    const QByteArray answer = co_await std::move(asking);
    co_return protocol::parseLevel(viewOf(answer));
}

QCoro::Task<std::optional<int>> HouseLink::colorTemp(QByteArray code)
{
    QCoro::Task<QByteArray> asking = askLight(protocol::LightQuery::ColorTemp, std::move(code));
    const QByteArray answer = co_await std::move(asking);
    co_return protocol::parseKelvin(viewOf(answer));
}

QCoro::Task<bool> HouseLink::askSet(protocol::LightQuery query, QByteArray code, int value)
{
    QPointer<HouseLink> self(this);
    serverlink::Transport::RequestId id = 0;
    // A set the server refuses (a value or a device it does not take) is
    // its answer, not a failure to repeat: repeated, it would hold the link
    // for good.
    QCoro::Task<QByteArray> asking = askOnce(m_transport.data(), bytesOf(protocol::lightCommand(query, viewOf(code), value)),
                                             kHouseAnswer, /*silenceEnds=*/false, &id);
    m_open.add(id);
    const QByteArray answer = co_await std::move(asking);
    if (self)
        self->m_open.remove(id);
    co_return !answer.isEmpty();
}

QCoro::Task<bool> HouseLink::setLevel(QByteArray code, int level)
{
    QCoro::Task<bool> asking = askSet(protocol::LightQuery::SetLevel, std::move(code), level);
    co_return co_await std::move(asking);
}

QCoro::Task<bool> HouseLink::setColorTemp(QByteArray code, int kelvin)
{
    QCoro::Task<bool> asking = askSet(protocol::LightQuery::SetColorTemp, std::move(code), kelvin);
    co_return co_await std::move(asking);
}

} // namespace keystrel::servers
