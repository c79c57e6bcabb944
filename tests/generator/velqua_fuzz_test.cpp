// The generator's template path under the fuzz campaign: a fixed-seed run on
// every test run, the judge's rules, and the campaign going on past a case
// that crashes or hangs.
#include "bmpdecode.h"
#include "cellora.h"
#include "fuzzcampaign.h"
#include "fuzzreference.h"
#include "fuzzverdict.h"
#include "templatefixtures.h"
#include "templatemutator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace
{

// About two minutes under Wine on a shared machine: 36 to 67 ms a case
// measured on x86-64; the 32-bit build runs emulated, 0.6 to 0.7 s a case, and
// takes 100 (both ends of the verdict are still reached, see below).
constexpr std::uint64_t SUITE_CASES = sizeof(void *) == 8 ? 2500 : 100;
constexpr std::uint64_t SUITE_SEED = 17;

CampaignOptions options(std::uint64_t count, const char *faultfolder)
{
    CampaignOptions o;
    o.seed = SUITE_SEED;
    o.count = count;
    o.worker = programfolder() + "\\velqua_fuzz.exe";
    o.faultdir = programfolder() + "\\..\\" + faultfolder; // in build/<preset>
    o.batch = count; // one worker: each start draws the grid's reference again; a crash or a hang starts the next
    return o;
}

std::string listfaults(const CampaignResult &r)
{
    std::string text;
    for (const CampaignFault &f : r.faults)
        text += "case " + std::to_string(f.index) + ": " + f.name + " (" +
                fuzz::mutatedtemplate(SUITE_SEED, f.index).what + ") -> " + f.file + "\n";
    return text;
}

TEST(VelquaFuzz, FixedSeedCampaignFindsNoFault)
{
    const CampaignOptions o = options(SUITE_CASES, "fuzz-faults");
    // Only this run's faults stay in the folder.
    DeleteFileA((o.faultdir + "\\faults.txt").c_str());
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((o.faultdir + "\\*.bmp").c_str(), &found);
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &found))
        DeleteFileA((o.faultdir + "\\" + found.cFileName).c_str());
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    const CampaignResult r = runcampaign(o);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.cases, SUITE_CASES);
    EXPECT_TRUE(r.faults.empty()) << listfaults(r);
    // Platform faults (the loader misreading a valid template) are listed apart and fail nothing.
    for (const auto &c : r.classes)
        std::printf("%8llu  %s\n", static_cast<unsigned long long>(c.second), c.first.c_str());
    std::printf("%.1f s\n", r.seconds);
    std::printf("%llu refusals, %llu judged by the platform's own load\n", static_cast<unsigned long long>(r.refusals),
                static_cast<unsigned long long>(r.judged));
    // The mutations reach both ends: templates drawn on and templates refused,
    // and refusals that only the platform's own load can judge.
    std::uint64_t bitmaperrors = 0;
    for (const auto &c : r.classes)
        bitmaperrors += c.first.rfind("BITMAP ERROR; ", 0) == 0 ? c.second : 0;
    EXPECT_GT(r.classes.count("DONE!") ? r.classes.at("DONE!") : 0, SUITE_CASES / 20);
    EXPECT_GT(bitmaperrors, SUITE_CASES / 20);
    EXPECT_GT(r.judged, 0u);
    // Whether the loader reads past the end is asked of the platform too (two
    // padded loads): it must never find a read the verdict's reckoning misses,
    // and it does find some of those the reckoning finds.
    printunsafety(r);
    EXPECT_TRUE(r.platformalone.empty()) << r.platformalone.size() << " templates read past the end by the platform alone";
    EXPECT_GT(r.unsafeboth, 0u);
}

// The campaign's cases reach every edit of an RLE stream, runs of the edge
// lengths among them, and templates left as their seeds.
TEST(VelquaFuzz, MutationsReachEveryRLEEdit)
{
    const char *const edits[] = {"RLE: encoded run of 255 ", "RLE: encoded run of 1 ", "RLE: absolute run of 253 ",
                                 "RLE: absolute run of 254 ", "RLE: absolute run of 255 ", "RLE: absolute run of 3 ",
                                 "RLE: delta 255 right", "RLE: end of line inserted", "RLE: end of bitmap early",
                                 "RLE: end of line removed", "RLE: end of bitmap removed"};
    std::map<std::string, int> seen;
    int unchanged = 0;
    for (std::uint64_t i = 0; i < 5000; i++) {
        const std::string what = fuzz::mutatedtemplate(SUITE_SEED, i).what;
        unchanged += what.find(';') == std::string::npos;
        for (const char *edit : edits)
            seen[edit] += what.find(edit) != std::string::npos;
    }
    for (const char *edit : edits)
        EXPECT_GT(seen[edit], 0) << edit;
    EXPECT_GT(unchanged, 5000 / 20);
}

