#include "d3dxruntime.h"
#include "libraryload.h"

D3dxFunctions d3dx;

template <typename F> static bool lookup(HMODULE library, const char *name, F *function)
{
    *function = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(library, name)));
    return *function != nullptr;
}

bool bindd3dx()
{
    // Beside the program (a copy shipped with it) or from the system folder,
    // where the DirectX End-User Runtime puts it.
    HMODULE library = loadfromprogramorsystem(D3DX_LIBRARY);
    return library && lookup(library, "D3DXCreateTextureFromFileExA", &d3dx.CreateTextureFromFileExA) &&
           lookup(library, "D3DXMatrixLookAtLH", &d3dx.MatrixLookAtLH) &&
           lookup(library, "D3DXMatrixPerspectiveFovLH", &d3dx.MatrixPerspectiveFovLH) &&
           lookup(library, "D3DXMatrixRotationYawPitchRoll", &d3dx.MatrixRotationYawPitchRoll);
}
