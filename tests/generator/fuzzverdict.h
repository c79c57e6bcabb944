// What one run of the generator on one template amounts to: "DONE!" with a
// sound out.bmp, one failure message, or a fault. Pure: the caller observes
// the run, this judges it.
#pragma once

#include "bmpdecode.h"
#include "lebytes.h"
#include "loaderreach.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// A picture as the platform's capture gives it at 16 bits: 5-5-5 words
// (blue lowest), the top row first.
struct Picture16 {
    std::int64_t width = 0, height = 0;
    std::vector<std::uint16_t> px;
};

// An 8-bit channel in the 16-bit capture keeps its top five bits: observed
// here for every value (VelquaFuzz.CaptureKeepsTheTopFiveBits).
inline std::uint16_t to555(bmpdecode::Rgb c)
{
    return static_cast<std::uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
}

// Which kind of template a platform fault was met on: the loader faults
// known from Wine 8 by name, any other by its layout.
inline std::string templatekind(const bmpdecode::Decoded &d)
{
    if (d.topdown && (d.compression == 0 || d.compression == 3))
        return "top-down uncompressed";
    if (d.rle8absolute255)
        return "RLE8 absolute run of 255";
    if (d.rleleft)
        return "RLE run leaving the picture";
    if (d.rlenoend)
        return "RLE stream without end of bitmap";
    if (d.header == 12 && d.bitcount <= 8)
        return "core-header colour table";
    static const char *const names[] = {"uncompressed", "RLE8", "RLE4", "bit fields"};
    return std::to_string(d.header) + "-byte header, " + std::to_string(d.bitcount) + "-bit " +
           names[d.compression < 4 ? d.compression : 0];
}

// Where the platform's own load of a template (`loaded` false: it refused
// it) disagrees with the reader: "platform: ..." naming the kind, or "".
// No claim on a template the reader calls invalid or could not list.
inline std::string platformproblem(const bmpdecode::Decoded &d, bool loaded, const Picture16 &pic)
{
    if (!d.invalid.empty())
        return "";
    const std::string kind = " (" + templatekind(d) + ")";
    if (!loaded)
        return "platform: refuses a valid template" + kind;
    if (pic.width != d.width || pic.height != d.height)
        return "platform: loads another size" + kind;
    if (!d.pixelsknown)
        return "";
    for (std::size_t i = 0; i < d.pixels.size(); i++)
        if (d.defined[i] && to555(d.pixels[i]) != pic.px[i])
            return "platform: pixels differ from the file's" + kind;
    return "";
}

// What is wrong with `out` as the generator's 16-bit output of a picture of
// width x height pixels, or "" when nothing is.
inline std::string outproblem(const std::vector<unsigned char> &out, std::int64_t width, std::int64_t height)
{
    if (out.size() < 58)
        return "shorter than its 58-byte head";
    if (out[0] != 'B' || out[1] != 'M')
        return "no BM signature";
    if (le(out, 2, 4) != out.size())
        return "bfSize is not the file's length";
    if (le(out, 10, 4) != 58)
        return "pixels not at byte 58";
    if (le(out, 14, 4) != 40 || le(out, 26, 2) != 1 || le(out, 28, 2) != 16 || le(out, 30, 4) != 0)
        return "not a 40-byte header of 16-bit uncompressed pixels";
    if (static_cast<std::int32_t>(le(out, 18, 4)) != width || static_cast<std::int32_t>(le(out, 22, 4)) != height)
        return "size differs from the loaded template's";
    const std::uint64_t image = static_cast<std::uint64_t>((width * 16 + 31) / 32) * 4 *
                                static_cast<std::uint64_t>(height < 0 ? -height : height);
    if (le(out, 34, 4) != image)
        return "biSizeImage is not the 16-bit image's size";
    if (out.size() != 58 + image)
        return "length is not head plus image";
    return "";
}

// What the platform's own load of a template (LoadImageA with the run's
// flags, then the run's 16-bit capture) gave.
enum class Load { untried, refused, capturerefused, nomemory, loaded };

// The platform's own answer on whether its loader reads past the end: the
// template loaded twice more, followed by padding of two different byte
// values; where the two loads differ, the loader read the padding.
// `refused`: both loads refused, so the platform's loader stopped before it
// could show what it reads.
enum class Padded { untried, agree, refused, differ };

