// Every setting of a device context that a drawing call could change, read
// back through GDI's own getters, and a way to give a context settings that
// are none of the defaults.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Setting name -> its value as the platform reports it, as text.
using DcSettings = std::map<std::string, std::string>;

namespace dcsettings_detail {
inline std::string text(std::initializer_list<long long> values)
{
    std::string s;
    for (long long v : values)
        s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}
inline std::string pointtext(const POINT &p) { return text({p.x, p.y}); }
inline std::string sizetext(const SIZE &s) { return text({s.cx, s.cy}); }

// A region as its rectangles, or "none" when the context has no such region.
inline std::string region(HDC dc, int (WINAPI *get)(HDC, HRGN))
{
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    const int got = get(dc, rgn);
    std::string s = got == 1 ? "" : got == 0 ? "none" : "error";
    if (got == 1) {
        const DWORD size = GetRegionData(rgn, 0, nullptr);
        std::vector<char> data(size);
        if (size && GetRegionData(rgn, size, reinterpret_cast<RGNDATA *>(data.data()))) {
            const auto *head = reinterpret_cast<const RGNDATAHEADER *>(data.data());
            const auto *rects = reinterpret_cast<const RECT *>(data.data() + head->dwSize);
            for (DWORD i = 0; i < head->nCount; i++)
                s += text({rects[i].left, rects[i].top, rects[i].right, rects[i].bottom}) + ";";
        }
    }
    DeleteObject(rgn);
    return s;
}
} // namespace dcsettings_detail

inline DcSettings dcsettings(HDC dc)
{
    using namespace dcsettings_detail;
    DcSettings s;
    POINT p = {};
    SIZE z = {};
    s["polygon fill mode"] = text({GetPolyFillMode(dc)});
    s["ROP2"] = text({GetROP2(dc)});
    s["background mode"] = text({GetBkMode(dc)});
    s["background colour"] = text({static_cast<long long>(GetBkColor(dc))});
    s["text colour"] = text({static_cast<long long>(GetTextColor(dc))});
    s["text alignment"] = text({static_cast<long long>(GetTextAlign(dc))});
    s["text character extra"] = text({GetTextCharacterExtra(dc)});
    s["mapping mode"] = text({GetMapMode(dc)});
    GetWindowOrgEx(dc, &p);
    s["window origin"] = pointtext(p);
    GetWindowExtEx(dc, &z);
    s["window extent"] = sizetext(z);
    GetViewportOrgEx(dc, &p);
    s["viewport origin"] = pointtext(p);
    GetViewportExtEx(dc, &z);
    s["viewport extent"] = sizetext(z);
    s["graphics mode"] = text({GetGraphicsMode(dc)});
    XFORM x = {};
    GetWorldTransform(dc, &x);
    s["world transform"] = std::to_string(x.eM11) + " " + std::to_string(x.eM12) + " " + std::to_string(x.eM21) +
                           " " + std::to_string(x.eM22) + " " + std::to_string(x.eDx) + " " + std::to_string(x.eDy);
    GetBrushOrgEx(dc, &p);
    s["brush origin"] = pointtext(p);
    GetCurrentPositionEx(dc, &p);
    s["current position"] = pointtext(p);
    s["arc direction"] = text({GetArcDirection(dc)});
    s["stretch mode"] = text({GetStretchBltMode(dc)});
    s["layout"] = text({static_cast<long long>(GetLayout(dc))});
    FLOAT miter = 0;
    GetMiterLimit(dc, &miter);
    s["miter limit"] = std::to_string(miter);
    s["DC pen colour"] = text({static_cast<long long>(GetDCPenColor(dc))});
    s["DC brush colour"] = text({static_cast<long long>(GetDCBrushColor(dc))});
    for (const auto &[name, type] : {std::pair{"pen", OBJ_PEN}, {"brush", OBJ_BRUSH}, {"font", OBJ_FONT},
                                     {"bitmap", OBJ_BITMAP}, {"palette", OBJ_PAL}})
        s[std::string("selected ") + name] =
            text({static_cast<long long>(reinterpret_cast<std::uintptr_t>(GetCurrentObject(dc, type)))});
    s["clip region"] = region(dc, GetClipRgn);
    s["meta region"] = region(dc, GetMetaRgn);
    // The depth of the saved-state stack: a SaveDC without its RestoreDC deepens it.
    const int level = SaveDC(dc);
    RestoreDC(dc, level);
    s["saved states"] = text({level - 1});
    return s;
}

// The objects a context is given by `givesettings`, deleted after the context.
struct DcObjects {
    HFONT font = nullptr;
    HPALETTE palette = nullptr;

    void release()
    {
        DeleteObject(font);
        DeleteObject(palette);
        font = nullptr;
        palette = nullptr;
    }
};

// Sets every setting `dcsettings` reads to a value that is not its default
// (a context as a caller that drew before might leave it), keeping the
// drawing of a small cell near the origin inside the context's bitmap.
inline void givesettings(HDC dc, DcObjects *objects)
{
    SetPolyFillMode(dc, WINDING);
    SetROP2(dc, R2_MERGEPEN);
    SetBkMode(dc, TRANSPARENT);
    SetBkColor(dc, RGB(12, 34, 56));
    SetTextColor(dc, RGB(65, 43, 21));
    SetTextAlign(dc, TA_UPDATECP | TA_BASELINE | TA_CENTER);
    SetTextCharacterExtra(dc, 3);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 200, 300, nullptr);
    SetViewportExtEx(dc, 100, 150, nullptr);
    SetWindowOrgEx(dc, -7, -9, nullptr);
    SetViewportOrgEx(dc, 5, 6, nullptr);
    SetGraphicsMode(dc, GM_ADVANCED);
    const XFORM x = {1.0f, 0.25f, -0.25f, 1.0f, 2.0f, 3.0f};
    SetWorldTransform(dc, &x);
    SetBrushOrgEx(dc, 3, 4, nullptr);
    MoveToEx(dc, 11, 13, nullptr);
    SetArcDirection(dc, AD_CLOCKWISE);
    SetStretchBltMode(dc, HALFTONE);
    SetMiterLimit(dc, 7.0f, nullptr);
    SetDCPenColor(dc, RGB(1, 2, 3));
    SetDCBrushColor(dc, RGB(4, 5, 6));
    objects->font = CreateFontA(17, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    SelectObject(dc, objects->font);
    struct {
        LOGPALETTE head;
        PALETTEENTRY more[1];
    } palette = {{0x300, 2, {{10, 20, 30, 0}}}, {{40, 50, 60, 0}}};
    objects->palette = CreatePalette(&palette.head);
    SelectPalette(dc, objects->palette, FALSE);
    HRGN meta = CreateRectRgn(0, 0, 60, 50);
    SelectClipRgn(dc, meta);
    SetMetaRgn(dc);
    DeleteObject(meta);
    HRGN clip = CreateRectRgn(1, 2, 40, 30);
    SelectClipRgn(dc, clip);
    DeleteObject(clip);
    SaveDC(dc); // one saved state below the current one
    SetLayout(dc, LAYOUT_RTL);
}
