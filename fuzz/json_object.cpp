// Fuzz target: a JSON object as a device or the hub sends it. Whatever is
// taken is taken by a deeper bound as well, and the lenient numbers of the
// house server take every object the strict rule does, member for member; a
// member's text is what its kind says.
#include "common/json_text.h"
#include "fuzz_input.h"

#include <string>
#include <tuple>
#include <vector>

using namespace keystrel;

namespace {

using Members = std::vector<std::tuple<std::string, JsonValue::Kind, std::string>>;

bool read(std::string_view text, JsonRules rules, Members &out)
{
    return readJsonMembers(text, rules, [&](std::string &&name, JsonValue &&v) {
        out.emplace_back(std::move(name), v.kind, std::move(v.text));
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One byte of nesting bound, then the text.
    if (size < 1)
        return 0;
    const int depth = 1 + data[0] % 40;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    Members strict, lenient, deeper;
    const bool strictTaken = read(text, { depth, false }, strict);
    const bool lenientTaken = read(text, { depth, true }, lenient);
    if (strictTaken) {
        FUZZ_CHECK(lenientTaken && lenient == strict);
        FUZZ_CHECK(read(text, { depth + 1, false }, deeper) && deeper == strict);
    }
    if (!lenientTaken)
        return 0;
    for (const auto &[name, kind, value] : lenient) {
        switch (kind) {
        case JsonValue::Kind::Bool:
            FUZZ_CHECK(value == "true" || value == "false");
            break;
        case JsonValue::Kind::Number:
            FUZZ_CHECK(!value.empty() && value.find_first_not_of("0123456789+-.eE") == std::string::npos);
            FUZZ_CHECK(text.find(value) != std::string_view::npos);
            break;
        case JsonValue::Kind::Null:
        case JsonValue::Kind::Nested:
            FUZZ_CHECK(value.empty());
            break;
        case JsonValue::Kind::String:
            break;
        }
    }
    return 0;
}