// What a case observed.
struct Outcome {
    int exitcode = 0;
    std::vector<std::string> boxes; // message box texts, in order
    bool outexists = false;         // out.bmp was there after the run (a stale one was before it)
    std::vector<unsigned char> out;
    bool tempexists = false;
    std::int64_t loadedwidth = 0, loadedheight = 0; // the template as the run loaded it, 0 if it did not
    int loadercalls = 0;  // the run's calls of the loader (LoadImageA)
    Reach reach;          // how far the loader reads into the template (loaderreach)
    std::string platform; // platformproblem() of the template
    Load load = Load::untried; // the platform's own load of the template, where the verdict needs it
    Padded padded = Padded::untried;
    // What out.bmp must show, when known: the platform's own load of the
    // template, and the library's grid drawn on a blank picture of its size
    // and format (drawn: 1 where a cell's fill or outline lands; gridcolour
    // there is what the drawing left).
    bool pixelcheck = false;
    Picture16 loaded;
    std::vector<std::uint8_t> drawn;
    std::vector<std::uint16_t> gridcolour;
};

// Whether out.bmp's pixels (bottom row first) are the loaded template's
// outside the grid and the grid's inside it: "" or what differs.
inline std::string pixelproblem(const Outcome &o)
{
    const std::int64_t w = o.loaded.width, h = o.loaded.height;
    const std::uint64_t row = static_cast<std::uint64_t>((w * 16 + 31) / 32) * 4;
    bool template_ = true, grid = true;
    for (std::int64_t y = 0; y < h; y++)
        for (std::int64_t x = 0; x < w; x++) {
            const std::size_t i = static_cast<std::size_t>(y * w + x);
            const std::uint32_t got = le(o.out, 58 + static_cast<std::uint64_t>(h - 1 - y) * row + 2 * x, 2) & 0x7FFF;
            if (o.drawn[i])
                grid = grid && got == o.gridcolour[i];
            else
                template_ = template_ && got == o.loaded.px[i];
        }
    if (!template_)
        return "pixels unlike the template's outside the grid";
    if (!grid)
        return "pixels unlike the library's grid";
    return "";
}

struct Verdict {
    std::string name;      // the class: the message, or what the fault is
    bool fault;            // a fault of the run
    bool platform = false; // no fault of the run, but the platform's loader disagrees with the file
    char unsafe = '-';     // who finds the template unsafe to load (unsafeby)
};

// What the platform's padded loads read past the end, as a reason.
constexpr const char *PLATFORM_OVERREAD = "the platform's loader reads past the end (two paddings load differently)";

// Who judges the template unsafe to load: 'b' the verdict's reckoning and
// the platform's padded loads both, 'm' the reckoning alone ('r' where the
// platform refused both padded loads), 'p' the platform alone, 'n' neither;
// '-' the padded loads were not tried.
inline char unsafeby(const Outcome &o)
{
    if (o.padded == Padded::untried)
        return '-';
    const bool model = !o.reach.unsafe.empty(), platform = o.padded == Padded::differ;
    if (model && !platform)
        return o.padded == Padded::refused ? 'r' : 'm';
    return model ? 'b' : platform ? 'p' : 'n';
}

// Why the template is unsafe to load, by the reckoning or the platform; "" if neither finds it so.
inline std::string unsafereason(const Outcome &o)
{
    if (!o.reach.unsafe.empty())
        return o.reach.unsafe;
    return o.padded == Padded::differ ? PLATFORM_OVERREAD : "";
}

inline const char *const FAILURES[] = {"GDIPLUS ERROR",      "BITMAP ERROR",      "GETDIBITS ERROR", "FILE ERROR2",
                                       "File header error!", "BITMAPINFO error!", "BUMPILE error!"};

inline bool isfailure(const std::string &text)
{
    for (const char *failure : FAILURES)
        if (text == failure)
            return true;
    return false;
}

// Whether out.bmp of a picture this size would pass 4 GiB: its 32-bit bfSize
// holds 58 bytes of head and rows of 16-bit pixels padded to 4 bytes.
inline bool outpasses4gib(std::int64_t width, std::int64_t rows)
{
    const std::uint64_t row = static_cast<std::uint64_t>((width * 16 + 31) / 32) * 4;
    const std::uint64_t room = 0xFFFFFFFFull - 58;
    return row && static_cast<std::uint64_t>(rows) > room / row;
}

// The fault of refusing a template that the platform loads and captures
// when no reason below applies.
constexpr const char *REFUSED_LOADABLE = "refused a template the platform loads";
// The reasons for a refusal that the platform's own load gives.
inline const char *const PLATFORM_REASONS[] = {"the platform refuses it too", "the platform's capture refuses it",
                                               "no memory for its 16-bit image"};

// Why the template alone makes refusing it right, before any load: loading
// it would be unsafe, Windows' loader refuses it, or out.bmp could not say
// its size. "" when only the platform's load can tell.
inline std::string templatereason(const Reach &r)
{
    if (!r.unsafe.empty())
        return "unsafe to load: " + r.unsafe;
    if (r.topdownrle)
        return "top-down RLE, which Windows' loader refuses";
    if (outpasses4gib(r.width, r.height))
        return "out.bmp would pass 4 GiB";
    return "";
}

