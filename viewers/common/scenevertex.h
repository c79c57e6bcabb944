// The vertex record of both scenes: position, normal, texture coordinates.
#pragma once

#include <windows.h>

struct SceneVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(SceneVertex) == 32, "SceneVertex is 32 bytes");

constexpr DWORD SCENE_FVF = 0x112; // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1
