// The JSON reader behind every small JSON object taken from outside (the
// panel's MQTT commands, the house's device states): it checks the whole
// document over bytes, with nesting bounded so that a hostile message can
// neither exhaust the stack nor pass half-read, and hands over the top-level
// members; what each caller keeps of them is its own rule.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace keystrel {

struct JsonValue
{
    enum class Kind { String, Number, Bool, Null, Nested };
    Kind kind = Kind::Null;
    // A string's text (escapes resolved), a number as written, "true" or
    // "false"; empty for null and nested values.
    std::string text;
};

struct JsonRules
{
    // How deep objects and arrays may nest, the top-level object counting as 1.
    int maxDepth = 16;
    // Whether a number may have more digits after a leading 0 ("01").
    bool leadingZeros = false;
};

using JsonMemberSink = std::function<void(std::string &&name, JsonValue &&value)>;

// Reads text as exactly one JSON object (blanks around it allowed) and hands
// each of its top-level members to onMember in the order written, repeated
// names included. False when the text is anything else; members handed over
// before the fault was found are then no answer.
bool readJsonMembers(std::string_view text, const JsonRules &rules, const JsonMemberSink &onMember);

} // namespace keystrel
