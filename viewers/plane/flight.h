// The plane scene's data and motion: pure, no platform calls.
#pragma once

#include "hexfield.h"
#include "scenevertex.h"

constexpr float PLANE_START_SPEED = 0.0005225f;

// Sky quad (vertices 0-3) far ahead, facing the camera; ground quad (4-7) facing up.
constexpr SceneVertex planevertices[8] = {
    {-2000, 2000, 2500, 0, 0, -1, 0, 0},  {2000, 2000, 2500, 0, 0, -1, 1, 0},
    {-2000, -2000, 2500, 0, 0, -1, 0, 1}, {2000, -2000, 2500, 0, 0, -1, 1, 1},
    {-500, -40, 500, 0, 1, 0, 0, 0},      {500, -40, 500, 0, 1, 0, 1, 0},
    {-500, -40, -500, 0, 1, 0, 0, 1},     {500, -40, -500, 0, 1, 0, 1, 1},
};

// One frame of the flight: speed grows by 1.125 up to 0.2; past 50 the flight restarts.
inline void planestep(float *speed, float *index)
{
    *speed = *speed * 1.125f;
    if (*speed > 0.2) // compared in double
        *speed = 0.2f;
    *index = *index + *speed;
    if (*index > 50) {
        *index = 0;
        *speed = PLANE_START_SPEED;
    }
}

// dorvast's colour rule: red, green or blue by rand() mod 4; 3 leaves the cell alone.
inline bool planecellcolour(int random, int rgb[3])
{
    const int k = random % 4;
    rgb[0] = k == 0 ? 255 : 0;
    rgb[1] = k == 1 ? 255 : 0;
    rgb[2] = k == 2 ? 255 : 0;
    return k != 3;
}

// The ground's field: 39 x 39 cells of side 64 from the texture's corner, antialiased.
inline constexpr HexField planefield = {.cells = 39, .originx = 0, .originy = 0, .size = 64, .antialias = 1,
                                        .cellcolour = planecellcolour};
