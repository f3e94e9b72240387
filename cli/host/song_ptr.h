// A song of the library held by its owner and freed when the owner goes.
#pragma once
#include <memory>

#include <syncprobe.h>

struct song_free {
    void operator()(sp_song *s) const { sp_free(s); }
};
using song_ptr = std::unique_ptr<sp_song, song_free>;