// Harness faults planted in the worker: the case is recorded with its
// template kept, and every other case still runs. A worker that takes longer
// to start than the hang bound (as Wine may on a loaded machine) hangs no case.
TEST(VelquaFuzz, CrashAndHangAreRecordedAndTheCampaignGoesOn)
{
    CampaignOptions o = options(12, "fuzz-faults-planted");
    o.batch = 5;
    o.plantcrash = 3;
    o.planthang = 7;
    o.hangms = sizeof(void *) == 8 ? 5000 : 20000; // a case takes well under a second (emulated: about one)
    o.plantslowstart = 0; // the first worker
    o.plantslowms = o.hangms + 3000;
    const CampaignResult r = runcampaign(o);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.cases, 12u);
    ASSERT_EQ(r.faults.size(), 2u) << listfaults(r);
    EXPECT_EQ(r.faults[0].index, 3u);
    EXPECT_EQ(r.faults[0].name, "crash 0xC0000005");
    EXPECT_EQ(r.faults[1].index, 7u);
    EXPECT_EQ(r.faults[1].name, "hang");
    for (const CampaignFault &f : r.faults) {
        std::ifstream in(f.file, std::ios::binary);
        const std::vector<unsigned char> kept{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(kept, fuzz::mutatedtemplate(SUITE_SEED, f.index).bytes) << f.file;
    }
}

std::vector<unsigned char> out16(std::int32_t width, std::int32_t height, std::uint32_t image)
{
    BmpHeaders h;
    h.width = width;
    h.height = height;
    h.bitcount = 16;
    h.sizeimage = image;
    return bmpfile(h, 4, image);
}

