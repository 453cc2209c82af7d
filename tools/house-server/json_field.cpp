// The house server's rules over the common JSON reader: which of the members
// named field is the state.
#include "json_field.h"

#include "common/json_text.h"

namespace keystrel::houseserver {

namespace {

// Deep enough for any device's state, shallow enough that a hostile payload
// cannot exhaust the stack. Numbers such as "01" have always been taken.
constexpr JsonRules kRules { 32, true };

} // namespace

JsonField jsonField(std::string_view payload, std::string_view field)
{
    using R = JsonField::Result;
    JsonField found;
    found.result = R::Absent;
    const bool whole = readJsonMembers(payload, kRules, [&](std::string &&name, JsonValue &&value) {
        // Of a repeated name, the first that holds a text, number or truth
        // value counts, whatever stands before it; an object or array only
        // when no such value comes, and null never (it says no more than a
        // name left out).
        if (name != field || found.result == R::Found || value.kind == JsonValue::Kind::Null)
            return;
        if (value.kind != JsonValue::Kind::Nested) {
            found.result = R::Found;
            found.value = std::move(value.text);
        } else {
            found.result = R::Structure;
        }
    });
    if (!whole)
        return {};
    return found;
}

} // namespace keystrel::houseserver
