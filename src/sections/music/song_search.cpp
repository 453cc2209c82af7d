// Title search: folding and matching.
#include "sections/music/song_search.h"

#include "common/utf8.h"

#include <array>
#include <cstring>

namespace keystrel::music {

namespace {

// The base letters of U+00C0 to U+017F, two bytes each ("\0" pads a single
// letter); an empty entry keeps the character (the sign "×", "÷").
struct FoldRange
{
    char32_t first, last;
    const char *base;
};
constexpr FoldRange kFoldRanges[] = {
    { 0xC0, 0xC5, "a" },
    { 0xC6, 0xC6, "ae" },
    { 0xC7, 0xC7, "c" },
    { 0xC8, 0xCB, "e" },
    { 0xCC, 0xCF, "i" },
    { 0xD0, 0xD0, "d" },
    { 0xD1, 0xD1, "n" },
    { 0xD2, 0xD6, "o" },
    { 0xD8, 0xD8, "o" },
    { 0xD9, 0xDC, "u" },
    { 0xDD, 0xDD, "y" },
    { 0xDE, 0xDE, "th" },
    { 0xDF, 0xDF, "ss" },
    { 0xE0, 0xE5, "a" },
    { 0xE6, 0xE6, "ae" },
    { 0xE7, 0xE7, "c" },
    { 0xE8, 0xEB, "e" },
    { 0xEC, 0xEF, "i" },
    { 0xF0, 0xF0, "d" },
    { 0xF1, 0xF1, "n" },
    { 0xF2, 0xF6, "o" },
    { 0xF8, 0xF8, "o" },
    { 0xF9, 0xFC, "u" },
    { 0xFD, 0xFD, "y" },
    { 0xFE, 0xFE, "th" },
    { 0xFF, 0xFF, "y" },
    { 0x100, 0x105, "a" },
    { 0x106, 0x10D, "c" },
    { 0x10E, 0x111, "d" },
    { 0x112, 0x11B, "e" },
    { 0x11C, 0x123, "g" },
    { 0x124, 0x127, "h" },
    { 0x128, 0x131, "i" },
    { 0x132, 0x133, "ij" },
    { 0x134, 0x135, "j" },
    { 0x136, 0x138, "k" },
    { 0x139, 0x142, "l" },
    { 0x143, 0x14B, "n" },
    { 0x14C, 0x151, "o" },
    { 0x152, 0x153, "oe" },
    { 0x154, 0x159, "r" },
    { 0x15A, 0x161, "s" },
    { 0x162, 0x167, "t" },
    { 0x168, 0x173, "u" },
    { 0x174, 0x175, "w" },
    { 0x176, 0x178, "y" },
    { 0x179, 0x17E, "z" },
    { 0x17F, 0x17F, "s" },
};
// Both bounds must match the ends of kFoldRanges: makeFoldTable subtracts kFoldFirst to index the
// table, so a range outside them would index past it and stop the compile.
constexpr char32_t kFoldFirst = 0xC0, kFoldLast = 0x17F;

using FoldTable = std::array<std::array<char, 2>, kFoldLast - kFoldFirst + 1>;
// Spreads the ranges into one entry per character at compile time, so folding a letter costs one
// array access instead of a search through the ranges.
constexpr FoldTable makeFoldTable()
{
    // Starts as zeros, and characters in no range, such as U+00D7, stay zero: appendFoldedChar
    // takes a zero first byte as "keep the character".
    FoldTable table {};
    for (const FoldRange &r : kFoldRanges)
        for (char32_t c = r.first; c <= r.last; ++c) {
            table[c - kFoldFirst][0] = r.base[0];
            // For a one-letter base this reads the string's closing zero, which later means "no
            // second letter". A base must therefore have at least one letter.
            table[c - kFoldFirst][1] = r.base[1];
        }
    return table;
}
constexpr FoldTable kFoldTable = makeFoldTable();

constexpr std::array<char, 128> makeAsciiLower()
{
    std::array<char, 128> table {};
    for (int c = 0; c < 128; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return table;
}
constexpr std::array<char, 128> kAsciiLower = makeAsciiLower();

// Windows-1252's characters at 0x80 to 0x9F (0 where it has none: kept).
constexpr char16_t kCp1252High[32] = {
    0x20AC,
    0,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0,
    0x017D,
    0,
    0,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0,
    0x017E,
    0x0178,
};

// ASCII gets here from the Windows-1252 reading, as appendFolded lowers the ASCII runs of UTF-8
// text itself. A character that no branch returns for is written as UTF-8 at the end, changed or
// not.
void appendFoldedChar(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return;
    }
    if (c >= kFoldFirst && c <= kFoldLast) {
        const std::array<char, 2> &base = kFoldTable[c - kFoldFirst];
        if (base[0]) {
            out += base[0];
            if (base[1])
                out += base[1];
            return;
        }
    } else if (c >= 0x300 && c <= 0x36F) {
        return; // a combining accent: the letter before it stays bare
    } else if ((c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F)) {
        c += 0x20; // Greek and Cyrillic capitals
    } else if (c >= 0x400 && c <= 0x40F) {
        // These capitals lie 0x50 before their small letters, not 0x20: U+0401 becomes U+0451.
        c += 0x50;
    }
    appendUtf8(out, c);
}

} // namespace

void appendFolded(std::string &out, std::string_view text)
{
    // Where this text's output begins. `out` may already hold other titles, which must survive
    // when this text is started over as Windows-1252.
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < text.size();) {
        // A run of ASCII, the common case: copied at once, then lowered.
        std::size_t end = i;
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80)
            ++end;
        if (end > i) {
            // Kept as an offset because the append may move the string's buffer; pointers are
            // taken only after it.
            const std::size_t at = out.size();
            out.append(text.data() + i, end - i);
            for (char *c = out.data() + at, *stop = out.data() + out.size(); c != stop; ++c)
                *c = kAsciiLower[static_cast<unsigned char>(*c)];
            i = end;
            continue;
        }
        const Utf8Char d = decodeUtf8(text, i);
        // This must be tested before `i` advances: a length of 0 would leave the loop on the same
        // byte forever.
        if (d.length == 0) {
            // Not UTF-8: the whole text is read as Windows-1252 instead.
            out.resize(start);
            // Starts again from the first byte, since earlier bytes may have passed as UTF-8.
            // "caf" followed by a lone 0xE9 first appends "caf", is cut back, then becomes "cafe".
            for (char ch : text) {
                const auto u = static_cast<unsigned char>(ch);
                // Outside 0x80 to 0x9F the byte is its own code point. 0x8A gives U+0160 and folds
                // to "s"; 0x81 has no entry and stays U+0081.
                const char32_t c = u >= 0x80 && u < 0xA0 && kCp1252High[u - 0x80] ? kCp1252High[u - 0x80] : u;
                appendFoldedChar(out, c);
            }
            return;
        }
        appendFoldedChar(out, d.cp);
        i += d.length;
    }
}

