// The two scenes' vertex records as the tests expect them, typed out field
// by field, never taken from the viewers: position x, y, z, normal x, y, z,
// texture u, v (32-bit floats, 32 bytes a record, in buffer order).
#pragma once

// dorvast: the sky, a 4000 x 4000 square in the plane z = 2500 facing -z (the
// texture's top left at its upper left as the camera sees it), then the
// ground, a 1000 x 1000 square in the plane y = -40 facing up (the texture's
// top edge along the far edge z = 500, u growing with x).
inline constexpr float PLANE_VERTICES[8][8] = {
    {-2000, 2000, 2500, 0, 0, -1, 0, 0},  // sky
    {2000, 2000, 2500, 0, 0, -1, 1, 0},   //
    {-2000, -2000, 2500, 0, 0, -1, 0, 1}, //
    {2000, -2000, 2500, 0, 0, -1, 1, 1},  //
    {-500, -40, 500, 0, 1, 0, 0, 0},      // ground
    {500, -40, 500, 0, 1, 0, 1, 0},       //
    {-500, -40, -500, 0, 1, 0, 0, 1},     //
    {500, -40, -500, 0, 1, 0, 1, 1},      //
};

// Orbenta: a cube of edge 10 about the origin, four vertices a face, each
// face mapping the whole texture as (0, 0), (1, 0), (0, 1), (1, 1).
inline constexpr float CUBE_VERTICES[24][8] = {
    {-5, 5, -5, 0, 0, -1, 0, 0},  // front, z = -5
    {5, 5, -5, 0, 0, -1, 1, 0},   //
    {-5, -5, -5, 0, 0, -1, 0, 1}, //
    {5, -5, -5, 0, 0, -1, 1, 1},  //
    {5, 5, 5, 0, 0, 1, 0, 0},     // back, z = +5
    {-5, 5, 5, 0, 0, 1, 1, 0},    //
    {5, -5, 5, 0, 0, 1, 0, 1},    //
    {-5, -5, 5, 0, 0, 1, 1, 1},   //
    {-5, 5, 5, 0, 1, 0, 0, 0},    // top, y = +5
    {5, 5, 5, 0, 1, 0, 1, 0},     //
    {-5, 5, -5, 0, 1, 0, 0, 1},   //
    {5, 5, -5, 0, 1, 0, 1, 1},    //
    {5, 5, -5, 1, 0, 0, 0, 0},    // right, x = +5
    {5, 5, 5, 1, 0, 0, 1, 0},     //
    {5, -5, -5, 1, 0, 0, 0, 1},   //
    {5, -5, 5, 1, 0, 0, 1, 1},    //
    {-5, -5, -5, 0, -1, 0, 0, 0}, // bottom, y = -5
    {5, -5, -5, 0, -1, 0, 1, 0},  //
    {-5, -5, 5, 0, -1, 0, 0, 1},  //
    {5, -5, 5, 0, -1, 0, 1, 1},   //
    {-5, 5, 5, -1, 0, 0, 0, 0},   // left, x = -5
    {-5, 5, -5, -1, 0, 0, 1, 0},  //
    {-5, -5, 5, -1, 0, 0, 0, 1},  //
    {-5, -5, -5, -1, 0, 0, 1, 1}, //
};
