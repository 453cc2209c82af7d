// The link to the house server: the one owner of its transport, the one
// place its address is made from the settings, and every question the panel
// asks it, each a typed call that chooses its own reply cap.
#pragma once

#include "protocol/extensions.h"
#include "protocol/house_commands.h"
#include "serverlink/transport.h"
#include "servers/server_link.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace keystrel::servers {

class HouseLink : public ServerLink
{
    Q_OBJECT

public:
    // On a command channel of its own.
    explicit HouseLink(QObject *parent = nullptr);
    // On the transport given, which the link takes over (tests give it a
    // scripted one).
    explicit HouseLink(serverlink::Transport *transport, QObject *parent = nullptr);

    // "http://<HostName>:<HostPort>/" from [Options] of the settings file
    // (defaults "err" and "8888").
    static QByteArray urlFromSettings(const std::string &iniPath);
    // Binds the link to the server the settings name; the same address
    // keeps the binding (and the extensions it has).
    void bind(const std::string &iniPath);

    // A device's state: "on", "off" or "unknown".
    QCoro::Task<QByteArray> state(QByteArray code);
    // A button's own command or an information line's, as the settings hold
    // it; the answer as shown ("?" for "none").
    QCoro::Task<QByteArray> send(QByteArray command);
    // Runs an event by the name the server listed it under.
    QCoro::Task<QByteArray> runEvent(QByteArray name);
    // The two lists, each entry by its number from 1.
    QCoro::Task<int> deviceCount();
    QCoro::Task<QByteArray> deviceField(protocol::house::DeviceField field, int number);
    QCoro::Task<int> eventCount();
    QCoro::Task<QByteArray> eventName(int number);

    // The light extensions, by a device's code.
    QCoro::Task<protocol::LightCaps> caps(QByteArray code);
    QCoro::Task<std::optional<int>> level(QByteArray code);
    QCoro::Task<std::optional<int>> colorTemp(QByteArray code);
    // Whether the server took the set; one it refuses is not asked again.
    QCoro::Task<bool> setLevel(QByteArray code, int level);
    QCoro::Task<bool> setColorTemp(QByteArray code, int kelvin);

private:
    QCoro::Task<bool> askSet(protocol::LightQuery query, QByteArray code, int value);
    QCoro::Task<QByteArray> askLight(protocol::LightQuery query, QByteArray code, int value = 0);
};

} // namespace keystrel::servers