std::string foldForSearch(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendFolded(out, text);
    return out;
}

std::vector<std::string> searchWords(std::string_view query)
{
    // A pasted page of words would make every title be searched for each
    // of them: only the first bytes count, as the box takes no more.
    const std::string folded = foldForSearch(query.substr(0, utf8CutLength(query, kSearchMaxBytes)));
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < folded.size()) {
        // Without a further space, find gives npos, and the minimum makes the last word end at the
        // text's end.
        const std::size_t space = std::min(folded.find(' ', i), folded.size());
        if (space > i)
            words.push_back(folded.substr(i, space - i));
        i = space + 1;
    }
    // A word held in another (or typed twice) asks nothing more of a title.
    std::vector<std::string> needed;
    // "an banana an" leaves only "banana". Of equal words the first stays, because only an earlier
    // equal one (j < k) makes a word redundant; without that test "la la" would lose both.
    for (std::size_t k = 0; k < words.size(); ++k) {
        bool redundant = false;
        for (std::size_t j = 0; j < words.size() && !redundant; ++j)
            redundant
                = j != k && words[j].find(words[k]) != std::string::npos && (words[j] != words[k] || j < k);
        if (!redundant)
            needed.push_back(words[k]);
    }
    return needed;
}

// A word may match anywhere, even inside a longer one, and an empty list matches every title. The
// search goes by length because a folded title is a view into one long text, with no zero after
// it.
bool holdsEveryWord(std::string_view foldedTitle, const std::vector<std::string> &words)
{
    for (const std::string &w : words)
        if (!memmem(foldedTitle.data(), foldedTitle.size(), w.data(), w.size()))
            return false;
    return true;
}

