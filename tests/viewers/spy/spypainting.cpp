// Until the first frame has been presented: the textures the viewer loads
// from files, each device context their surfaces lend, the library's start,
// rand() and the systemhex calls through the program's import table, the
// texels a pass leaves, and the textures the first frame draws with.
#include "iathook.h"
#include "spy.h"

namespace {

// Slots count from 0 through the inherited methods: three of IUnknown, eight of
// IDirect3DResource9, then GetContainer 11, GetDesc 12, LockRect 13 and UnlockRect 14, which puts
// GetDC at 15.
enum { GETDC = 15, RELEASEDC = 16 }; // IDirect3DSurface9's methods

// Running values copied into the passes and draws as these happen. stagezero is the number of the
// texture last set on stage 0, or 0 if that was none loaded from a file.
LONG started, randoms, stagezero;
// Null between passes. While it is set, passcount is at least 1 and the open pass is the last one
// counted.
HDC passdc; // the context of the pass being watched
// Place 0 stays unused, since number 0 means no known texture. No reference is held, so these
// pointers are only compared, never followed.
IDirect3DTexture9 *loaded[TEXTURES + 1]; // by number; an address may come back for a later texture
int(__cdecl *realstart)();
int(__cdecl *realrand)();
void(__cdecl *realsystemhex)(HDC, int, int, int, int, int, int, int, int, int, int, int, int);
TextureLoader realcreatetexture;
HRESULT(STDMETHODCALLTYPE *realgetdc)(IDirect3DSurface9 *, HDC *);
HRESULT(STDMETHODCALLTYPE *realreleasedc)(IDirect3DSurface9 *, HDC);
HRESULT(STDMETHODCALLTYPE *realsettexture)(IDirect3DDevice9 *, DWORD, IDirect3DBaseTexture9 *);
HRESULT(STDMETHODCALLTYPE *realdraw)(IDirect3DDevice9 *, D3DPRIMITIVETYPE, UINT, UINT);

bool watching()
{
    return !count->presented;
}

// The newest texture at that address; 0 for one not loaded from a file.
LONG numberof(const void *texture)
{
    // Searching downwards settles a reused address: if textures 2 and 5 both had it, the answer is
    // 5. A null texture skips the loop and gives 0.
    for (LONG n = count->textures < TEXTURES ? count->textures : TEXTURES; texture && n > 0; n--)
        if (loaded[n] == texture)
            return n;
    return 0;
}

int __cdecl watchedstart()
{
    const int result = realstart();
    // Set only after the real start has returned, so a pass opened during it is still recorded as
    // before the start.
    started = 1;
    return result;
}

int __cdecl watchedrand()
{
    randoms++;
    return realrand();
}

void __cdecl watchedsystemhex(HDC dc, int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k,
                              int l)
{
    // A cell belongs to the open pass only if it is drawn on that pass's context; one on another
    // context, or between passes, is a stray.
    if (watching()) {
        if (passdc && dc == passdc)
            count->passes[count->passcount - 1].cells++;
        else
            count->strays++;
    }
    realsystemhex(dc, a, b, c, d, e, f, g, h, i, j, k, l);
}

HRESULT STDMETHODCALLTYPE watchedgetdc(IDirect3DSurface9 *surface, HDC *dc)
{
    const HRESULT result = realgetdc(surface, dc);
    // A context lent once PASSES are recorded opens no pass, so cells drawn on it count as strays.
    if (SUCCEEDED(result) && watching() && count->passcount < PASSES) {
        PaintPass &pass = count->passes[count->passcount];
        // Stays -1 if the surface is in no texture or matches none of its levels.
        pass.level = -1;
        IDirect3DTexture9 *texture = nullptr;
        if (SUCCEEDED(surface->GetContainer(__uuidof(IDirect3DTexture9), reinterpret_cast<void **>(&texture))) &&
            texture) {
            pass.texture = numberof(texture);
            for (DWORD i = 0; i < texture->GetLevelCount(); i++) {
                IDirect3DSurface9 *level = nullptr;
                if (SUCCEEDED(texture->GetSurfaceLevel(i, &level)) && level) {
                    // The level is found by comparing addresses. GetSurfaceLevel adds a reference
                    // each time, so each level is released whether it matches or not.
                    if (level == surface)
                        pass.level = static_cast<LONG>(i);
                    level->Release();
                }
            }
            texture->Release();
        }
        pass.started = started;
        pass.randomsbefore = randoms;
        passdc = *dc;
        count->passcount++;
    }
    return result;
}

// Once the context is given back, the pass's pixels are in level 0.
HRESULT STDMETHODCALLTYPE watchedreleasedc(IDirect3DSurface9 *surface, HDC dc)
{
    // The context goes back first, because a surface cannot be locked while its context is lent
    // out.
    const HRESULT result = realreleasedc(surface, dc);
    if (!passdc || dc != passdc)
        return result;
    // Cleared before the early returns below, so that a later context with the same handle value
    // is not taken for this pass.
    passdc = nullptr;
    PaintPass &pass = count->passes[count->passcount - 1];
    IDirect3DTexture9 *texture = nullptr;
    if (FAILED(surface->GetContainer(__uuidof(IDirect3DTexture9), reinterpret_cast<void **>(&texture))) || !texture)
        return result;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT rect;
    if (SUCCEEDED(texture->GetLevelDesc(0, &desc)) &&
        SUCCEEDED(texture->LockRect(0, &rect, nullptr, D3DLOCK_READONLY))) {
        for (int p = 0; p < PROBES; p++) {
            const LONG x = count->probes[p][0], y = count->probes[p][1];
            // Pitch is in bytes and may exceed the row's width, hence the division by 4: with a
            // pitch of 256, texel (3, 2) is at 2 * 256 / 4 + 3 = 131. The mask drops the top byte,
            // so 0xFFFFFFFF can only mean a probe outside the picture.
            pass.texels[p] = x >= 0 && y >= 0 && UINT(x) < desc.Width && UINT(y) < desc.Height
                                 ? static_cast<const DWORD *>(rect.pBits)[y * rect.Pitch / 4 + x] & 0xFFFFFF
                                 : 0xFFFFFFFF;
        }
        texture->UnlockRect(0);
    }
    texture->Release();
    return result;
}

HRESULT WINAPI watchedcreatetexture(IDirect3DDevice9 *device, LPCSTR file, UINT width, UINT height, UINT levels,
                                    DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipfilter,
                                    D3DCOLOR key, D3DXIMAGE_INFO *info, PALETTEENTRY *palette,
                                    IDirect3DTexture9 **texture)
{
    const HRESULT result = realcreatetexture(device, file, width, height, levels, usage, format, pool, filter,
                                             mipfilter, key, info, palette, texture);
    // A load that failed, came after the first present or found the list full gets no number, so
    // numberof does not know its texture.
    if (FAILED(result) || !*texture || !watching() || count->textures >= TEXTURES)
        return result;
    const LONG n = ++count->textures;
    loaded[n] = *texture;
    count->images[n] = imageof(file);
    IDirect3DSurface9 *surface = nullptr;
    // Hooked at the first numbered load, before the viewer can ask that texture for a context.
    // Later loads stop at the realgetdc test and take no surface, so there is none to release.
    if (!realgetdc && SUCCEEDED((*texture)->GetSurfaceLevel(0, &surface)) && surface) {
        hookmethod(surface, GETDC, realgetdc, watchedgetdc); // every surface's table
        hookmethod(surface, RELEASEDC, realreleasedc, watchedreleasedc);
        surface->Release();
    }
    return result;
}

HRESULT STDMETHODCALLTYPE watchedsettexture(IDirect3DDevice9 *self, DWORD stage, IDirect3DBaseTexture9 *texture)
{
    if (stage == 0)
        stagezero = numberof(texture);
    return realsettexture(self, stage, texture);
}

HRESULT STDMETHODCALLTYPE watcheddraw(IDirect3DDevice9 *self, D3DPRIMITIVETYPE type, UINT first, UINT primitives)
{
    // Each draw keeps its first vertex and the texture then on stage 0; draws that share one
    // SetTexture call get the same number.
    if (watching() && count->drawcount < DRAWS) {
        count->draws[count->drawcount][0] = static_cast<LONG>(first);
        count->draws[count->drawcount][1] = stagezero;
        count->drawcount++;
    }
    return realdraw(self, type, first, primitives);
}

} // namespace

// The surface methods are not hooked here, as no surface exists yet; watchedcreatetexture does
// that. The two device methods wait in the list for keptdevice.
void installpainting(HMODULE program)
{
    hookimport(program, "cellora.dll", "cellorastart", realstart, watchedstart);
    hookimport(program, "cellora.dll", "systemhex", realsystemhex, watchedsystemhex);
    hookimport(program, "msvcrt.dll", "rand", realrand, watchedrand);
    watchtextureloader(realcreatetexture, watchedcreatetexture);
    watchdevicemethod(SETTEXTURE, realsettexture, watchedsettexture);
    watchdevicemethod(DRAWPRIMITIVE, realdraw, watcheddraw);
}
