// What one run of the generator on one template amounts to: "DONE!" with a
// sound out.bmp, one failure message, or a fault. Pure: the caller observes
// the run, this judges it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

inline std::uint32_t le(const std::vector<unsigned char> &b, std::size_t at, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | (at + i < b.size() ? b[at + i] : 0);
    return v;
}

// Whether the file's headers, read as a bitmap loader reads them, put pixel
// bytes past the file's end. Only layouts whose extent the headers fix are
// judged; for any other the answer is false (no claim).
inline bool pixelspastend(const std::vector<unsigned char> &b)
{
    const std::uint64_t size = b.size();
    if (size < 18 || b[0] != 'B' || b[1] != 'M')
        return false;
    const std::uint64_t offbits = le(b, 10, 4), infosize = le(b, 14, 4);
    if (infosize != 12 && (infosize < 40 || infosize > 124))
        return false;
    if (14 + infosize > size || offbits > size)
        return true;
    std::int64_t width, height;
    std::uint32_t bitcount, compression = 0, sizeimage = 0;
    if (infosize == 12) {
        width = le(b, 18, 2);
        height = le(b, 20, 2);
        bitcount = le(b, 24, 2);
    } else {
        width = static_cast<std::int32_t>(le(b, 18, 4));
        height = static_cast<std::int32_t>(le(b, 22, 4));
        bitcount = le(b, 28, 2);
        compression = le(b, 30, 4);
        sizeimage = le(b, 34, 4);
    }
    if (width <= 0 || height == 0 || bitcount == 0)
        return false;
    if (compression == 1 || compression == 2) // RLE8, RLE4: the stream is biSizeImage bytes
        return sizeimage > 0 && offbits + sizeimage > size;
    if (compression != 0 && compression != 3)
        return false;
    const std::uint64_t row = static_cast<std::uint64_t>((width * bitcount + 31) / 32) * 4;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    return row > (size - offbits) / rows; // row * rows > size - offbits, without overflow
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

// What a case observed.
struct Outcome {
    int exitcode = 0;
    std::vector<std::string> boxes; // message box texts, in order
    bool outexists = false;         // out.bmp was there after the run (a stale one was before it)
    std::vector<unsigned char> out;
    bool tempexists = false;
    std::int64_t loadedwidth = 0, loadedheight = 0; // the template as loaded, 0 if it was not
    bool pastend = false;                          // pixelspastend() of the template
};

struct Verdict {
    std::string name; // the class: the message, or what the fault is
    bool fault;
};

inline const char *const FAILURES[] = {"GDIPLUS ERROR",      "BITMAP ERROR",      "GETDIBITS ERROR", "FILE ERROR2",
                                       "File header error!", "BITMAPINFO error!", "BUMPILE error!"};

inline Verdict judge(const Outcome &o)
{
    if (o.boxes.size() != 1)
        return {std::to_string(o.boxes.size()) + " message boxes", true};
    const std::string &text = o.boxes[0];
    if (text == "DONE!") {
        if (o.exitcode != 0)
            return {"DONE! with exit code " + std::to_string(o.exitcode), true};
        if (o.pastend)
            return {"DONE! on a template whose pixels run past its end", true};
        if (!o.outexists)
            return {"DONE! without out.bmp", true};
        const std::string problem = outproblem(o.out, o.loadedwidth, o.loadedheight);
        if (!problem.empty())
            return {"DONE! with out.bmp " + problem, true};
        if (o.tempexists)
            return {"DONE! leaving temp.bmp", true};
        return {text, false};
    }
    for (const char *failure : FAILURES) {
        if (text != failure)
            continue;
        if (o.exitcode != 1)
            return {text + " with exit code " + std::to_string(o.exitcode), true};
        // Every failure after the old output's removal leaves none.
        if (o.outexists && (text == "BITMAP ERROR" || text == "GETDIBITS ERROR"))
            return {text + " leaving out.bmp", true};
        return {text, false};
    }
    return {"unknown message \"" + text + "\"", true};
}

} // namespace fuzz
