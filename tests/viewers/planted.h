/* The exit code of a viewer that called into the planted d3dx9_43.dll. */
#pragma once

#define PLANTED_EXIT 0xD3D
