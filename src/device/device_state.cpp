// The state message and the discovery announcement as JSON text.
#include "device/device_state.h"

#include "device/flat_json.h"

namespace keystrel::device {

namespace {

// "key":value pairs joined into an object.
class ObjectText
{
public:
    ObjectText &raw(const char *key, const std::string &json)
    {
        // The first member opens the object and later ones add a comma; the closing brace comes
        // only from done(). The value goes in unescaped, so json must already be valid JSON, while
        // the key is escaped here.
        m_text += m_text.empty() ? "{" : ",";
        m_text += jsonString(key) + ":" + json;
        return *this;
    }
    ObjectText &text(const char *key, const std::string &value) { return raw(key, jsonString(value)); }
    // The brace is added to a copy, so the object itself stays open. An object without members
    // still gives "{}" and not an empty text.
    std::string done() const { return m_text.empty() ? "{}" : m_text + "}"; }

private:
    std::string m_text;
};

} // namespace

std::string stateJson(const PanelState &s)
{
    ObjectText o;
    // The same words parseCommand accepts for "screen", so state and command speak alike.
    o.text("screen", s.screenOn ? "ON" : "OFF");
    o.raw("brightness", std::to_string(s.brightness));
    // What is not known is left out rather than sent as null or empty. The templates in
    // announcementJson count on that: the section's has a default, and the song's asks whether
    // "playing" is defined.
    if (s.section)
        o.text("section", sectionName(*s.section));
    if (s.url)
        o.text("url", *s.url);
    // The temporary ObjectText lives until the end of the statement, and done() hands back a
    // string of its own, so chaining on it is sound.
    if (s.playing)
        o.raw("playing", ObjectText().text("title", s.playing->first).text("artist", s.playing->second).done());
    ObjectText health;
    for (const auto &[name, answering] : s.serverHealth)
        health.raw(name.c_str(), answering ? "true" : "false");
    // Sent even with no servers, as "{}", because the health sensor's template calls values() on
    // it and needs an object there.
    o.raw("server_health", health.done());
    return o.done();
}

std::string announcementJson(const DeviceTopics &t, const Announcement &a)
{
    // Each uniq_id below begins with this id, which topicsFor derives from the base topic. Another
    // base topic therefore gives the hub other identities.
    const std::string id = t.deviceId;
    const std::string device = ObjectText()
                                   .raw("ids", "[" + jsonString(id) + "]")
                                   .text("name", a.panelName)
                                   .text("mf", "Keystrel")
                                   .text("mdl", "Keystrel panel")
                                   .text("sw", a.version)
                                   .done();
    const std::string origin = ObjectText().text("name", "keystrel").text("sw", a.version).done();

    // The screen as a light of the template schema: the hub's on, off and
    // brightness become the panel's own command fields.
    const std::string screen =
        ObjectText()
            .text("p", "light")
            .text("name", "Screen")
            .text("uniq_id", id + "_screen")
            .text("schema", "template")
            .text("cmd_t", t.set)
            .text("stat_t", t.state)
            .text("cmd_on_tpl",
                  "{\"screen\":\"ON\"{% if brightness is defined %},\"brightness\":{{ brightness }}{% endif %}}")
            .text("cmd_off_tpl", "{\"screen\":\"OFF\"}")
            .text("stat_tpl", "{{ value_json.screen | lower }}")
            .text("bri_tpl", "{{ value_json.brightness }}")
            .done();
    // Builds the inside of a JSON array, such as "lights","web", with brackets added where it is
    // used; no sections give "[]". The names come from sectionName, so the option the hub sends
    // back in cmd_tpl is one that sectionFromName knows.
    std::string options;
    for (const PanelSection s : a.sections)
        options += (options.empty() ? "" : ",") + jsonString(sectionName(s));
    const std::string section = ObjectText()
                                    .text("p", "select")
                                    .text("name", "Section")
                                    .text("uniq_id", id + "_section")
                                    .text("cmd_t", t.set)
                                    .text("cmd_tpl", "{\"section\":\"{{ value }}\"}")
                                    .text("stat_t", t.state)
                                    .text("val_tpl", "{{ value_json.section | default('') }}")
                                    .raw("ops", "[" + options + "]")
                                    .done();
    // The press payload is a complete command, {"wake":60}. kWakeButtonSeconds has to stay within
    // parseCommand's 0 to kMaxSeconds, or the press would be refused.
    const std::string wake = ObjectText()
                                 .text("p", "button")
                                 .text("name", "Wake")
                                 .text("uniq_id", id + "_wake")
                                 .text("cmd_t", t.set)
                                 .text("pl_prs", "{\"wake\":" + std::to_string(kWakeButtonSeconds) + "}")
                                 .done();
    // The template tests for "playing" first, since stateJson leaves it out when no song is known;
    // the sensor then shows an empty text.
    const std::string playing =
        ObjectText()
            .text("p", "sensor")
            .text("name", "Now playing")
            .text("uniq_id", id + "_playing")
            .text("stat_t", t.state)
            .text("val_tpl", "{% if value_json.playing is defined %}{{ value_json.playing.artist }} - "
                             "{{ value_json.playing.title }}{% else %}{% endif %}")
            .done();
    // reject without a test drops the true values, so the list holds the servers that do not
    // answer. {"music":true,"web":false} leaves one entry and gives "no answer"; an empty object
    // leaves none and gives "ok". The attributes carry the answer for each server by name.
    const std::string health =
        ObjectText()
            .text("p", "sensor")
            .text("name", "Server health")
            .text("uniq_id", id + "_server_health")
            .text("stat_t", t.state)
            .text("val_tpl", "{{ 'ok' if (value_json.server_health.values() | reject | list | length) == 0 "
                             "else 'no answer' }}")
            .text("json_attr_t", t.state)
            .text("json_attr_tpl", "{{ value_json.server_health | tojson }}")
            .done();
    // The parts are finished JSON objects and so go in through raw; text would turn them into
    // quoted strings. Each key matches the ending of its component's uniq_id.
    const std::string components = ObjectText()
                                       .raw("screen", screen)
                                       .raw("section", section)
                                       .raw("wake", wake)
                                       .raw("playing", playing)
                                       .raw("server_health", health)
                                       .done();
    // Availability and qos stand beside the components, not in each of them, so one offline
    // message on that topic covers the whole device. qos goes through raw to be a number.
    return ObjectText()
        .raw("dev", device)
        .raw("o", origin)
        .raw("cmps", components)
        .text("avty_t", t.availability)
        .text("pl_avail", "online")
        .text("pl_not_avail", "offline")
        .raw("qos", "1")
        .done();
}

} // namespace keystrel::device
