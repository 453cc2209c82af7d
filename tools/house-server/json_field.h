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
    enum class Result { NotAnObject, Absent, Found };
    Result result = Result::NotAnObject;
    // A string's text (escapes resolved), a number as written, "true",
    // "false"; objects, arrays and null count as Absent.
    std::string value;
};

// Reads field of the top-level object of payload. The whole payload must be
// one well-formed JSON object (nesting at most a few dozen deep), otherwise
// NotAnObject.
JsonField jsonField(std::string_view payload, std::string_view field);

} // namespace keystrel::houseserver
