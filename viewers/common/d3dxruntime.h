// D3DX 9 is not part of Windows: d3dx9_43.dll comes with the DirectX End-User
// Runtime. The viewers bind its few functions at start instead of through the
// import table, so that without it they say so themselves rather than the
// loader stopping them with a system error before any of their code runs.
#pragma once

#include <d3dx9.h>

struct D3dxFunctions {
    decltype(&D3DXCreateTextureFromFileExA) CreateTextureFromFileExA;
    decltype(&D3DXMatrixLookAtLH) MatrixLookAtLH;
    decltype(&D3DXMatrixPerspectiveFovLH) MatrixPerspectiveFovLH;
    decltype(&D3DXMatrixRotationYawPitchRoll) MatrixRotationYawPitchRoll;
};

extern D3dxFunctions d3dx; // filled by bindd3dx

constexpr char D3DX_LIBRARY[] = "d3dx9_43.dll";

// Loads the library (for the rest of the process) and fills `d3dx`; false
// when the library or one of the functions is missing.
bool bindd3dx();
