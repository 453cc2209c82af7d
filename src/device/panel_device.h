// The panel as a device of the house: commands from <Topic>/set carried out
// on the event loop's thread, the state sent on change (at most a few times a
// second, the latest winning), availability, and the hub's announcement. The
// broker's messages reach the event loop through a bounded hand-over, so the
// user interface never waits on the broker nor drowns in a flood.
#pragma once

#include "device/device_config.h"
#include "device/device_state.h"
#include "device/panel_control.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keystrel::device {

class MqttClient;

class PanelDevice : public QObject
{
    Q_OBJECT
public:
    // A line for the log; may be called from the client's thread.
    using Log = std::function<void(const std::string &line)>;

    // At most this many messages wait for the event loop; more are dropped.
    static constexpr std::size_t kMaxWaiting = 64;
    // The state goes out at most this often.
    static constexpr int kStateGapMs = 250;

    PanelDevice(DeviceConfig config, PanelControl &panel, std::string version, Log log = {},
                QObject *parent = nullptr);
    ~PanelDevice() override;

    // Reads the password file and starts the client; false (said in the log)
    // when it cannot start. The panel works the same either way.
    bool start();
    // The clean exit: "offline" is sent before the client ends.
    void stop();
    // MQTT switched off: the announcement is removed at the hub, then stop().
    void retire();

    // A command as it came from the broker, and the same as a plain call.
    void handlePayload(const std::string &payload);
    void apply(const DeviceCommand &command);

    const DeviceConfig &config() const { return m_config; }
    bool running() const { return m_client != nullptr; }
    // The last state handed to the client.
    const std::string &lastState() const { return m_lastState; }
    std::string announcement() const;

signals:
    // A command was carried out (or refused) on the event loop's thread.
    void commandHandled();

private:
    void received(const std::string &topic, std::string payload);
    void drain();
    void stateMayHaveChanged();
    void sendState();
    void returnFromPage();

    DeviceConfig m_config;
    PanelControl &m_panel;
    std::string m_version;
    Log m_log;
    std::unique_ptr<MqttClient> m_client;
    QTimer m_stateGap;
    bool m_statePending = false;
    std::string m_lastState;

    // The doorbell: where the panel was before a page shown for a while.
    QTimer m_pageTimer;
    std::optional<PanelState> m_before;

    std::mutex m_waitingMutex;
    std::deque<std::string> m_waiting;
    std::size_t m_dropped = 0;
};

} // namespace keystrel::device
