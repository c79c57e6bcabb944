// The two scenes by the name a test program is given: "plane" (dorvast) and
// "cube" (Orbenta). Both link into one program: their own names are internal.
// A program that includes this links planescene and cubescene.
#pragma once

#include "cube.h"
#include "flight.h"
#include "plane.h"
#include "tumble.h"

#include <cstring>

struct ViewerScene {
    const char *scene, *program;
    const ViewerSettings &settings;
    const SceneSlots &slots;
    const HexField &field; // what its painting pass paints with
};

inline const ViewerScene VIEWER_SCENES[] = {
    {"plane", "dorvast", dorvastsettings, dorvastslots, planefield},
    {"cube", "Orbenta", orbentasettings, orbentaslots, cubefield},
};

// Null for a name that is neither.
inline const ViewerScene *findscene(const char *scene)
{
    for (const ViewerScene &s : VIEWER_SCENES)
        if (std::strcmp(s.scene, scene) == 0)
            return &s;
    return nullptr;
}
