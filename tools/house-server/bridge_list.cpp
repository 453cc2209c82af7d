// The bridge's device and group lists.
#include "bridge_list.h"

#include "common/blanks.h"
#include "common/json_text.h"

#include <charconv>
#include <cmath>
#include <memory>

namespace keystrel::houseserver {

namespace {

// A bridge's exposes nest a few levels (a light's features inside the
// light); far deeper is no bridge list, and would only cost stack.
constexpr int kMaxListDepth = 32;

// One value of the parsed tree. The type tells which of text, items and members is filled; for
// true and false just the type is kept, not which of the two it was.
struct ListJson
{
    enum class Type { Null, Bool, Number, String, Array, Object };
    // Null is the default, and the reader relies on it: for "null" it sets nothing.
    Type type = Type::Null;
    std::string text; // a string's text, a number as written
    std::vector<ListJson> items;
    std::vector<std::pair<std::string, ListJson>> members;

    // Searches in document order, so the first of two equal keys wins. The pointer leads into this
    // value's own members and lasts only as long as they do. A value that is no object has no
    // members and gives null.
    const ListJson *member(std::string_view name) const
    {
        for (const auto &[key, value] : members) {
            if (key == name)
                return &value;
        }
        return nullptr;
    }
    // A missing member, one of another type and an empty string all come back as empty text.
    std::string string(std::string_view name) const
    {
        const ListJson *m = member(name);
        return m && m->type == Type::String ? m->text : std::string();
    }
    std::optional<int> whole(std::string_view name) const
    {
        const ListJson *m = member(name);
        if (!m || m->type != Type::Number)
            return std::nullopt;
        double value = 0;
        const auto [end, error] = std::from_chars(m->text.data(), m->text.data() + m->text.size(), value);
        // The bounds keep the rounded value inside an int. Fractions are accepted and rounded, so
        // 153.6 gives 154.
        if (error != std::errc() || !std::isfinite(value) || value < -1e9 || value > 1e9)
            return std::nullopt;
        return static_cast<int>(std::lround(value));
    }
};

// A recursive reader with a single cursor, m_at, that moves forward only. A failed read leaves it
// where it stopped, so a reader serves for one document. The text is viewed, not copied, and must
// outlive the reader; the values returned own their strings.
class ListReader
{
public:
    explicit ListReader(std::string_view text)
        : m_text(text)
    {
    }

