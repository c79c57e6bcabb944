// The cube scene's data and motion: pure, no platform calls.
#pragma once

#include "hexfield.h"
#include "scenevertex.h"

constexpr float CUBE_START_SPEED = 0.0005225f;

// Six faces of an edge-10 cube, four vertices each, every face mapping the whole texture.
constexpr SceneVertex cubevertices[24] = {
    {-5, 5, -5, 0, 0, -1, 0, 0},  {5, 5, -5, 0, 0, -1, 1, 0},   {-5, -5, -5, 0, 0, -1, 0, 1}, {5, -5, -5, 0, 0, -1, 1, 1},
    {5, 5, 5, 0, 0, 1, 0, 0},     {-5, 5, 5, 0, 0, 1, 1, 0},    {5, -5, 5, 0, 0, 1, 0, 1},    {-5, -5, 5, 0, 0, 1, 1, 1},
    {-5, 5, 5, 0, 1, 0, 0, 0},    {5, 5, 5, 0, 1, 0, 1, 0},     {-5, 5, -5, 0, 1, 0, 0, 1},   {5, 5, -5, 0, 1, 0, 1, 1},
    {5, 5, -5, 1, 0, 0, 0, 0},    {5, 5, 5, 1, 0, 0, 1, 0},     {5, -5, -5, 1, 0, 0, 0, 1},   {5, -5, 5, 1, 0, 0, 1, 1},
    {-5, -5, -5, 0, -1, 0, 0, 0}, {5, -5, -5, 0, -1, 0, 1, 0},  {-5, -5, 5, 0, -1, 0, 0, 1},  {5, -5, 5, 0, -1, 0, 1, 1},
    {-5, 5, 5, -1, 0, 0, 0, 0},   {-5, 5, -5, -1, 0, 0, 1, 0},  {-5, -5, 5, -1, 0, 0, 0, 1},  {-5, -5, -5, -1, 0, 0, 1, 1},
};

// One frame of the tumbling: speed grows by 1.025 (in double) up to 0.16; the angle never wraps.
inline void cubestep(float *speed, float *index)
{
    *speed = static_cast<float>(static_cast<double>(*speed) * 1.025);
    if (*speed > 0.16) // compared in double; 0.16f lies just below, so it is clamped each frame
        *speed = 0.16f;
    *index = *index + *speed;
}

// Orbenta's colour rule: a shade of red from 200 to 255, every cell drawn.
inline bool cubecellcolour(int random, int rgb[3])
{
    rgb[0] = 200 + random % 56;
    rgb[1] = 0;
    rgb[2] = 0;
    return true;
}

// The side faces' field: 9 x 9 cells of side 42, shifted 42 up and left, plain GDI.
inline constexpr HexField cubefield = {.cells = 9, .originx = -42, .originy = -42, .size = 42, .antialias = 0,
                                       .cellcolour = cubecellcolour};
