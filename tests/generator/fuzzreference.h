// What a case's out.bmp is judged against, made apart from the run: the
// platform's own load of the template, and the library's grid drawn on a
// blank picture of its size and pixel format.
#pragma once

#include "fuzzverdict.h"

#include <windows.h>

#include <cstdint>
#include <vector>

// The pixel format of a loaded bitmap: the header of a blank one like it.
struct Format {
    std::vector<unsigned char> info; // BITMAPINFOHEADER, then masks or colour table
    bool operator<(const Format &o) const { return info < o.info; }
};

// The file `name` loaded by `load` (the platform's LoadImageA, never hooked)
// as the run loads it, captured at 16 bits, and its format. A picture of more
// than `maxpixels` pixels is only asked for its 16-bit size, and room for
// that many bytes is sought, as the run's capture would need it: `pic` then
// holds its size and no pixels.
fuzz::Load platformload(decltype(&LoadImageA) load, const char *name, std::uint64_t maxpixels, fuzz::Picture16 &pic,
                        Format &format);

// The generator's 1365 cells, drawn by the library into `bitmap`, which is
// selected into a context of its own for the drawing only.
void drawgridon(HBITMAP bitmap);

// The grid on a blank 32-bit picture of this size, top row first: 0 where
// nothing lands, else 0x01RRGGBB, the colour drawn there.
std::vector<std::uint32_t> gridreference(std::int64_t width, std::int64_t height);

// What the grid leaves on a picture of this size and format, top row first:
// drawn, 1 where it lands (over either of two fills of the picture; on the
// 32-bit picture where the two fills look alike); colour, what a 16-bit
// capture reads there. Where the outlines land depends on the format (24 and
// 8 bits differ from 32 here), so it is drawn on each format, once per size
// and format.
struct GridExpectation {
    std::vector<std::uint8_t> drawn;
    std::vector<std::uint16_t> colour;
};
GridExpectation gridexpectation(const Format &format, std::int64_t width, std::int64_t height);