    std::optional<ListJson> document()
    {
        ListJson value;
        if (!read(value, 0))
            return std::nullopt;
        blanks();
        // Anything but blanks behind the value makes the whole document invalid.
        if (m_at != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    void blanks() { m_at = skipBlanks(m_text, m_at, kLineBlanks); }
    // Skips blanks even when c does not follow; apart from them a miss consumes nothing.
    bool take(char c)
    {
        blanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Compares just the start of what follows. In "truex" the "true" matches, and the "x" then
    // fails where a comma, a closing bracket or the end is due.
    bool word(std::string_view w)
    {
        if (m_text.substr(m_at, w.size()) != w)
            return false;
        m_at += w.size();
        return true;
    }

    bool string(std::string &out)
    {
        blanks();
        return readJsonString(m_text, m_at, out);
    }

    bool number(std::string &out)
    {
        const std::size_t first = m_at;
        // Gathers every character a number could hold, then requires from_chars to use them all:
        // "1-2" is gathered whole but parsed only up to the "1", and so refused.
        while (m_at < m_text.size() && std::string_view("+-0123456789.eE").find(m_text[m_at]) != std::string_view::npos)
            ++m_at;
        double value = 0;
        const auto [end, error] = std::from_chars(m_text.data() + first, m_text.data() + m_at, value);
        if (m_at == first || error != std::errc() || end != m_text.data() + m_at)
            return false;
        out.assign(m_text.substr(first, m_at - first));
        return true;
    }

    // Expects a fresh value to fill. The outermost value has depth 0 and each array or object adds
    // one, which bounds the recursion whatever the payload holds.
    bool read(ListJson &value, int depth)
    {
        if (depth > kMaxListDepth)
            return false;
        blanks();
        if (m_at >= m_text.size())
            return false;
        const char c = m_text[m_at];
        if (c == '{') {
            ++m_at;
            value.type = ListJson::Type::Object;
            // The empty object is handled apart because the loop below insists on a key. For the
            // same reason a comma before the closing brace is an error.
            if (take('}'))
                return true;
            do {
                std::string key;
                ListJson member;
                if (!string(key) || !take(':') || !read(member, depth + 1))
                    return false;
                value.members.emplace_back(std::move(key), std::move(member));
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            ++m_at;
            value.type = ListJson::Type::Array;
            if (take(']'))
                return true;
            do {
                ListJson item;
                if (!read(item, depth + 1))
                    return false;
                value.items.push_back(std::move(item));
            } while (take(','));
            return take(']');
        }
        if (c == '"') {
            value.type = ListJson::Type::String;
            return string(value.text);
        }
        if (word("true") || word("false")) {
            value.type = ListJson::Type::Bool;
            return true;
        }
        if (word("null"))
            return true;
        // Whatever matched nothing above is tried as a number; a stray word yields no digits and
        // fails there.
        value.type = ListJson::Type::Number;
        return number(value.text);
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

// Broken JSON and a document that is no array look the same to the callers: nothing.
std::optional<ListJson> arrayOf(std::string_view payload)
{
    auto document = ListReader(payload).document();
    if (!document || document->type != ListJson::Type::Array)
        return std::nullopt;
    return document;
}

// A feature with a range, wherever it sits among the exposes (a light's
// features are inside the light).
void findRanges(const ListJson &value, BridgeDevice &device)
{
    // Only arrays have items, so this walks the exposes list, and the type check below then ends
    // the visit for the array itself.
    for (const ListJson &item : value.items)
        findRanges(item, device);
    if (value.type != ListJson::Type::Object)
        return;
    const std::string name = value.string("name");
    const auto low = value.whole("value_min"), high = value.whole("value_max");
    // The first usable range of each name is kept and later ones are ignored. A colour temperature
    // must also start above 0, since 0 mired has no kelvin value: 153 to 500 is taken, 0 to 500 is
    // not.
    if (low && high && *low <= *high && *high > 0) {
        if (name == "brightness" && !device.brightness)
            device.brightness = Range { *low, *high };
        else if (name == "color_temp" && !device.colorTemp && *low > 0)
            device.colorTemp = Range { *low, *high };
    }
    if (const ListJson *features = value.member("features"))
        findRanges(*features, device);
}

} // namespace

// An empty array gives an empty list, which callers can tell from nothing.
std::optional<std::vector<BridgeDevice>> readBridgeDevices(std::string_view payload)
{
    const auto list = arrayOf(payload);
    if (!list)
        return std::nullopt;
    std::vector<BridgeDevice> devices;
    for (const ListJson &entry : list->items) {
        BridgeDevice d { entry.string("friendly_name"), entry.string("ieee_address"), {}, {} };
        if (d.friendlyName.empty())
            continue;
        // A null definition has no members, so the lookup of "exposes" finds nothing and the
        // device is listed without ranges.
        if (const ListJson *definition = entry.member("definition")) {
            if (const ListJson *exposes = definition->member("exposes"))
                findRanges(*exposes, d);
        }
        devices.push_back(std::move(d));
    }
    return devices;
}

std::optional<std::vector<BridgeGroup>> readBridgeGroups(std::string_view payload)
{
    const auto list = arrayOf(payload);
    if (!list)
        return std::nullopt;
    std::vector<BridgeGroup> groups;
    for (const ListJson &entry : list->items) {
        BridgeGroup g { entry.string("friendly_name"), {} };
        if (g.friendlyName.empty())
            continue;
        if (const ListJson *members = entry.member("members")) {
            for (const ListJson &m : members->items) {
                // A member without an address is passed over, but the group stays, even with no
                // members left.
                const std::string address = m.string("ieee_address");
                if (!address.empty())
                    g.members.push_back(address);
            }
        }
        groups.push_back(std::move(g));
    }
    return groups;
}

} // namespace keystrel::houseserver
