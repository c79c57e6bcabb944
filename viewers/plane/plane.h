// dorvast's scene: a painted ground plane under a sky plane, and the flight over it.
#pragma once

#include "viewer.h"

extern const ViewerSettings dorvastsettings;
extern const SceneSlots dorvastslots; // vertexbuffer, planetexture, skytexture
