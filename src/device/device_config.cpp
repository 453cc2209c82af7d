// [MQTT] read through the settings store.
#include "device/device_config.h"

#include "common/blanks.h"
#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "device/device_command.h"

#include <charconv>

namespace keystrel::device {

namespace {

// Topic levels and the hub's identities keep to letters, digits, '_' and '-'.
std::string identity(const std::string &text)
{
    // Works byte by byte and keeps the length, so "my.panel" becomes "my_panel" and a two-byte
    // UTF-8 letter becomes "__". Different names can end up the same.
    std::string out = text;
    for (char &c : out)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            c = '_';
    return out;
}

std::string trimmed(const std::string &s)
{
    return std::string(trimBlanks(s, kSettingBlanks));
}

} // namespace

std::string baseTopic(const std::string &setting, const std::string &hostName)
{
    std::string t = trimmed(setting);
    // "home/panel//" becomes "home/panel". A setting of slashes alone ends up empty and takes the
    // host name's topic below.
    while (!t.empty() && t.back() == '/')
        t.pop_back();
    bool usable = !t.empty();
    for (const char c : t)
        if (c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            usable = false;
    if (usable)
        return t;
    return "keystrel/" + identity(hostName.empty() ? std::string("panel") : hostName);
}

DeviceTopics topicsFor(const std::string &base, const std::string &discoveryPrefix)
{
    DeviceTopics t;
    t.base = base;
    t.set = base + "/set";
    t.state = base + "/state";
    t.availability = base + "/availability";
    // The id has to be a single topic level in the discovery topic, so the '/' of the base goes
    // too: "keystrel/hall" gives "keystrel_hall".
    t.deviceId = identity(base);
    // Without a prefix both topics stay empty, which is how a caller can tell that there is no
    // announcement.
    if (!discoveryPrefix.empty()) {
        t.discovery = discoveryPrefix + "/device/" + t.deviceId + "/config";
        t.hubStatus = discoveryPrefix + "/status";
    }
    return t;
}

DeviceConfig readDeviceConfig(const std::string &iniPath, const std::string &hostName)
{
    namespace m = keys::mqtt;
    DeviceConfig c;
    // Trimmed, so a host of blanks alone leaves enabled() false. The user and the two file paths
    // are kept as read.
    c.host = trimmed(ReadSetting(iniPath, m::kSection, m::kHost, m::kHostDefault));
    c.user = ReadSetting(iniPath, m::kSection, m::kUser, m::kUserDefault);
    c.passwordFile = ReadSetting(iniPath, m::kSection, m::kPasswordFile, m::kPasswordFileDefault);
    c.caFile = ReadSetting(iniPath, m::kSection, m::kCaFile, m::kCaFileDefault);
    // 1883 is MQTT's usual port and 8883 the one for TLS, so a CA file moves the default. This has
    // to come before the Port setting is read, since a bad one falls back to this value and the
    // note quotes it.
    c.port = c.caFile.empty() ? 1883 : 8883;
    const std::string port = trimmed(ReadSetting(iniPath, m::kSection, m::kPort, m::kPortDefault));
    if (!port.empty()) {
        int n = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
        // from_chars stops at the first character that is no digit, so the end test is what
        // refuses "1883x". A number too large for int is caught by ec.
        if (ec == std::errc() && end == port.data() + port.size() && n > 0 && n < 65536)
            c.port = n;
        else
            c.notes.push_back("[MQTT] Port \"" + port + "\" is not a port; using " + std::to_string(c.port));
    }
    const std::string topicSetting = ReadSetting(iniPath, m::kSection, m::kTopic, m::kTopicDefault);
    const std::string base = baseTopic(topicSetting, hostName);
    if (!trimmed(topicSetting).empty() && base.rfind("keystrel/", 0) == 0 && trimmed(topicSetting) != base)
        c.notes.push_back("[MQTT] Topic \"" + topicSetting + "\" cannot be a topic of its own; using " + base);
    c.topics = topicsFor(base, trimmed(ReadSetting(iniPath, m::kSection, m::kDiscovery, m::kDiscoveryDefault)));
    std::vector<std::string> links;
    // 3 is the value of PanelSection::Web.
    const std::string web = keys::section::name(3);
    // Entries that are not http or https addresses need no filter here, because allowedUrlPrefixes
    // drops a link without a site.
    for (int n = 1; n <= 8; ++n)
        links.push_back(ReadSetting(iniPath, web, keys::section::quickLinkURL(n), keys::section::kQuickLinkURLDefault));
    c.allowedUrls = allowedUrlPrefixes(
        ReadSetting(iniPath, m::kSection, m::kAllowedUrls, m::kAllowedUrlsDefault),
        ReadSetting(iniPath, web, keys::section::kDefaultURL, keys::section::kDefaultURLDefault), links);
    return c;
}

} // namespace keystrel::device
