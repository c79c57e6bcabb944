// A painting pass's field of hex cells: pure data, no platform calls.
#pragma once

struct HexField {
    int cells;                         // cells x cells, visited column by column
    int originx, originy, size;        // systemhex's grid origin and cell size
    int antialias;                     // systemhex's path: 1 GDI+, 0 plain GDI
    bool (*cellcolour)(int random, int rgb[3]); // from one random number; false: leave the cell alone
};
