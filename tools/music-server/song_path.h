// How the entries of MPD's queue are shown to the panel: as Windows-style
// paths that the panel cuts into a title (the file name without its last four
// characters) and a category (the folder that holds the file).
#pragma once

#include <string>
#include <string_view>

namespace keystrel::musicserver {

// Stands in front of every path, so that a song at the top of the music
// directory has only one backslash and counts as "Other" on the panel.
inline constexpr std::string_view kPathRoot = "M:";

// "Rock/Band - Song.mp3" becomes "M:\Rock\Band - Song.mp3". Stream URLs
// (anything with "://") keep their form. In both, a backslash inside a name
// becomes "_" and "<", ">" become "(", ")", so that no entry splits the list;
// "~" stays, as only requests are split at it, never answers.
std::string panelPath(std::string_view uri);

// The file name of a panel path without its extension: what the panel shows
// as the song's title.
std::string titleOfPath(std::string_view panelPath);

} // namespace keystrel::musicserver
