// The one thing the house server reads from a JSON payload: a field of the
// top-level object, as text. Devices publish small JSON objects; anything
// else on their topics (plain words, binary, a broken or deeply nested
// document) must be told apart from a field that is simply not there.
#pragma once

#include <string>
#include <string_view>

namespace keystrel::houseserver {

struct JsonField
{
    // Structure: the field holds an object or an array, which is no value
    // (where a state is looked for, no state); null counts as Absent.
    enum class Result { NotAnObject, Absent, Structure, Found };
    Result result = Result::NotAnObject;
    // Found: a string's text (escapes resolved), a number as written, "true", "false".
    std::string value;
};

// Reads field of the top-level object of payload. The whole payload must be
// one well-formed JSON object (nesting at most a few dozen deep), otherwise
// NotAnObject.
JsonField jsonField(std::string_view payload, std::string_view field);

} // namespace keystrel::houseserver
