// Commands, state and announcement between the panel and its client.
#include "device/panel_device.h"

#include "common/secret_file.h"
#include "device/mqtt_client.h"

#include <cstdio>
#include <unistd.h>

namespace keystrel::device {

namespace {

void toStderr(const std::string &line)
{
    std::fprintf(stderr, "keystrel: mqtt: %s\n", line.c_str());
}

std::string hostName()
{
    // Zeroed, with one byte held back from the call, so even a name cut short ends in a null.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace

PanelDevice::PanelDevice(DeviceConfig config, PanelControl &panel, std::string version, Log log, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_panel(panel), m_version(std::move(version)),
      m_log(log ? std::move(log) : Log(toStderr))
{
    m_stateGap.setSingleShot(true);
    m_stateGap.setInterval(kStateGapMs);
    // Changes held back during the gap go out as one state, read now rather than when they
    // happened.
    connect(&m_stateGap, &QTimer::timeout, this, [this] {
        if (m_statePending)
            sendState();
    });
    m_pageTimer.setSingleShot(true);
    connect(&m_pageTimer, &QTimer::timeout, this, &PanelDevice::returnFromPage);
    // The panel has a single hook, so it serves one PanelDevice at a time, and the panel must
    // outlive this object.
    m_panel.changed = [this] { stateMayHaveChanged(); };
}

PanelDevice::~PanelDevice()
{
    // Cleared first, so a later change in the panel can't call into a destroyed object.
    m_panel.changed = nullptr;
    stop();
}

std::string PanelDevice::announcement() const
{
    const std::string host = hostName();
    return announcementJson(m_config.topics,
                            {host.empty() ? m_config.topics.base : "Keystrel " + host, m_version,
                             m_panel.enabledSections()});
}

bool PanelDevice::start()
{
    // Also false when already running; the running client is left as it is.
    if (m_client || !m_config.enabled())
        return false;
    for (const std::string &note : m_config.notes)
        m_log(note);
    MqttClient::Settings s;
    s.host = m_config.host;
    s.port = m_config.port;
    s.clientId = "keystrel-" + m_config.topics.deviceId;
    s.user = m_config.user;
    s.caFile = m_config.caFile;
    if (!m_config.passwordFile.empty()) {
        std::string error;
        std::optional<SecretFile> secret = readSecretFile(m_config.passwordFile, error);
        // A password file that is named but can't be read ends the start, rather than connecting
        // without the password.
        if (!secret) {
            m_log("[MQTT] PasswordFile: " + error + "; MQTT stays off");
            return false;
        }
        if (!secret->warning.empty())
            m_log("[MQTT] PasswordFile: " + secret->warning);
        s.password = std::move(secret->secret);
    }
    // The same topic and payload as the farewell in stop(), so the house sees a crash and a clean
    // exit alike: the broker publishes the will only when the connection ends without a
    // disconnect.
    s.willTopic = m_config.topics.availability;
    s.willPayload = "offline";
    s.subscriptions = {m_config.topics.set};
    if (!m_config.topics.hubStatus.empty())
        s.subscriptions.push_back(m_config.topics.hubStatus);
    m_client = std::make_unique<MqttClient>(
        std::move(s),
        [this](const std::string &topic, std::string payload) { received(topic, std::move(payload)); },
        m_log);
    // Kept before the thread starts, so they go out at the first connect. At each later connect
    // "online" replaces the "offline" that the will may have left.
    m_client->keepRetained(m_config.topics.availability, "online");
    if (!m_config.topics.discovery.empty())
        m_client->keepRetained(m_config.topics.discovery, announcement());
    sendState();
    std::string error;
    if (!m_client->start(error)) {
        m_log(error + "; MQTT stays off");
        m_client.reset();
        return false;
    }
    return true;
}

void PanelDevice::stop()
{
    if (!m_client)
        return;
    // Returns once the client's thread has ended, so received() can no longer run when the client
    // is released on the next line.
    m_client->stop({{m_config.topics.availability, "offline"}});
    m_client.reset();
    m_pageTimer.stop();
    m_stateGap.stop();
}

void PanelDevice::retire()
{
    if (!m_client)
        return;
    std::vector<std::pair<std::string, std::string>> farewell;
    // An empty retained payload deletes the announcement at the broker. This is sent only if the
    // client is connected at that moment.
    if (!m_config.topics.discovery.empty())
        farewell.emplace_back(m_config.topics.discovery, std::string());
    farewell.emplace_back(m_config.topics.availability, "offline");
    m_client->stop(farewell);
    m_client.reset();
    m_pageTimer.stop();
    m_stateGap.stop();
}

// On the client's thread.
void PanelDevice::received(const std::string &topic, std::string payload)
{
    // m_client is read here without a lock: it is set before the client's thread starts and
    // released only after that thread has ended.
    if (topic == m_config.topics.hubStatus) {
        // The hub started again: it has forgotten what was announced.
        if (payload == "online")
            m_client->resendRetained();
        return;
    }
    if (topic != m_config.topics.set)
        return;
    bool first = false;
    {
        std::lock_guard lock(m_waitingMutex);
        // When full, the newest message is the one lost. It is only counted here; drain() reports
        // the number in one line, so a flood does not flood the log too.
        if (m_waiting.size() >= kMaxWaiting) {
            ++m_dropped;
            return;
        }
        // A waiting message means a drain is already posted, so only the one that finds the queue
        // empty posts another. If 70 arrive before the event loop runs, 64 wait, 6 are dropped and
        // one drain is queued.
        first = m_waiting.empty();
        m_waiting.push_back(std::move(payload));
    }
    if (first)
        QMetaObject::invokeMethod(this, &PanelDevice::drain, Qt::QueuedConnection);
}

void PanelDevice::drain()
{
    std::deque<std::string> batch;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(m_waitingMutex);
        // Swapped out so the commands run without the lock and the client's thread can go on
        // queueing. What arrives meanwhile finds an empty queue and posts its own drain.
        batch.swap(m_waiting);
        std::swap(dropped, m_dropped);
    }
    if (dropped)
        m_log(std::to_string(dropped) + " commands dropped: more came than the panel takes at once");
    for (const std::string &payload : batch)
        handlePayload(payload);
}

void PanelDevice::handlePayload(const std::string &payload)
{
    // A payload cut on the client's thread is still longer than a command
    // may be, so it is refused as oversized.
    const CommandParse parsed = parseCommand(payload);
    if (!parsed.command) {
        m_log("ignored " + parsed.error + " on " + m_config.topics.set);
        emit commandHandled();
        return;
    }
    apply(*parsed.command);
    emit commandHandled();
}

// The order is fixed, whatever the order in the command. The section comes before the address, so
// a command with both ends on the page, and a timed page then returns to that section.
void PanelDevice::apply(const DeviceCommand &c)
{
    if (c.screen)
        m_panel.setScreen(*c.screen);
    if (c.wakeSeconds)
        m_panel.wakeFor(std::chrono::seconds(*c.wakeSeconds));
    if (c.brightness)
        m_panel.setBrightness(*c.brightness);
    if (c.section) {
        // Choosing a section cancels a pending return, which would otherwise pull the panel away
        // from it later.
        m_pageTimer.stop();
        m_before.reset();
        if (!m_panel.showSection(*c.section))
            m_log(std::string("ignored a command for the ") + sectionName(*c.section) +
                  " section, which is not enabled");
    }
    if (c.url) {
        if (!urlAllowed(*c.url, m_config.allowedUrls)) {
            m_log("refused to open " + c.url->substr(0, 200) + ": not within [MQTT] AllowedUrls");
        } else {
            // Read before openUrl, since afterwards the state would describe the new page itself.
            const PanelState before = m_panel.state();
            if (!m_panel.openUrl(*c.url)) {
                m_log("ignored an address to open: the web section is not enabled");
            } else if (c.forSeconds) {
                // A second page within the time keeps the first one's return.
                if (!m_pageTimer.isActive())
                    m_before = before;
                // Restarts a running timer. A page for 30 s followed 10 s later by one for 60 s
                // returns at 70 s, to what was shown before the first.
                m_pageTimer.start(std::chrono::seconds(*c.forSeconds));
            } else {
                // A page without a time is meant to stay, so an earlier page's return is dropped.
                m_pageTimer.stop();
                m_before.reset();
            }
        }
    }
    if (c.reload)
        m_panel.reloadPage();
    if (c.nowPlaying && !m_panel.openNowPlaying())
        m_log("ignored \"nowplaying\": the music section has no now playing view here");
    stateMayHaveChanged();
}

void PanelDevice::returnFromPage()
{
    // Moving from an optional leaves it engaged, hence the reset on the next line.
    const std::optional<PanelState> before = std::move(m_before);
    m_before.reset();
    // Someone who took the panel elsewhere meanwhile is left there.
    if (!before || m_panel.state().section != PanelSection::Web)
        return;
    // A web page shown before is opened again by its address. The web section without an address,
    // like the other sections, is just shown; with no section known, the panel stays where it is.
    if (before->section == PanelSection::Web && before->url)
        m_panel.openUrl(*before->url);
    else if (before->section)
        m_panel.showSection(*before->section);
    stateMayHaveChanged();
}

// The first change goes out at once, and those within the next 250 ms are merged. Changes at 0, 50
// and 120 ms give one send at 0 and one at 250, if the state then differs from the last one sent.
void PanelDevice::stateMayHaveChanged()
{
    if (m_stateGap.isActive()) {
        m_statePending = true;
        return;
    }
    sendState();
}

void PanelDevice::sendState()
{
    m_statePending = false;
    std::string json = stateJson(m_panel.state());
    // An unchanged state is not sent and starts no gap, so the next real change need not wait.
    // Without a client nothing is remembered as sent.
    if (json != m_lastState && m_client) {
        m_client->keepRetained(m_config.topics.state, json);
        m_lastState = std::move(json);
        m_stateGap.start();
    }
}

} // namespace keystrel::device
