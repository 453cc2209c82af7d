// The JSON the panel reads and writes as a device of the house: a command is
// one object whose members are plain values; what the panel sends is built
// from escaped strings. The reader checks the whole document (nesting bounded)
// and keeps the top level's members by name.
#pragma once

#include "common/json_text.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace keystrel::device {

using keystrel::JsonValue;

// The top-level members of a JSON object (the first of a repeated name), or
// nothing when the text is not exactly one well-formed object.
std::optional<std::map<std::string, JsonValue>> readJsonObject(std::string_view text);

// A JSON string literal for text, quotes included. Bytes that are not valid
// UTF-8 become U+FFFD, so what is sent is always valid JSON.
std::string jsonString(std::string_view text);

} // namespace keystrel::device
