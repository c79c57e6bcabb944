/* The exit code of a viewer that called into a planted library (planted.c). */
#pragma once

#define PLANTED_EXIT 0xD3D
