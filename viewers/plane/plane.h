// dorvast's scene: a painted ground plane under a sky plane, and the flight over it.
#pragma once

#include "viewer.h"

extern IDirect3DVertexBuffer9 *vertexbuffer;
extern IDirect3DTexture9 *planetexture, *skytexture;
extern const ViewerSettings dorvastsettings;

void initgraphics();
void render();
