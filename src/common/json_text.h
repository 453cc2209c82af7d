// The JSON reader behind every small JSON object taken from outside (the
// panel's MQTT commands, the house's device states): it checks the whole
// document over bytes, with nesting bounded so that a hostile message can
// neither exhaust the stack nor pass half-read, and hands over the top-level
// members; what each caller keeps of them is its own rule.
#pragma once

#include <cstddef>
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

// Reads the JSON string whose opening quote is text[at] and appends its text
// to out: escapes resolved (a \u surrogate pair as one character in UTF-8, a
// lone half refused), every other byte as it is, since checking the bytes as
// UTF-8 is the caller's rule. On success at is just past the closing quote;
// false when no well-formed string starts there (at and out then say
// nothing). For readers of other JSON shapes than one object.
bool readJsonString(std::string_view text, std::size_t &at, std::string &out);

} // namespace keystrel
