// The artist list's order: ascending without regard to case, and names that
// differ only in case in the order the list has always shown them, which is
// the order a pairwise exchange over the whole table leaves behind. That
// exchange costs n² comparisons (seconds for tens of thousands of artists);
// this computes its outcome in O(n log n).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace keystrel::music {

// Upper-case copy, ASCII letters only (text is 8-bit bytes).
std::string asciiUpper(const std::string &text);

// The order after the sort: element k is the index in `names` of the entry
// that ends at position k. Names must not be empty (the table holds no
// blank artists).
std::vector<std::size_t> artistSortOrder(const std::vector<std::string> &names);

// Sorts the table in place into that order.
void SortArtists(std::vector<std::string> &names);

} // namespace keystrel::music
