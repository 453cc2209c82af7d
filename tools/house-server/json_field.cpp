// A small JSON reader: validates the whole document, keeps one field.
#include "json_field.h"

#include <cstdint>
#include <optional>

namespace keystrel::houseserver {

namespace {

// Deep enough for any device's state, shallow enough that a hostile payload
// cannot exhaust the stack.
constexpr int kMaxDepth = 32;

class Reader
{
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    bool atEnd()
    {
        skipBlanks();
        return m_pos == m_text.size();
    }

    // The top-level object, remembering field when it is met at depth 1.
    bool object(std::string_view field, JsonField &out)
    {
        skipBlanks();
        if (!take('{'))
            return false;
        return members(1, field, &out);
    }

private:
    void skipBlanks()
    {
        while (m_pos < m_text.size()
            && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n'
                || m_text[m_pos] == '\r'))
            ++m_pos;
    }

    bool take(char c)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool literal(std::string_view word)
    {
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    // After '{': members up to '}'. found is set for the top level only.
    bool members(int depth, std::string_view field, JsonField *found)
    {
        if (take('}'))
            return true;
        do {
            skipBlanks();
            std::string name;
            if (!string(name) || !take(':'))
                return false;
            JsonField value;
            if (!this->value(depth, value))
                return false;
            // Of a repeated name, the first that holds a text, number or truth
            // value counts, whatever stands before it; an object or array only
            // when no such value comes, and null never (it says no more than
            // a name left out).
            using R = JsonField::Result;
            if (found && name == field && found->result != R::Found
                && (value.result == R::Found || (value.result == R::Structure && found->result == R::Absent)))
                *found = std::move(value);
        } while (take(','));
        return take('}');
    }

    bool value(int depth, JsonField &out)
    {
        skipBlanks();
        if (m_pos >= m_text.size())
            return false;
        out.result = JsonField::Result::Absent;
        const char c = m_text[m_pos];
        if (c == '{' || c == '[') {
            if (depth >= kMaxDepth)
                return false;
            out.result = JsonField::Result::Structure;
            ++m_pos;
            return c == '{' ? members(depth + 1, {}, nullptr) : elements(depth + 1);
        }
        if (c == '"') {
            out.result = JsonField::Result::Found;
            return string(out.value);
        }
        if (literal("true") || literal("false")) {
            out.result = JsonField::Result::Found;
            out.value = c == 't' ? "true" : "false";
            return true;
        }
        if (literal("null"))
            return true;
        const std::size_t start = m_pos;
        if (!number())
            return false;
        out.result = JsonField::Result::Found;
        out.value = std::string(m_text.substr(start, m_pos - start));
        return true;
    }

    bool elements(int depth)
    {
        if (take(']'))
            return true;
        do {
            JsonField ignored;
            if (!value(depth, ignored))
                return false;
        } while (take(','));
        return take(']');
    }

    bool digits()
    {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
            ++m_pos;
        return m_pos > start;
    }

    bool number()
    {
        if (m_pos < m_text.size() && m_text[m_pos] == '-')
            ++m_pos;
        if (!digits())
            return false;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            if (!digits())
                return false;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (!digits())
                return false;
        }
        return true;
    }

    std::optional<unsigned> hex4()
    {
        if (m_pos + 4 > m_text.size())
            return std::nullopt;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_pos++];
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                v |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v |= static_cast<unsigned>(h - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }

    static void appendUtf8(std::string &out, std::uint32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool string(std::string &out)
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != '"')
            return false;
        ++m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            const char e = m_text[m_pos++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto cp = hex4();
                if (!cp)
                    return false;
                std::uint32_t code = *cp;
                if (code >= 0xD800 && code < 0xDC00) {
                    // A surrogate pair; a lone half is no character.
                    if (!literal("\\u"))
                        return false;
                    auto low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF)
                        return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return false;
                }
                appendUtf8(out, code);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

JsonField jsonField(std::string_view payload, std::string_view field)
{
    JsonField found;
    found.result = JsonField::Result::Absent;
    Reader reader(payload);
    if (!reader.object(field, found) || !reader.atEnd())
        return {};
    return found;
}

} // namespace keystrel::houseserver
