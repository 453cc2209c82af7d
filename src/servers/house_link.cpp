// The house server's questions, each with its reply cap.
#include "servers/house_link.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "serverlink/command_channel.h"
#include "servers/link_bytes.h"
#include "servers/reply_caps.h"

#include <string_view>

namespace keystrel::servers {

namespace {
namespace house = protocol::house;

// The house server's answers are states, names and information lines.
constexpr serverlink::ReplyCap kHouseAnswer = answerReply();

} // namespace

// The channel is made with no parent here; ServerLink's constructor then makes the link its
// parent, so the channel is deleted along with the link.
HouseLink::HouseLink(QObject *parent) : HouseLink(new serverlink::CommandChannel, parent) {}

HouseLink::HouseLink(serverlink::Transport *transport, QObject *parent) : ServerLink(transport, parent) {}

// Host and port are joined exactly as the settings hold them. The closing "/" belongs to the
// address, since the transport's file fetches append their target straight to it.
QByteArray HouseLink::urlFromSettings(const std::string &iniPath)
{
    namespace O = keys::options;
    const std::string host = ReadSetting(iniPath, O::kSection, O::kHostName, O::kHostNameDefault);
    const std::string port = ReadSetting(iniPath, O::kSection, O::kHostPort, O::kHostPortLightDefault);
    return QByteArray::fromStdString("http://" + host + ":" + port + "/");
}

void HouseLink::bind(const std::string &iniPath)
{
    // Nothing is cleared on a change of address: features() stores its answer with the address it
    // was asked of and compares the two, so a new address makes it ask again.
    bindUrl(urlFromSettings(iniPath));
}

// Asks directly rather than through send(), which would turn a "none" into its shown form before
// stateOf could read it. An ended request hands stateOf an empty text.
QCoro::Task<QByteArray> HouseLink::state(QByteArray code)
{
    QCoro::Task<QByteArray> asking = ask(bytesOf(house::stateCommand(viewOf(code))), kHouseAnswer);
    const QByteArray answer = co_await std::move(asking);
    co_return bytesOf(house::stateOf(viewOf(answer)));
}

// Only an answer that equals kNone byte for byte is replaced by the shown form. Everything else
// passes unchanged, including the empty answer of an ended request.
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

// The count is read from what send() returns, so a "none" reaches countOf already in its shown
// form.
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

// Queries that only read leave value at its default of 0. The question goes by way of send() and
// so of ask(), where the transport repeats an "error" answer until the request is ended; the sets
// take askSet() instead.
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

// The optional keeps a level of 0 apart from an answer that holds no level.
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

// Askers of a set learn only taken or not taken. For a refused level, the transport reports an
// "error" answer as failure -1, askOnce ends the request, the answer comes back empty and the
// result is false. Silence does not end it, so an unreachable server is asked again.
QCoro::Task<bool> HouseLink::askSet(protocol::LightQuery query, QByteArray code, int value)
{
    // A set the server refuses (a value or a device it does not take) is
    // its answer, not a failure to repeat: repeated, it would hold the link
    // for good.
    QCoro::Task<QByteArray> asking = askOnce(bytesOf(protocol::lightCommand(query, viewOf(code), value)), kHouseAnswer);
    const QByteArray answer = co_await std::move(asking);
    // The text of the answer is not looked at: anything but empty counts as taken. Empty also
    // stands for a request ended by endRequests() or a link without a transport, so false alone
    // does not prove a refusal.
    co_return !answer.isEmpty();
}

// The level's range is not checked here.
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
