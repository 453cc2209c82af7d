// The house server's configuration: where the broker is, the devices with
// their codes, names and MQTT conventions, the events and the information
// lines. A settings file read with the panel's own store, so the same tools
// edit it; a file that cannot be meant as written is refused with its line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace keystrel::houseserver {

struct BrokerConfig
{
    std::string host = "127.0.0.1";
    int port = 1883;
    std::string user;
    std::string passwordFile; // the password itself is read at start, never kept here
    std::string clientId; // "keystrel-house-" + the machine's name when not set
    std::string caFile; // TLS to the broker when set
    // Where the two files are named, for a fault found when they are read.
    int passwordFileLine = 0;
    int caFileLine = 0;
};

// How a device speaks MQTT: a Zigbee bridge's JSON topics, plug firmware's
// command, state and will topics, or topics and payloads named one by one.
enum class DeviceKind { Zigbee2Mqtt, Tasmota, Topics };

struct DeviceConfig
{
    std::string code;
    std::string name;
    std::string location;
    DeviceKind kind = DeviceKind::Zigbee2Mqtt;
    std::string topic; // the bridge's base and friendly name, or the plug's topic
    std::string onCommand; // the panel's command texts, "ex" + code + "on"/"off" by default
    std::string offCommand;
    // Kind topics only.
    std::string commandTopic;
    std::string onPayload;
    std::string offPayload;
    std::string stateTopic;
    std::string stateField; // empty: the whole payload
    std::string onValue;
    std::string offValue;
    // A dimmer on plain topics: the level is published on levelTopic as a
    // number from 0 to levelMax, and read from levelStateTopic (field
    // levelField, empty: the whole payload). No levelTopic: no level.
    std::string levelTopic;
    std::string levelStateTopic;
    std::string levelField;
    int levelMax = 100;
};

struct EventConfig
{
    std::string name;
    std::vector<std::string> off; // device codes, switched off first
    std::vector<std::string> on; // then these on
};

struct InfoConfig
{
    std::string command;
    std::string topic;
    std::string field; // empty: the whole payload
    std::string text; // "%1" stands for the value
};

struct HouseConfig
{
    BrokerConfig broker;
    std::vector<DeviceConfig> devices; // in the order of their section numbers
    std::vector<EventConfig> events;
    std::vector<InfoConfig> infos;
};

struct ConfigError
{
    std::string file;
    int line = 0; // 0: the file as a whole
    std::string what;

    // "FILE:LINE: what", or "FILE: what".
    std::string text() const;
};

// The configuration in a file's bytes; nothing, with error set, when it is
// broken (the first fault found, with its line).
std::optional<HouseConfig> parseHouseConfig(std::string data, const std::string &file, ConfigError &error);

// The same, read from the file.
std::optional<HouseConfig> readHouseConfig(const std::string &file, ConfigError &error);

} // namespace keystrel::houseserver