TEST(VelquaFuzz, JudgeSortsOutcomes)
{
    // 5 x 3 pixels at 16 bits: rows of 10 bytes padded to 12, 36 bytes.
    const std::vector<unsigned char> good = out16(5, 3, 36);
    std::vector<unsigned char> longer = good, wrongsize = good;
    longer.push_back(0);
    putle(longer, 2, std::uint32_t(longer.size()), 4);
    putle(wrongsize, 34, 30, 4);
    fuzz::Outcome done;
    done.boxes = {"DONE!"};
    done.outexists = true;
    done.out = good;
    done.loadedwidth = 5;
    done.loadedheight = 3;
    auto with = [&](auto change) {
        fuzz::Outcome o = done;
        change(o);
        return o;
    };
    const struct {
        const char *name;
        fuzz::Outcome outcome;
        bool fault;
    } cases[] = {
        {"DONE!", done, false},
        {"BITMAP ERROR; the platform refuses it too", with([](fuzz::Outcome &o) {
             o.boxes = {"BITMAP ERROR"}, o.exitcode = 1, o.outexists = false, o.load = fuzz::Load::refused;
         }),
         false},
        {"GETDIBITS ERROR; the platform's capture refuses it", with([](fuzz::Outcome &o) {
             o.boxes = {"GETDIBITS ERROR"}, o.exitcode = 1, o.outexists = false, o.load = fuzz::Load::capturerefused;
         }),
         false},
        {"GETDIBITS ERROR; no memory for its 16-bit image", with([](fuzz::Outcome &o) {
             o.boxes = {"GETDIBITS ERROR"}, o.exitcode = 1, o.outexists = false, o.load = fuzz::Load::nomemory;
         }),
         false},
        // The platform loads and captures what the run refused.
        {"refused a template the platform loads: BITMAP ERROR", with([](fuzz::Outcome &o) {
             o.boxes = {"BITMAP ERROR"}, o.exitcode = 1, o.outexists = false, o.load = fuzz::Load::loaded;
         }),
         true},
        {"refused a template the platform loads: GETDIBITS ERROR", with([](fuzz::Outcome &o) {
             o.boxes = {"GETDIBITS ERROR"}, o.exitcode = 1, o.outexists = false, o.load = fuzz::Load::loaded;
         }),
         true},
        {"BITMAP ERROR; unsafe to load: the pixel rows past the end", with([](fuzz::Outcome &o) {
             o.boxes = {"BITMAP ERROR"}, o.exitcode = 1, o.outexists = false, o.load = fuzz::Load::loaded;
             o.reach.unsafe = "the pixel rows past the end";
         }),
         false},
        // 1 x 1,073,741,810 pixels: rows of 4 bytes, 58 + 4,294,967,240 bytes.
        {"GETDIBITS ERROR; out.bmp would pass 4 GiB", with([](fuzz::Outcome &o) {
             o.boxes = {"GETDIBITS ERROR"}, o.exitcode = 1, o.outexists = false, o.load = fuzz::Load::loaded;
             o.reach.width = 1, o.reach.height = 1073741810;
         }),
         false},
        {"refused a template the platform loads: GETDIBITS ERROR", with([](fuzz::Outcome &o) {
             o.boxes = {"GETDIBITS ERROR"}, o.exitcode = 1, o.outexists = false, o.load = fuzz::Load::loaded;
             o.reach.width = 1, o.reach.height = 1073741809; // 58 + 4,294,967,236 bytes
         }),
         true},
        {"DONE! with exit code 1", with([](fuzz::Outcome &o) { o.exitcode = 1; }), true},
        {"BITMAP ERROR with exit code 0",
         with([](fuzz::Outcome &o) { o.boxes = {"BITMAP ERROR"}, o.outexists = false, o.load = fuzz::Load::refused; }),
         true},
        {"BITMAP ERROR leaving out.bmp", with([](fuzz::Outcome &o) {
             o.boxes = {"BITMAP ERROR"}, o.exitcode = 1, o.load = fuzz::Load::refused;
         }),
         true},
        {"0 message boxes", with([](fuzz::Outcome &o) { o.boxes = {}; }), true},
        {"2 message boxes", with([](fuzz::Outcome &o) {
             o.boxes = {"BITMAP ERROR", "DONE!"};
         }),
         true},
        {"DONE! on a top-down RLE template, which Windows' loader refuses",
         with([](fuzz::Outcome &o) { o.reach.topdownrle = true; }), true},
        {"DONE! on a template unsafe to load: the colour table past the end",
         with([](fuzz::Outcome &o) { o.reach.unsafe = "the colour table past the end"; }), true},
        {"BITMAP ERROR; top-down RLE, which Windows' loader refuses", with([](fuzz::Outcome &o) {
             o.boxes = {"BITMAP ERROR"}, o.exitcode = 1, o.outexists = false, o.reach.topdownrle = true;
             o.load = fuzz::Load::loaded; // as Wine's loader does
         }),
         false},
        {"platform: pixels differ from the file's (top-down uncompressed); run: DONE!",
         with([](fuzz::Outcome &o) { o.platform = "platform: pixels differ from the file's (top-down uncompressed)"; }),
         false},
        {"DONE! leaving temp.bmp", with([](fuzz::Outcome &o) {
             o.platform = "platform: pixels differ from the file's (top-down uncompressed)", o.tempexists = true;
         }),
         true},
        {"DONE! without out.bmp", with([](fuzz::Outcome &o) { o.outexists = false; }), true},
        {"DONE! with out.bmp length is not head plus image", with([&](fuzz::Outcome &o) { o.out = longer; }), true},
        {"DONE! with out.bmp biSizeImage is not the 16-bit image's size",
         with([&](fuzz::Outcome &o) { o.out = wrongsize; }), true},
        {"DONE! with out.bmp size differs from the loaded template's",
         with([](fuzz::Outcome &o) { o.loadedheight = 4; }), true},
        {"DONE! leaving temp.bmp", with([](fuzz::Outcome &o) { o.tempexists = true; }), true},
        {"unknown message \"done\"", with([](fuzz::Outcome &o) { o.boxes = {"done"}; }), true},
        // A template unsafe to load is refused with BITMAP ERROR before the loader sees it.
        {"BITMAP ERROR after the loader was called on a template unsafe to load: the pixel rows past the end",
         with([](fuzz::Outcome &o) {
             o.boxes = {"BITMAP ERROR"}, o.exitcode = 1, o.outexists = false, o.loadercalls = 1;
             o.reach.unsafe = "the pixel rows past the end";
         }),
         true},
        {"GETDIBITS ERROR after the loader was called on a template unsafe to load: the pixel rows past the end",
         with([](fuzz::Outcome &o) {
             o.boxes = {"GETDIBITS ERROR"}, o.exitcode = 1, o.outexists = false, o.loadercalls = 1;
             o.reach.unsafe = "the pixel rows past the end";
         }),
         true},
        {"GDIPLUS ERROR on a template unsafe to load, which is a BITMAP ERROR: the pixel rows past the end",
         with([](fuzz::Outcome &o) {
             o.boxes = {"GDIPLUS ERROR"}, o.exitcode = 1, o.outexists = false;
             o.reach.unsafe = "the pixel rows past the end";
         }),
         true},
        // The platform's padded loads differ: its loader reads past the end, whatever the reckoning says.
        {"BITMAP ERROR; unsafe to load: the platform's loader reads past the end (two paddings load differently)",
         with([](fuzz::Outcome &o) {
             o.boxes = {"BITMAP ERROR"}, o.exitcode = 1, o.outexists = false, o.load = fuzz::Load::loaded;
             o.padded = fuzz::Padded::differ;
         }),
         false},
        {"BITMAP ERROR after the loader was called on a template unsafe to load: the platform's loader reads past "
         "the end (two paddings load differently)",
         with([](fuzz::Outcome &o) {
             o.boxes = {"BITMAP ERROR"}, o.exitcode = 1, o.outexists = false, o.load = fuzz::Load::refused;
             o.padded = fuzz::Padded::differ, o.loadercalls = 1;
         }),
         true},
        {"DONE! on a template unsafe to load: the platform's loader reads past the end (two paddings load differently)",
         with([](fuzz::Outcome &o) { o.padded = fuzz::Padded::differ, o.loadercalls = 1; }), true},
        // The run drew on another file than the template.
        {"DONE! on another picture than the template: the run loaded 5 x 3, the template loads as 7 x 5",
         with([](fuzz::Outcome &o) { o.load = fuzz::Load::loaded, o.loaded = {7, 5, {}}; }), true},
        {"DONE! on a template the platform refuses: the run loaded another file",
         with([](fuzz::Outcome &o) { o.load = fuzz::Load::refused; }), true},
        {"DONE!", with([](fuzz::Outcome &o) { o.load = fuzz::Load::loaded, o.loaded = {5, 3, {}}; }), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fuzz::Verdict v = fuzz::judge(c.outcome);
        EXPECT_EQ(v.name, c.name);
        EXPECT_EQ(v.fault, c.fault);
    }
    // Who finds a template unsafe to load, where the platform was asked.
    fuzz::Outcome asked = done;
    EXPECT_EQ(fuzz::judge(asked).unsafe, '-');
    asked.padded = fuzz::Padded::agree;
    EXPECT_EQ(fuzz::judge(asked).unsafe, 'n');
    asked.reach.unsafe = "the colour table past the end";
    EXPECT_EQ(fuzz::judge(asked).unsafe, 'm');
    asked.padded = fuzz::Padded::refused;
    EXPECT_EQ(fuzz::judge(asked).unsafe, 'r');
    asked.padded = fuzz::Padded::differ;
    EXPECT_EQ(fuzz::judge(asked).unsafe, 'b');
    asked.reach.unsafe = "";
    EXPECT_EQ(fuzz::judge(asked).unsafe, 'p');
    // The campaign counts refusals, and those the platform's own load judged.
    EXPECT_EQ(fuzz::refusalkind("DONE!"), 0);
    EXPECT_EQ(fuzz::refusalkind("BITMAP ERROR; top-down RLE, which Windows' loader refuses"), 1);
    EXPECT_EQ(fuzz::refusalkind("BITMAP ERROR; the platform refuses it too"), 2);
    EXPECT_EQ(fuzz::refusalkind("refused a template the platform loads: BITMAP ERROR"), 2);
    EXPECT_EQ(fuzz::refusalkind("platform: refuses a valid template (RLE8); run: BITMAP ERROR; the platform refuses it too"), 2);
    EXPECT_EQ(fuzz::refusalkind("BITMAP ERROR leaving out.bmp"), 0);
}

// How far the loader reads, worked out from the format: the fixtures are
// safe, and each way past the end or around 32 bits is named. Offsets by hand.
TEST(VelquaFuzz, LoaderReachIsWorkedOutFromTheFormat)
{
    for (const templatefixtures::Layout &l : templatefixtures::GOOD) {
        SCOPED_TRACE(l.name);
        std::vector<unsigned char> file = templatefixtures::bmp(l);
        EXPECT_EQ(fuzz::loaderreach(file).unsafe, "");
        file.pop_back();
        EXPECT_NE(fuzz::loaderreach(file).unsafe, "");
    }
    using templatefixtures::Layout;
    const struct {
        const char *name;
        Layout layout;
        std::uint32_t at, value; // a 4-byte field set after the file is made (0: none)
        const char *unsafe;
    } cases[] = {
        // 1,200 bytes of table from 54, pixels from 1254 to 1270.
        {"8-bit, biClrUsed 300, its table in the file", {"", 40, 6, 2, 8, 0, 300 * 4, 2 * 8}, 46, 300, ""},
        // Windows reads at most 2^8 entries (documented), Wine's loader 256: all in the file.
        {"8-bit, biClrUsed 2^30", {"", 40, 6, 2, 8, 0, 256 * 4, 2 * 8}, 46, 0x40000000, ""},
        {"24-bit, biClrUsed 2^30", {"", 40, 1, 1, 24, 0, 256 * 4, 4}, 46, 0x40000000, "the colour table past the end"},
        // 4-bit, biClrUsed 20: Windows reads 16 entries, Wine's loader 20 (to byte 134).
        {"4-bit, biClrUsed 20, 16 entries in the file", {"", 40, 3, 3, 4, 0, 16 * 4, 3 * 4}, 46, 20, "the colour table past the end"},

        // Core 8-bit: 256 triples end at 794; 252 written, pixels from 782.
        {"core 8-bit, pixels inside the table, 16 bytes of them", {"", 12, 6, 2, 8, 0, 252 * 3, 2 * 8}, 0, 0, ""},
        {"core 8-bit, pixels inside the table, file ends at 794", {"", 12, 4, 3, 8, 0, 252 * 3, 3 * 4}, 0, 0,
         "the byte after the colour table past the end"},
        {"16-bit bit fields, red mask 0xF400", {"", 40, 3, 2, 16, 3, 3 * 4, 2 * 8}, 54, 0xF400, ""},
        {"core header at 16 bits", {"", 12, 3, 2, 16, 0, 0, 2 * 8}, 0, 0, ""},
        {"pixel offset 13", {"", 40, 5, 3, 24, 0, 0, 3 * 16}, 10, 13,
         "a pixel offset inside the file header: the loader's offset wraps"},
        {"pixel offset 14, inside the info header", {"", 40, 5, 3, 24, 0, 0, 3 * 16}, 10, 14, ""},
        {"pixel offset 0: after the table", {"", 40, 5, 3, 24, 0, 0, 3 * 16}, 10, 0, ""},
        {"pixel offset 55: rows end at 103 of 102", {"", 40, 5, 3, 24, 0, 0, 3 * 16}, 10, 55, "the pixel rows past the end"},
        {"RLE8, biSizeImage 0", {"", 40, 4, 2, 8, 1, 256 * 4, 2 * 4}, 34, 0, "an RLE stream of no stated length"},
        {"RLE8, biSizeImage 9 of 8", {"", 40, 4, 2, 8, 1, 256 * 4, 2 * 4}, 34, 9, "the RLE stream past the end"},
        {"width -1", {"", 40, 5, 3, 24, 0, 0, 3 * 16}, 18, 0xFFFFFFFF, "a negative width: the row length wraps"},
        {"compression 4 (JPEG)", {"", 40, 5, 3, 24, 0, 0, 3 * 16}, 30, 4,
         "a compression whose extent the format does not give"},
        {"56-byte header", {"", 56, 5, 3, 24, 0, 0, 3 * 16}, 0, 0, "a header size the format does not document"},
        // 2^30 + 1 rows of 4 bytes: 2^32 + 4 bytes, 4 in 32-bit arithmetic.
        {"2^30 + 1 rows", {"", 40, 1, 0x40000001, 24, 0, 0, 48}, 0, 0, "the pixel rows past the end"},
        // 2^27 pixels of 32 bits: 2^32 bits in a row, zero in 32-bit arithmetic.
        {"row of 2^32 bits", {"", 40, 0x08000000, 1, 32, 0, 0, 48}, 0, 0, "the pixel rows past the end"},
        {"no BM signature", {"", 40, 5, 3, 24, 0, 0, 3 * 16}, 0, 0x4142, "no BM signature: not the layout whose extent this works out"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> file = templatefixtures::bmp(c.layout);
        if (c.at || c.value)
            putle(file, c.at, c.value, c.at ? 4 : 2);
        EXPECT_EQ(fuzz::loaderreach(file).unsafe, c.unsafe);
    }
    // 1-bit, biClrUsed 257, the file ending at the claimed table's end (1082):
    // Wine reads 256 entries and the byte after them (to 1079), Windows 2.
    std::vector<unsigned char> claimed = templatefixtures::claimedtable257();
    EXPECT_EQ(fuzz::loaderreach(claimed).unsafe, "");
    EXPECT_EQ(fuzz::loaderreach(claimed).end, 1082u);
    claimed.resize(1078);
    EXPECT_EQ(fuzz::loaderreach(claimed).unsafe, "the byte after the colour table past the end");
    // Where the furthest read ends, when the layout gives every extent.
    const fuzz::Reach rows = fuzz::loaderreach(templatefixtures::bmp({"", 40, 5, 3, 24, 0, 0, 3 * 16}));
    EXPECT_TRUE(rows.extent);
    EXPECT_EQ(rows.end, 102u);
    std::vector<unsigned char> cut = templatefixtures::bmp({"", 40, 5, 3, 24, 0, 0, 3 * 16});
    cut.resize(60);
    EXPECT_EQ(fuzz::loaderreach(cut).end, 102u) << "the rows' end, past the file's";
    EXPECT_FALSE(fuzz::loaderreach(templatefixtures::bmp({"", 56, 5, 3, 24, 0, 0, 3 * 16})).extent);
    // Top-down RLE is safe to read, but Windows' loader refuses it.
    const fuzz::Reach topdown = fuzz::loaderreach(templatefixtures::bmp({"", 40, 4, -2, 8, 1, 256 * 4, 2 * 4}));
    EXPECT_EQ(topdown.unsafe, "");
    EXPECT_TRUE(topdown.topdownrle);
    EXPECT_FALSE(fuzz::loaderreach(templatefixtures::bmp({"", 40, 4, 2, 8, 1, 256 * 4, 2 * 4})).topdownrle);
    // out.bmp's bfSize: 58 + 4 x rows for a picture 1 pixel wide fits 32 bits up to 1,073,741,809 rows.
    EXPECT_FALSE(fuzz::outpasses4gib(1, 1073741809));
    EXPECT_TRUE(fuzz::outpasses4gib(1, 1073741810));
    EXPECT_FALSE(fuzz::outpasses4gib(1600, 2155));
}

// The reader takes every seed of the campaign and refuses each cut by a byte.
TEST(VelquaFuzz, ReaderTakesTheFixturesAndRefusesThemCut)
{
    for (const templatefixtures::Layout &l : templatefixtures::GOOD) {
        SCOPED_TRACE(l.name);
        std::vector<unsigned char> file = templatefixtures::bmp(l);
        EXPECT_EQ(bmpdecode::decode(file).invalid, "");
        file.pop_back();
        EXPECT_NE(bmpdecode::decode(file).invalid, "");
    }
}

// A 3 x 2 picture with the grid on two of its pixels, and out.bmp files made
// from it as the run would write them, right and with planted faults.
struct PixelCase {
    const char *name;
    std::vector<std::uint16_t> out; // out.bmp's words, top row first
    bool bottomup;
    const char *verdict;
};

std::vector<unsigned char> out16px(const std::vector<std::uint16_t> &top, bool bottomup)
{
    std::vector<unsigned char> b = out16(3, 2, 16); // rows of 6 bytes padded to 8
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            putle(b, 58 + 8 * (bottomup ? 1 - y : y) + 2 * x, top[3 * y + x], 2);
    return b;
}

TEST(VelquaFuzz, JudgeComparesEveryPixel)
{
    fuzz::Outcome o;
    o.boxes = {"DONE!"};
    o.outexists = true;
    o.loadedwidth = 3;
    o.loadedheight = 2;
    o.pixelcheck = true;
    o.loaded = {3, 2, {0x0001, 0x0020, 0x0400, 0x7C1F, 0x1234, 0x4321}};
    o.drawn = {0, 1, 0, 0, 0, 1};
    o.gridcolour = {0, 0x7FFF, 0, 0, 0, 0x0000};
    const PixelCase cases[] = {
        {"as the run must write it", {0x0001, 0x7FFF, 0x0400, 0x7C1F, 0x1234, 0x0000}, true, "DONE!"},
        {"bit 15 is not used", {0x8001, 0xFFFF, 0x8400, 0xFC1F, 0x9234, 0x8000}, true, "DONE!"},
        {"rows in the wrong order", {0x0001, 0x7FFF, 0x0400, 0x7C1F, 0x1234, 0x0000}, false,
         "DONE! with out.bmp pixels unlike the template's outside the grid"},
        {"red and blue swapped", {0x0400, 0x7FFF, 0x0001, 0x7C1F, 0x1234, 0x0000}, true,
         "DONE! with out.bmp pixels unlike the template's outside the grid"},
        {"5-6-5 instead of 5-5-5", {0x0001, 0x7FFF, 0x0800, 0xF81F, 0x2454, 0x0000}, true,
         "DONE! with out.bmp pixels unlike the template's outside the grid"},
        {"one pixel outside the grid painted white", {0x0001, 0x7FFF, 0x7FFF, 0x7C1F, 0x1234, 0x0000}, true,
         "DONE! with out.bmp pixels unlike the template's outside the grid"},
        {"a grid pixel left as the template's", {0x0001, 0x0020, 0x0400, 0x7C1F, 0x1234, 0x0000}, true,
         "DONE! with out.bmp pixels unlike the library's grid"},
        {"the outline drawn white", {0x0001, 0x7FFF, 0x0400, 0x7C1F, 0x1234, 0x7FFF}, true,
         "DONE! with out.bmp pixels unlike the library's grid"},
    };
    for (const PixelCase &c : cases) {
        SCOPED_TRACE(c.name);
        o.out = out16px(c.out, c.bottomup);
        const fuzz::Verdict v = fuzz::judge(o);
        EXPECT_EQ(v.name, c.verdict);
        EXPECT_EQ(v.fault, std::string(c.verdict) != "DONE!");
    }
}

// Where the platform's load and the reader disagree, the class names the
// template's kind; no claim on a template the reader refuses.
TEST(VelquaFuzz, PlatformFaultsNameTheTemplatesKind)
{
    const auto fixture = [](const char *name) {
        for (const templatefixtures::Layout &l : templatefixtures::GOOD)
            if (std::string(l.name) == name)
                return bmpdecode::decode(templatefixtures::bmp(l));
        return bmpdecode::Decoded{};
    };
    const bmpdecode::Decoded topdown = fixture("40-byte header, 24-bit, top-down"); // 5 x 3
    const bmpdecode::Decoded core = fixture("core 12-byte header, 8-bit, palette of 256 triples");
    ASSERT_TRUE(topdown.pixelsknown);
    fuzz::Picture16 same{5, 3, {}}; // the loader agreeing with the reader
    for (const bmpdecode::Rgb &p : topdown.pixels)
        same.px.push_back(static_cast<std::uint16_t>((p.r / 8) << 10 | (p.g / 8) << 5 | p.b / 8));
    fuzz::Picture16 onewhite = same;
    onewhite.px[7] ^= 0x7FFF;
    const fuzz::Picture16 taller{5, 4, std::vector<std::uint16_t>(20, 0)};
    bmpdecode::Decoded refused = topdown;
    refused.invalid = "pixel rows run past the end";
    EXPECT_EQ(fuzz::platformproblem(topdown, true, same), "");
    EXPECT_EQ(fuzz::platformproblem(topdown, true, onewhite),
              "platform: pixels differ from the file's (top-down uncompressed)");
    EXPECT_EQ(fuzz::platformproblem(topdown, false, {}), "platform: refuses a valid template (top-down uncompressed)");
    EXPECT_EQ(fuzz::platformproblem(topdown, true, taller), "platform: loads another size (top-down uncompressed)");
    EXPECT_EQ(fuzz::platformproblem(core, false, {}), "platform: refuses a valid template (core-header colour table)");
    EXPECT_EQ(fuzz::platformproblem(refused, false, {}), "");
}

// The verdict takes the grid's reference for a picture from the corner of one
// large drawing: the library's grid lands on a small picture exactly as on the
// corner of a larger one. Drawn over a colour the grid never draws, at sizes
// that cut cells at both edges.
std::vector<std::uint32_t> grid32(int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0}; // top row first
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return {};
    auto *px = static_cast<std::uint32_t *>(bits);
    std::fill(px, px + width * height, 0x00123456u);
    drawgridon(bitmap);
    std::vector<std::uint32_t> pixels(px, px + width * height);
    DeleteObject(bitmap);
    return pixels;
}

TEST(VelquaFuzz, GridOnAPictureIsTheCornerOfTheGridOnALargerOne)
{
    if (sizeof(void *) == 4)
        GTEST_SKIP() << "three grids drawn: x86-64 only";
    cellorastart();
    const std::vector<std::uint32_t> large = grid32(300, 200);
    ASSERT_EQ(large.size(), 300u * 200u);
    std::size_t drawn = 0;
    for (const std::uint32_t p : large)
        drawn += (p & 0xFFFFFF) != 0x123456;
    EXPECT_GT(drawn, large.size() / 2); // the grid covers the corner
    for (const auto &size : {std::make_pair(37, 23), std::make_pair(5, 3)}) {
        const std::vector<std::uint32_t> small = grid32(size.first, size.second);
        ASSERT_EQ(small.size(), std::size_t(size.first * size.second));
        for (int y = 0; y < size.second; y++)
            for (int x = 0; x < size.first; x++)
                EXPECT_EQ(small[y * size.first + x], large[y * 300 + x]) << size.first << "x" << size.second << " at " << x << "," << y;
    }
}

// What the verdict expects of the grid on a picture holds over any picture:
// the library's grid drawn on a third fill of the same format leaves the
// expected colour wherever the expectation says the grid lands, and the fill
// everywhere else. Wide enough for the last column, whose outline does not
// land on an 8-bit picture as on a 32-bit one.
std::vector<std::uint16_t> capture555(HBITMAP bitmap, int width, int height) // top row first
{
    BITMAPINFO to16 = {};
    to16.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
    const int rowwords = (width + 1) / 2 * 2;
    std::vector<std::uint16_t> words(static_cast<std::size_t>(rowwords * height));
    HDC dc = CreateCompatibleDC(nullptr);
    const int rows = GetDIBits(dc, bitmap, 0, height, words.data(), &to16, DIB_RGB_COLORS);
    DeleteDC(dc);
    std::vector<std::uint16_t> px;
    for (int y = 0; rows == height && y < height; y++)
        for (int x = 0; x < width; x++)
            px.push_back(words[y * rowwords + x] & 0x7FFF);
    return px;
}

TEST(VelquaFuzz, GridExpectationHoldsOverAThirdFill)
{
    if (sizeof(void *) == 4)
        GTEST_SKIP() << "four grids drawn a format: x86-64 only";
    cellorastart();
    constexpr int width = 1700, height = 100;
    struct Case {
        const char *name;
        WORD bits;
        DWORD compression;
        int colours;                 // grey table entries: entry i is grey 255 * i / (colours - 1)
        std::vector<DWORD> masks;    // bit fields
    };
    const Case cases[] = {
        {"8 bits, 256 greys", 8, BI_RGB, 256, {}},
        {"4 bits, 16 greys", 4, BI_RGB, 16, {}},
        {"24 bits", 24, BI_RGB, 0, {}},
        {"16 bits 5-6-5", 16, BI_BITFIELDS, 0, {0xF800, 0x07E0, 0x001F}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BITMAPINFOHEADER h = {sizeof h, 1, 1, 1, c.bits, c.compression, 0, 0, 0, static_cast<DWORD>(c.colours), 0};
        Format format;
        const auto *p = reinterpret_cast<const unsigned char *>(&h);
        format.info.assign(p, p + sizeof h);
        p = reinterpret_cast<const unsigned char *>(c.masks.data());
        format.info.insert(format.info.end(), p, p + 4 * c.masks.size());
        for (int i = 0; i < c.colours; i++) {
            const auto grey = static_cast<unsigned char>(255 * i / (c.colours - 1));
            format.info.insert(format.info.end(), {grey, grey, grey, 0});
        }
        const GridExpectation expected = gridexpectation(format, width, height);
        ASSERT_EQ(expected.drawn.size(), std::size_t(width * height));

        std::vector<unsigned char> info = format.info;
        info.resize(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto *header = reinterpret_cast<BITMAPINFOHEADER *>(info.data());
        header->biWidth = width;
        header->biHeight = -height;
        void *bits = nullptr;
        HBITMAP bitmap =
            CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO *>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        std::memset(bits, 0x33, static_cast<std::size_t>((width * c.bits + 31) / 32 * 4 * height));
        const std::vector<std::uint16_t> fill = capture555(bitmap, width, height);
        drawgridon(bitmap);
        const std::vector<std::uint16_t> drawn = capture555(bitmap, width, height);
        DeleteObject(bitmap);
        ASSERT_EQ(drawn.size(), expected.drawn.size());
        int wrong = 0;
        for (int i = 0; i < width * height; i++) {
            const std::uint16_t want = expected.drawn[i] ? expected.colour[i] : fill[i];
            if (drawn[i] != want && ++wrong <= 5)
                ADD_FAILURE() << "at " << i % width << "," << i / width << ": " << std::hex << drawn[i] << " for "
                              << want << (expected.drawn[i] ? " (the grid's)" : " (the fill's)");
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The 16-bit capture of 8-bit channels keeps each one's top five bits (what
// the verdict's to555 assumes): every value, from 32-bit and 24-bit pictures.
TEST(VelquaFuzz, CaptureKeepsTheTopFiveBits)
{
    for (const WORD bits : {32, 24}) {
        SCOPED_TRACE(bits);
        BITMAPINFO info = {};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 256, 1, 1, bits, BI_RGB, 0, 0, 0, 0, 0};
        void *pixels = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        auto *p = static_cast<unsigned char *>(pixels);
        for (int i = 0; i < 256; i++) { // blue i, green 255 - i, red 7i
            p[bits / 8 * i] = static_cast<unsigned char>(i);
            p[bits / 8 * i + 1] = static_cast<unsigned char>(255 - i);
            p[bits / 8 * i + 2] = static_cast<unsigned char>(7 * i);
        }
        BITMAPINFO to16 = {};
        to16.bmiHeader = {sizeof(BITMAPINFOHEADER), 256, 1, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
        std::vector<std::uint16_t> words(256);
        HDC dc = CreateCompatibleDC(nullptr);
        EXPECT_EQ(GetDIBits(dc, bitmap, 0, 1, words.data(), &to16, DIB_RGB_COLORS), 1);
        DeleteDC(dc);
        DeleteObject(bitmap);
        for (int i = 0; i < 256; i++) {
            const unsigned r = 7 * i & 255, g = 255 - i, b = i;
            EXPECT_EQ(words[i], (r / 8) << 10 | (g / 8) << 5 | b / 8) << "pixel " << i;
            EXPECT_EQ(words[i], fuzz::to555({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                             static_cast<std::uint8_t>(b)}));
        }
    }
}

} // namespace
