// The house server's questions, each with its reply cap.
#include "servers/house_link.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "serverlink/command_channel.h"
#include "servers/feature_question.h"
#include "servers/link_bytes.h"

#include <string_view>

namespace keystrel::servers {

namespace {
namespace house = protocol::house;

// The house server's answers are states, names and information lines.
constexpr ReplyCap kHouseAnswer {CommandChannel::MaxAnswerBytes, false, 1024};

} // namespace

HouseLink::HouseLink(QObject *parent) : HouseLink(new CommandChannel, parent) {}

HouseLink::HouseLink(Transport *transport, QObject *parent) : QObject(parent), m_transport(transport)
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

QCoro::Task<QByteArray> HouseLink::ask(QByteArray command, ReplyCap cap)
{
    QPointer<Transport> transport = m_transport;
    if (!transport)
        co_return QByteArray();
    // Named first (see ARCHITECTURE.md, coroutines); nothing after the
    // suspension refers to the link, which may be gone.
    QCoro::Task<QByteArray> asking = transport->request(std::move(command), cap);
    co_return co_await std::move(asking);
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
    QCoro::Task<protocol::Features> asking = askFeatures(m_transport.data());
    const protocol::Features features = co_await std::move(asking);
    // An answer about a server the link has left since is not kept.
    if (self && self->baseUrl() == binding) {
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

QCoro::Task<QByteArray> HouseLink::setLevel(QByteArray code, int level)
{
    QCoro::Task<QByteArray> asking = askLight(protocol::LightQuery::SetLevel, std::move(code), level);
    co_return co_await std::move(asking);
}

QCoro::Task<QByteArray> HouseLink::setColorTemp(QByteArray code, int kelvin)
{
    QCoro::Task<QByteArray> asking = askLight(protocol::LightQuery::SetColorTemp, std::move(code), kelvin);
    co_return co_await std::move(asking);
}

} // namespace keystrel::servers
