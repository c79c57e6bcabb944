// Orbenta's scene: a tumbling cube whose side faces are repainted every frame.
#pragma once

#include "viewer.h"

extern const ViewerSettings orbentasettings;
extern const SceneSlots orbentaslots; // vbuffer, hexgridtexture, plainsurface
