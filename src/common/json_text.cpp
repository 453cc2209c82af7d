// A recursive descent over bytes; only the top level's members are handed
// over, nested values are checked and skipped.
#include "common/json_text.h"

#include "common/blanks.h"
#include "common/utf8.h"

namespace keystrel {

namespace {

// Four hex digits at text[at], moving at past them.
bool hex4(std::string_view text, std::size_t &at, char32_t &cp)
{
    if (text.size() - at < 4)
        return false;
    cp = 0;
    for (int k = 0; k < 4; ++k) {
        const char h = text[at++];
        cp <<= 4;
        if (h >= '0' && h <= '9')
            cp |= static_cast<char32_t>(h - '0');
        else if (h >= 'a' && h <= 'f')
            cp |= static_cast<char32_t>(h - 'a' + 10);
        else if (h >= 'A' && h <= 'F')
            cp |= static_cast<char32_t>(h - 'A' + 10);
        else
            return false;
    }
    return true;
}

class Scanner
{
public:
    Scanner(std::string_view text, const JsonRules &rules) : m_s(text), m_rules(rules) {}

    bool document(const JsonMemberSink &onMember)
    {
        if (!eat('{') || !objectBody(1, &onMember))
            return false;
        blanks();
        return m_i == m_s.size();
    }

private:
    // JSON's whitespace is exactly a peer's line blanks.
    void blanks() { m_i = skipBlanks(m_s, m_i, kLineBlanks); }
    bool eat(char c)
    {
        blanks();
        if (m_i < m_s.size() && m_s[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }
    bool word(std::string_view w)
    {
        if (m_s.substr(m_i, w.size()) != w)
            return false;
        m_i += w.size();
        return true;
    }

    // After '{'; onMember only for the top level.
    bool objectBody(int depth, const JsonMemberSink *onMember)
    {
        if (eat('}'))
            return true;
        do {
            blanks();
            std::string name;
            JsonValue v;
            if (!string(name) || !eat(':') || !value(depth, v))
                return false;
            if (onMember)
                (*onMember)(std::move(name), std::move(v));
        } while (eat(','));
        return eat('}');
    }

    bool value(int depth, JsonValue &out)
    {
        blanks();
        if (m_i >= m_s.size())
            return false;
        const char c = m_s[m_i];
        if (c == '"') {
            out.kind = JsonValue::Kind::String;
            return string(out.text);
        }
        if (c == '{' || c == '[') {
            if (depth >= m_rules.maxDepth)
                return false;
            ++m_i;
            out.kind = JsonValue::Kind::Nested;
            if (c == '{')
                return objectBody(depth + 1, nullptr);
            if (eat(']'))
                return true;
            do {
                JsonValue inner;
                if (!value(depth + 1, inner))
                    return false;
            } while (eat(','));
            return eat(']');
        }
        if (word("true") || word("false")) {
            out.kind = JsonValue::Kind::Bool;
            out.text = c == 't' ? "true" : "false";
            return true;
        }
        if (word("null")) {
            out.kind = JsonValue::Kind::Null;
            return true;
        }
        out.kind = JsonValue::Kind::Number;
        return number(out.text);
    }

    bool digits()
    {
        const std::size_t from = m_i;
        while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9')
            ++m_i;
        return m_i > from;
    }

    bool number(std::string &out)
    {
        const std::size_t from = m_i;
        if (m_i < m_s.size() && m_s[m_i] == '-')
            ++m_i;
        if (!m_rules.leadingZeros && m_i < m_s.size() && m_s[m_i] == '0')
            ++m_i;
        else if (!digits())
            return false;
        if (m_i < m_s.size() && m_s[m_i] == '.' && (++m_i, !digits()))
            return false;
        if (m_i < m_s.size() && (m_s[m_i] == 'e' || m_s[m_i] == 'E')) {
            ++m_i;
            if (m_i < m_s.size() && (m_s[m_i] == '+' || m_s[m_i] == '-'))
                ++m_i;
            if (!digits())
                return false;
        }
        out.assign(m_s.substr(from, m_i - from));
        return true;
    }

    bool string(std::string &out) { return readJsonString(m_s, m_i, out); }

    std::string_view m_s;
    const JsonRules &m_rules;
    std::size_t m_i = 0;
};

} // namespace

bool readJsonString(std::string_view text, std::size_t &at, std::string &out)
{
    if (at >= text.size() || text[at] != '"')
        return false;
    ++at;
    while (at < text.size()) {
        const char c = text[at++];
        if (c == '"')
            return true;
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= text.size())
            return false;
        const char e = text[at++];
        switch (e) {
        case '"':
        case '\\':
        case '/':
            out += e;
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
            char32_t cp = 0;
            if (!hex4(text, at, cp))
                return false;
            // A surrogate pair; a lone half is no character.
            if (cp >= 0xD800 && cp < 0xDC00) {
                if (!text.substr(at).starts_with("\\u"))
                    return false;
                at += 2;
                char32_t low = 0;
                if (!hex4(text, at, low) || low < 0xDC00 || low >= 0xE000)
                    return false;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp < 0xE000) {
                return false;
            }
            appendUtf8(out, cp);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

bool readJsonMembers(std::string_view text, const JsonRules &rules, const JsonMemberSink &onMember)
{
    return Scanner(text, rules).document(onMember);
}

} // namespace keystrel