// Each title is folded by itself, so a byte that is not UTF-8 changes the reading of that title
// alone. The ends are measured anew since folding changes lengths: "É-A" and "B" with ends 4 and 5
// become "e-ab" with ends 3 and 4.
FoldedTitles foldTitles(std::string_view titleText, const std::vector<std::uint32_t> &titleEnd)
{
    FoldedTitles folded;
    folded.text.reserve(titleText.size() + titleText.size() / 16);
    folded.end.resize(titleEnd.size());
    std::size_t begin = 0;
    for (std::size_t i = 0; i < titleEnd.size(); ++i) {
        appendFolded(folded.text, titleText.substr(begin, titleEnd[i] - begin));
        folded.end[i] = folded.text.size();
        begin = titleEnd[i];
    }
    return folded;
}

// Needed even when the new list has as many songs as the old: find compares only the counts and
// would go on searching the old titles.
void SongSearch::reset()
{
    m_prepared = false;
    m_folded = FoldedTitles {};
    m_hasLast = false;
    m_lastWords.clear();
    m_result.clear();
    m_lookedAt = 0;
}

void SongSearch::prepare(const SongTable &table)
{
    adopt(foldTitles(table.titleText, table.titleEnd));
}

void SongSearch::adopt(FoldedTitles folded)
{
    m_folded = std::move(folded);
    m_prepared = true;
    // The last result holds song numbers found in the former titles, so it must be neither
    // returned nor narrowed.
    m_hasLast = false;
}

namespace {
// Every title that holds all of `was` words also holds those of `now` when
// each old word lies inside some new one: "ab" then "abc", or "ab" then
// "ab cd".
bool narrows(const std::vector<std::string> &was, const std::vector<std::string> &now)
{
    // With no old words this gives true, rightly: the last result then holds every song.
    for (const std::string &old : was) {
        bool inside = false;
        for (const std::string &w : now)
            if (w.find(old) != std::string::npos) {
                inside = true;
                break;
            }
        if (!inside)
            return false;
    }
    return true;
}
} // namespace

// The returned list is the member itself, so the next find or reset changes it under a caller
// still holding the reference.
const std::vector<std::size_t> &SongSearch::find(const SongTable &table, std::string_view query)
{
    if (!m_prepared || m_folded.end.size() != table.songCount())
        prepare(table);
    std::vector<std::string> words = searchWords(query);
    // Compared after folding, so a change of case or an added space returns the last result
    // untouched.
    if (m_hasLast && words == m_lastWords) {
        m_lookedAt = 0;
        return m_result;
    }
    if (m_hasLast && narrows(m_lastWords, words)) {
        m_lookedAt = m_result.size();
        std::size_t kept = 0;
        // Filters in place: `kept` never passes the entry being read, so nothing unread is
        // overwritten and song order stays.
        for (std::size_t song : m_result)
            if (holdsEveryWord(foldedTitle(song), words))
                m_result[kept++] = song;
        m_result.resize(kept);
    } else {
        m_lookedAt = m_folded.end.size();
        m_result.clear();
        for (std::size_t song = 0; song < m_folded.end.size(); ++song)
            if (holdsEveryWord(foldedTitle(song), words))
                m_result.push_back(song);
    }
    // Stored only now, as narrows needed the previous words above.
    m_lastWords = std::move(words);
    m_hasLast = true;
    return m_result;
}

} // namespace keystrel::music
