// Generated playlists: a given number of songs spread over folders and
// artists, the same songs for the same seed on every machine.
#pragma once

#include "scenario.h"

#include <vector>

namespace keystrel::sim {

// Songs "C:\Music\<folder>\<Artist> - <Title>.<ext>" titled "Artist - Title".
// With at least as many songs as folders and artists, every folder and every
// artist gets a song.
std::vector<Song> generatePlaylist(const PlaylistRecipe &recipe);

// The file name without folder and extension, as a song's default title.
std::string titleFromPath(const std::string &path);

} // namespace keystrel::sim
