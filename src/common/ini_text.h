// The INI text model of the settings store: a file's bytes read as lines,
// sections and keys by the rules of the classic private-profile functions,
// and edited so that every byte not edited stays as it was. No file access.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace keystrel {
namespace detail {

// The first value of every key in the first section of each name, by lower
// case names, pointing into the file's bytes.
struct ParsedFile
{
    std::string data;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string_view>> sections;
    // The name in the header line of each of those sections, for a reader
    // that tells where a section stands in the file.
    std::unordered_map<std::string, std::string_view> headers;
};

} // namespace detail

namespace ini {

// Blanks and tabs cut from both ends.
std::string_view trim(std::string_view s);

// The sections and keys of a file's bytes.
std::shared_ptr<const detail::ParsedFile> parse(std::string data);

// A value without blanks around it and one pair of enclosing quotes, not
// yet cut: what a read would return were there no length limit.
std::string_view uncutValue(std::string_view raw);

// A value as a read returns it: uncutValue cut to the longest value a read
// returns.
std::string cleanValue(std::string_view raw);

// Whether a section (reserved ']') or key (reserved '=') name can be
// written so that it reads back as itself.
bool nameIsWritable(std::string_view name, char reserved);

// The value with its line breaks (and NULs) made blanks, so it stays one line.
std::string flattenValue(std::string_view value);

// One edit with its names trimmed and its value flattened.
struct Edit
{
    std::string_view section;
    std::string_view key;
    std::string value;
};

// The file's new content with every edit applied in order, exactly as if
// each had been written on its own; every other byte stays as it was.
std::string applyEdits(std::string_view data, const std::vector<Edit> &edits);

} // namespace ini
} // namespace keystrel
