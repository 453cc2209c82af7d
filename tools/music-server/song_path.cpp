// Queue entries as panel paths.
#include "song_path.h"

namespace keystrel::musicserver {

namespace {

// The panel cuts exactly four characters off the file name, so the extension
// it sees is always a dot and three characters: ".flac" is cut to ".fla",
// ".ra" is padded to ".ra_", and a name without one gets ".___".
std::string withThreeLetterExtension(std::string name)
{
    auto dot = name.rfind('.');
    std::string extension;
    if (dot != std::string::npos && dot > 0) {
        extension = name.substr(dot + 1);
        name.erase(dot);
    }
    extension.resize(3, '_');
    return name + "." + extension;
}

// Characters inside a name that the panel would read as structure: a
// backslash would split the name, "<" and ">" could form the list separator.
char neutral(char c)
{
    switch (c) {
    case '\\':
        return '_';
    case '<':
        return '(';
    case '>':
        return ')';
    default:
        return c;
    }
}

} // namespace

std::string panelPath(std::string_view uri)
{
    if (uri.find("://") != std::string_view::npos) {
        // A stream keeps its address, but it is one entry of the list like any
        // file: nothing in it may split the list or the panel's path.
        std::string out(uri);
        for (char &c : out)
            c = neutral(c);
        return out;
    }
    std::string out(kPathRoot);
    std::string part;
    for (std::size_t i = 0; i <= uri.size(); ++i) {
        if (i == uri.size() || uri[i] == '/') {
            if (i == uri.size())
                part = withThreeLetterExtension(part);
            if (!part.empty())
                out += "\\" + part;
            part.clear();
        } else {
            part += neutral(uri[i]);
        }
    }
    return out;
}

std::string titleOfPath(std::string_view panelPath)
{
    auto slash = panelPath.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? panelPath : panelPath.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return std::string(name);
}

} // namespace keystrel::musicserver
