// Orbenta's scene: a tumbling cube whose side faces are repainted every frame.
#pragma once

#include "viewer.h"

extern IDirect3DVertexBuffer9 *vbuffer;
extern IDirect3DTexture9 *hexgridtexture, *plainsurface;
extern const ViewerSettings orbentasettings;

void initgraphics();
void render();