// Why a refusal is right, or "" when nothing written out here applies: then
// the run refused a template that the platform loads and captures. The
// reader's validity rules play no part in it.
inline std::string refusalreason(const Outcome &o)
{
    const std::string reason = templatereason(o.reach);
    if (!reason.empty())
        return reason;
    if (o.padded == Padded::differ)
        return std::string("unsafe to load: ") + PLATFORM_OVERREAD;
    switch (o.load) {
    case Load::refused: return PLATFORM_REASONS[0];
    case Load::capturerefused: return PLATFORM_REASONS[1];
    case Load::nomemory: return PLATFORM_REASONS[2];
    case Load::untried:
    case Load::loaded: break;
    }
    return "";
}

// Whether a class names a refusal (1) or a refusal judged by the platform's
// own load (2), or neither (0); a platform fault's class ends with the run's.
inline int refusalkind(const std::string &name)
{
    const std::size_t run = name.find("; run: ");
    const std::string answer = run == std::string::npos ? name : name.substr(run + 7);
    if (answer.rfind(REFUSED_LOADABLE, 0) == 0)
        return 2;
    for (const char *failure : FAILURES)
        if (answer.rfind(std::string(failure) + "; ", 0) == 0) {
            for (const char *reason : PLATFORM_REASONS)
                if (answer.find(reason) != std::string::npos)
                    return 2;
            return 1;
        }
    return 0;
}

inline Verdict judgerun(const Outcome &o)
{
    if (o.boxes.size() != 1)
        return {std::to_string(o.boxes.size()) + " message boxes", true};
    const std::string &text = o.boxes[0];
    const std::string unsafe = unsafereason(o);
    if (text == "DONE!") {
        if (o.exitcode != 0)
            return {"DONE! with exit code " + std::to_string(o.exitcode), true};
        if (!unsafe.empty())
            return {"DONE! on a template unsafe to load: " + unsafe, true};
        if (o.reach.topdownrle)
            return {"DONE! on a top-down RLE template, which Windows' loader refuses", true};
        if (!o.outexists)
            return {"DONE! without out.bmp", true};
        const std::string problem = outproblem(o.out, o.loadedwidth, o.loadedheight);
        if (!problem.empty())
            return {"DONE! with out.bmp " + problem, true};
        if (o.tempexists)
            return {"DONE! leaving temp.bmp", true};
        // The run drew on what its loader gave it: that must be the template,
        // as the platform loads it, and no other file.
        if (o.load == Load::refused)
            return {"DONE! on a template the platform refuses: the run loaded another file", true};
        if (o.load == Load::loaded && (o.loaded.width != o.loadedwidth || o.loaded.height != o.loadedheight))
            return {"DONE! on another picture than the template: the run loaded " + std::to_string(o.loadedwidth) +
                        " x " + std::to_string(o.loadedheight) + ", the template loads as " +
                        std::to_string(o.loaded.width) + " x " + std::to_string(o.loaded.height),
                    true};
        if (o.pixelcheck) {
            const std::string pixels = pixelproblem(o);
            if (!pixels.empty())
                return {"DONE! with out.bmp " + pixels, true};
        }
        return {text, false};
    }
    if (!isfailure(text))
        return {"unknown message \"" + text + "\"", true};
    if (o.exitcode != 1)
        return {text + " with exit code " + std::to_string(o.exitcode), true};
    // Every failure after the old output's removal leaves none.
    if (o.outexists && (text == "BITMAP ERROR" || text == "GETDIBITS ERROR"))
        return {text + " leaving out.bmp", true};
    // A template unsafe to load is refused before the loader ever sees it.
    if (!unsafe.empty() && o.loadercalls > 0)
        return {text + " after the loader was called on a template unsafe to load: " + unsafe, true};
    if (!unsafe.empty() && text != "BITMAP ERROR")
        return {text + " on a template unsafe to load, which is a BITMAP ERROR: " + unsafe, true};
    const std::string reason = refusalreason(o);
    if (reason.empty())
        return {std::string(REFUSED_LOADABLE) + ": " + text, true};
    return {text + "; " + reason, false};
}

// The run's verdict; a run without fault on a template the platform's
// loader misreads is a platform fault, its class naming the run's answer.
inline Verdict judge(const Outcome &o)
{
    Verdict v = judgerun(o);
    if (!v.fault && !o.platform.empty())
        v = {o.platform + "; run: " + v.name, false, true};
    v.unsafe = unsafeby(o);
    return v;
}

} // namespace fuzz
