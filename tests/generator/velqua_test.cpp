// Velqua.exe run as a user runs it: in a folder of its own, its message box
// read from the window and answered with OK, its files and exit code checked.
// The program and its working folder lie in folders named as users name
// theirs (letters outside the system's code page, spaces, the interpreter's
// special characters); this program takes and gives their paths in UTF-8
// (its manifest's code page), while Velqua runs in the system's.
#include "bmpfiles.h"
#include "networkfolder.h"
#include "boxdriver.h"
#include "scratchfolder.h"
#include "templatefixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr bool EMULATED = sizeof(void *) == 4;

bool exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint32_t gradient(int x, int y)
{
    return std::uint32_t(x * 7 & 0xFF) << 16 | std::uint32_t(y * 5 & 0xFF) << 8 | 0x40;
}

// Every file of a folder (not its subfolders) by name, with its bytes.
std::map<std::string, std::vector<unsigned char>> snapshot(const std::string &folder)
{
    std::map<std::string, std::vector<unsigned char>> files;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return files;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files[found.cFileName] = readfile(folder + "\\" + found.cFileName);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return files;
}

// A picture whose header promises 3000 x 3000 pixels of 24 bits over 16 bytes:
// a loader handed it reads far past its end.
std::vector<unsigned char> cutpicture()
{
    BmpHeaders h;
    h.width = 3000;
    h.height = 3000;
    return bmpfile(h, 0, 16);
}

// Puts a folder first on this process's PATH, which the programs it starts
// inherit, for as long as it lives.
struct PathFirst {
    explicit PathFirst(const std::string &folder)
    {
        const DWORD length = GetEnvironmentVariableA("PATH", saved, sizeof saved);
        set = length < sizeof saved && SetEnvironmentVariableA("PATH", (folder + ";" + saved).c_str());
    }
    ~PathFirst() { SetEnvironmentVariableA("PATH", saved); }
    char saved[32767] = {};
    bool set = false;
};

class Velqua : public ::testing::Test {
protected:
    // The program runs from a folder of its own, not the working folder, as a
    // shortcut's "Start in" or a program found on PATH has it. Beside it lie
    // files of the names the run works on: a template of another size, a
    // scratch copy whose header promises far more than it holds, an old
    // output. A run that resolved a name to the program's folder would draw
    // the wrong picture or read past the end; none of them may change.
    void SetUp() override
    {
        ASSERT_TRUE(scratch.entered()) << scratch.path();
        ASSERT_TRUE(CreateDirectoryA(programfolder().c_str(), nullptr));
        for (const char *file : {"Velqua.exe", "cellora.dll"})
            ASSERT_TRUE(CopyFileA((ownfolder() + "\\" + file).c_str(), beside(file).c_str(), FALSE)) << file;
        ASSERT_TRUE(writebmp(beside("blank.bmp"), 90, 70, 24, gradient));
        ASSERT_TRUE(writebmp(beside("out.bmp"), 3, 3, 24, gradient));
        writebytes(beside("temp.bmp"), cutpicture());
        besideprogram = snapshot(programfolder());
    }

    std::string at(const char *name) const { return scratch.at(name); }
    std::string programfolder() const { return scratch.at(USER_PROGRAM_FOLDER_NAME); }
    std::string beside(const char *name) const { return programfolder() + "\\" + name; }

    // Runs Velqua.exe and checks what every run must show: one box, captioned,
    // and the files beside the program as they were.
    // `inherited`: started in this process's current folder, named to it by none.
    BoxRun run(std::string program = {}, bool inherited = false)
    {
        if (program.empty())
            program = beside("Velqua.exe");
        BoxRun r = runwithboxes(program, inherited ? std::string() : scratch.path(), 120);
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.boxes.size(), 1u) << "every run shows exactly one message box";
        for (const Box &box : r.boxes)
            EXPECT_EQ(box.caption, "Velqua.exe");
        EXPECT_TRUE(snapshot(programfolder()) == besideprogram) << "the files beside the program changed";
        return r;
    }

    void expectsuccess(const BoxRun &r)
    {
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0].text, "DONE!");
        EXPECT_TRUE(r.boxes[0].topmost) << "the success box is system-modal";
        EXPECT_EQ(r.exitcode, 0u);
        EXPECT_FALSE(exists(at("temp.bmp")));
    }

    void expectfailure(const BoxRun &r, const char *text)
    {
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0].text, text);
        EXPECT_FALSE(r.boxes[0].topmost);
        EXPECT_EQ(r.exitcode, 1u);
    }

    // Reads out.bmp and checks its header against the template's size.
    Out16 readout(int width, int height)
    {
        Out16 out;
        out.bytes = readfile(at("out.bmp"));
        out.width = width;
        out.height = height;
        out.row = ((std::size_t(width) * 16 + 31) / 32) * 4;
        const std::uint32_t image = std::uint32_t(out.row * height);
        const auto &b = out.bytes;
        EXPECT_EQ(b.size(), 58u + image);
        EXPECT_EQ(le(b, 0, 2), 19778u);
        EXPECT_EQ(le(b, 2, 4), 58u + image);
        EXPECT_EQ(le(b, 6, 4), 0u);
        EXPECT_EQ(le(b, 10, 4), 58u);
        EXPECT_EQ(le(b, 14, 4), 40u);
        EXPECT_EQ(int(le(b, 18, 4)), width);
        EXPECT_EQ(int(le(b, 22, 4)), height);
        EXPECT_EQ(le(b, 26, 2), 1u);
        EXPECT_EQ(le(b, 28, 2), 16u);
        EXPECT_EQ(le(b, 30, 4), 0u);
        EXPECT_EQ(le(b, 34, 4), image);
        EXPECT_EQ(le(b, 38, 4), 7560u);
        EXPECT_EQ(le(b, 42, 4), 7560u);
        return out;
    }

    ScratchFolder scratch{"velqua " USER_FOLDER_NAME}; // the program's working folder
    std::map<std::string, std::vector<unsigned char>> besideprogram;
};

// Where the grid puts cell (c, r), by its placement: cell (0, 0) has its west
// corner at the origin (-32, -16), so its centre at (0, -16); columns step
// one and a half sides (48) right, rows one hexagon height (32 sqrt 3) down,
// odd columns half a row lower.
void cellcentre(int c, int r, double &x, double &y)
{
    const double height = 32 * std::sqrt(3.0);
    x = 48.0 * c;
    y = -16 + height * r + (c % 2 ? height / 2 : 0);
}

// Every pixel of the picture that lies well inside a cell (within 12 pixels
// across and 20 up or down of its centre; the hexagon reaches 20 across there
// and 27.7 up and down) is white, and every west corner inside it has black
// next to it: the grid lies where the placement puts it. The picture's
// top-left corner lies inside cell (0, 0), so every picture has such pixels.
void expectgrid(const Out16 &out)
{
    int inside = 0, wrong = 0;
    for (int c = 0; c <= 34; c++) {
        for (int r = 0; r <= 38; r++) {
            double x, y;
            cellcentre(c, r, x, y);
            for (int py = std::max(0, int(std::ceil(y - 20))); py <= std::min(out.height - 1, int(y + 20)); py++)
                for (int px = std::max(0, int(std::ceil(x - 12))); px <= std::min(out.width - 1, int(x + 12)); px++) {
                    inside++;
                    if (out.pixel(px, py) != 0x7FFF && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << px << "," << py << " inside cell " << c << "," << r << " is "
                                      << std::hex << out.pixel(px, py);
                }
            const int wx = int(x - 32), wy = int(y);
            if (wx >= 1 && wx < out.width - 1 && wy >= 1 && wy < out.height - 1) {
                bool black = false;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        black = black || out.pixel(wx + dx, wy + dy) == 0;
                EXPECT_TRUE(black) << "outline at the west corner of cell " << c << "," << r;
            }
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(wrong, 0);
}

TEST_F(Velqua, SuccessfulRunWritesTheGridOverTheTemplate)
{
    // Wider than the grid reaches (1664): a red top and blue bottom stay visible on the right.
    const int w = 1700, h = 2000;
    auto colour = [](int x, int y) -> std::uint32_t { return x < 1680 ? 0x808080 : y < 1000 ? 0xFF0000 : 0x0000FF; };
    ASSERT_TRUE(writebmp(at("blank.bmp"), w, h, 24, colour));
    const auto before = readfile(at("blank.bmp"));
    ASSERT_TRUE(writebmp(at("out.bmp"), 3, 3, 24, gradient)); // an old output is replaced

    const BoxRun r = run();
    expectsuccess(r);
    EXPECT_EQ(readfile(at("blank.bmp")), before);
    const Out16 out = readout(w, h);
    EXPECT_EQ(out.pixel(1690, 5), 0x7C00) << "top row of the picture is the last row in the file";
    EXPECT_EQ(out.pixel(1690, h - 5), 0x001F);
    EXPECT_EQ(le(out.bytes, 58 + 2 * 1690, 2), 0x001Fu) << "the first row in the file is the bottom row";
    expectgrid(out);
}

// The shipped build runs emulated, each run over ten seconds: it takes the
// cases marked `shipped` (a palette with padded rows, top-down, both sides of
// the fixed buffer's end); the other depths are the platform's conversions,
// which the x86-64 build's run of the same source covers.
TEST_F(Velqua, TemplatesOfEveryDepthAndSizeGiveA16BitFile)
{
    const struct {
        int width, height, depth;
        bool topdown, shipped;
    } cases[] = {
        {1, 10, 24, false, false},    {3, 10, 8, false, true},      {100, 50, 1, false, false},
        {100, 50, 4, false, false},   {100, 50, 8, false, false},   {100, 50, 16, false, false},
        {100, 50, 32, false, false},  {100, 50, 24, true, true},    {1600, 2154, 24, false, true},
        {1600, 2155, 24, false, true}, // beyond the fixed buffer: captured into one of the reported size
    };
    for (const auto &c : cases) {
        if (EMULATED && !c.shipped)
            continue;
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth));
        // A palette holds black and white, so the grid keeps its colours in it.
        auto checker = [](int x, int y) -> std::uint32_t { return (x + y) % 2 ? 0xFFFFFF : 0; };
        ASSERT_TRUE(writebmp(at("blank.bmp"), c.width, c.height, c.depth, c.depth <= 8 ? checker : gradient,
                             c.topdown));
        const BoxRun r = run();
        expectsuccess(r);
        expectgrid(readout(c.width, c.height));
    }
}

// Templates that the format calls odd but whose every byte the loader reads
// lies in the file: the loader's answer is the run's, and Wine's draws them.
// Each is 1700 pixels wide, so that its pixels right of the grid (which ends
// before x = 1680) show in out.bmp, read from the file by the format: an
// 8-bit picture's indices through its table, 16-bit words through the masks.
TEST_F(Velqua, TemplatesTheLoaderReadsSafelyAreDrawn)
{
    using templatefixtures::Layout;
    constexpr int W = 1700, H = 2;
    auto quad = [](const std::vector<unsigned char> &f, std::size_t at) { // blue, green, red as a 5-5-5 word
        return std::uint16_t((f[at + 2] >> 3) << 10 | (f[at + 1] >> 3) << 5 | f[at] >> 3);
    };
    const struct {
        const char *name;
        Layout layout;
        std::uint32_t at, value; // a 4-byte field set after the file is made (0: none)
        bool shipped;
    } cases[] = {
        // 300 entries of table (the loader uses 256), all 1,200 bytes in the file.
        {"8-bit, biClrUsed 300", {"", 40, W, H, 8, 0, 300 * 4, H * W}, 46, 300, true},
        // 252 triples written: the implied 256-entry table ends 12 bytes into the pixels.
        {"core header, 8-bit, pixels inside the implied table", {"", 12, W, H, 8, 0, 252 * 3, H * W}, 0, 0, false},
        // Red 0xF400 is not one run of bits; GDI takes any mask but 0.
        {"16-bit bit fields, red mask 0xF400", {"", 40, W, H, 16, 3, 3 * 4, H * 2 * W}, 54, 0xF400, false},
        {"core header, 16-bit", {"", 12, W, H, 16, 0, 0, H * 2 * W}, 0, 0, false},
    };
    for (const auto &c : cases) {
        if (EMULATED && !c.shipped)
            continue;
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> file = templatefixtures::bmp(c.layout);
        if (c.at)
            putle(file, c.at, c.value, 4);
        const Layout &l = c.layout;
        const std::size_t offbits = 14 + l.header + l.extra, row = l.pixels / H;
        writebytes(at("blank.bmp"), file);
        expectsuccess(run());
        const Out16 out = readout(W, H);
        int checked = 0;
        for (int y = 0; y < H; y++)
            for (int x = 1680; x < W; x++) {
                const std::size_t pixel = offbits + (H - 1 - y) * row; // rows bottom-up
                const std::uint16_t got = out.pixel(x, y) & 0x7FFF;
                std::uint16_t want = 0, care = 0x7FFF;
                if (l.bitcount == 8) {
                    const unsigned index = file[pixel + x];
                    // Wine's loader gets core-header entries 1 and 2 wrong (a platform fault).
                    if (l.header == 12 && (index == 1 || index == 2))
                        continue;
                    want = l.header == 12 ? quad(file, 26 + 3 * index) : quad(file, 54 + 4 * index);
                } else {
                    const std::uint16_t word = std::uint16_t(le(file, pixel + 2 * x, 2));
                    want = word & 0x7FFF; // 5-5-5: the core header's only 16-bit layout, and green and blue here
                    if (l.compression == 3 && (word & 0xF400)) // red through a broken mask: not defined
                        care = 0x03FF;
                    else if (l.compression == 3)
                        want = word & 0x03FF;
                }
                EXPECT_EQ(got & care, want & care) << "pixel " << x << "," << y;
                checked++;
            }
        EXPECT_GT(checked, 30);
    }
}

TEST_F(Velqua, MissingTemplateIsABitmapErrorAndTheOldOutputIsGone)
{
    ASSERT_TRUE(writebmp(at("out.bmp"), 3, 3, 24, gradient));
    expectfailure(run(), "BITMAP ERROR");
    EXPECT_FALSE(exists(at("out.bmp")));
    EXPECT_FALSE(exists(at("temp.bmp")));
}

TEST_F(Velqua, StaleScratchCopyIsNotUsedWhenTheCopyFails)
{
    ASSERT_TRUE(writebmp(at("temp.bmp"), 100, 50, 24, gradient)); // left by an earlier failed run
    expectfailure(run(), "BITMAP ERROR");
    EXPECT_FALSE(exists(at("out.bmp")));
}

TEST_F(Velqua, FileThatIsNotABitmapIsABitmapError)
{
    std::ofstream(at("blank.bmp")) << "this is not a picture\n";
    expectfailure(run(), "BITMAP ERROR");
    EXPECT_TRUE(exists(at("temp.bmp")));
    EXPECT_FALSE(exists(at("out.bmp")));
}

TEST_F(Velqua, OutputThatCannotBeCreatedIsFileError2)
{
    ASSERT_TRUE(writebmp(at("blank.bmp"), 100, 50, 24, gradient));
    // Another program holds out.bmp open without sharing: it can be neither deleted nor replaced.
    HANDLE held = CreateFileA(at("out.bmp").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    expectfailure(run(), "FILE ERROR2");
    DWORD size = GetFileSize(held, nullptr);
    CloseHandle(held);
    EXPECT_EQ(size, 0u) << "nothing was written";
    EXPECT_TRUE(exists(at("temp.bmp")));
}

// "copy" gives the scratch copy the template's read-only attribute, and "del"
// would then refuse it: the run still removes temp.bmp and leaves the template
// as it was. (Under Wine a hidden template leaves no temp.bmp behind either
// way; velqua_calls_test runs the hidden and system cases under Windows' rules.)
TEST_F(Velqua, ReadOnlyTemplateLeavesNoScratchCopy)
{
    ASSERT_TRUE(writebmp(at("blank.bmp"), 100, 50, 24, gradient));
    ASSERT_TRUE(SetFileAttributesA(at("blank.bmp").c_str(), FILE_ATTRIBUTE_READONLY));
    expectsuccess(run());
    EXPECT_NE(GetFileAttributesA(at("blank.bmp").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    readout(100, 50);
}

// A folder named out.bmp can never become the output; "del" would ask before
// emptying it, and the run must neither wait for that nor touch what it holds.
TEST_F(Velqua, OutputThatIsAFolderIsFileError2AndItsFilesStay)
{
    ASSERT_TRUE(writebmp(at("blank.bmp"), 100, 50, 24, gradient));
    ASSERT_TRUE(CreateDirectoryA(at("out.bmp").c_str(), nullptr));
    std::ofstream(at("out.bmp") + "\\kept.txt", std::ios::binary) << "kept\n";
    expectfailure(run(), "FILE ERROR2");
    EXPECT_EQ(readfile(at("out.bmp") + "\\kept.txt").size(), 5u);
    EXPECT_TRUE(exists(at("temp.bmp")));
}

// Every failed run leaves temp.bmp behind, and "copy" asks before overwriting
// it on Windows unless COPYCMD holds /Y. Wine's copy asks only when it holds
// /-Y, so that is what the user's environment holds here.
TEST_F(Velqua, RunAfterAFailureCopiesOverTheOldScratchCopyWithoutAsking)
{
    // Wider than the grid reaches (1664): the template shows on the right.
    ASSERT_TRUE(writebmp(at("blank.bmp"), 1680, 20, 24, [](int, int) { return 0x0000FFu; }));
    ASSERT_TRUE(writebmp(at("temp.bmp"), 1680, 20, 24, [](int, int) { return 0xFF0000u; }));
    ASSERT_TRUE(SetEnvironmentVariableA("COPYCMD", "/-Y"));
    const BoxRun r = run();
    SetEnvironmentVariableA("COPYCMD", nullptr);
    expectsuccess(r);
    EXPECT_EQ(readout(1680, 20).pixel(1675, 10), 0x001F) << "drawn over the old scratch copy";
}

// Whether the platform's loader, as the run calls it, gives a bitmap for the
// file `path` that a 16-bit capture takes: its own answer to a template.
bool platformloads(const std::string &path)
{
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bitmap)
        return false;
    BITMAP bm = {};
    GetObjectA(bitmap, sizeof bm, &bm);
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), bm.bmWidth, bm.bmHeight, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    const int rows = GetDIBits(dc, bitmap, 0, bm.bmHeight, nullptr, &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return rows != 0;
}

// Damaged or hostile templates end with one box and never a crash: "BITMAP
// ERROR" and no file where the loader would read past the end of the file or
// by a size that wraps (worked out by hand for each), or where Windows' loader
// refuses the header; where every byte it reads lies in the file, the
// platform's own answer: drawn if it loads the file, "BITMAP ERROR" if not.
TEST_F(Velqua, MalformedTemplatesNeverCrash)
{
    ASSERT_TRUE(writebmp(at("good.bmp"), 100, 50, 24, gradient));
    const std::vector<unsigned char> good = readfile(at("good.bmp")); // 54 + 50 rows of 300 bytes
    auto variant = [&](std::size_t keep, std::size_t at, std::uint32_t value, int n) {
        std::vector<unsigned char> b(good.begin(), good.begin() + std::min(keep, good.size()));
        for (int i = 0; i < n && at + i < b.size(); i++)
            b[at + i] = value >> (8 * i) & 0xFF;
        return b;
    };
    // The shipped build takes the sizes and offsets whose arithmetic a 32-bit
    // word could wrap; the template check's other refusals run in-process
    // there (templatecheck_test).
    const struct {
        const char *name;
        std::vector<unsigned char> bytes;
        bool safe; // every byte the loader reads lies in the file: the platform answers
        bool shipped = false;
    } cases[] = {
        {"empty", {}, false},
        {"header only", variant(20, 0, 0, 0), false},
        {"pixels cut short", variant(54 + 3000, 0, 0, 0), false},               // 15,000 bytes of rows
        {"huge width", variant(good.size(), 18, 0x7FFFFFFF, 4), false, true},  // rows of 6 GiB
        {"huge height", variant(good.size(), 22, 0x40000000, 4), false, true}, // 2^30 rows of 300 bytes
        {"width zero", variant(good.size(), 18, 0, 4), true},                  // no rows to read
        {"depth 7", variant(good.size(), 28, 7, 2), true}, // 128 entries of table, rows of 88 bytes
        {"pixel offset past the end", variant(good.size(), 10, 0x7FFFFFF0, 4), false, true},
        {"header size 1000", variant(good.size(), 14, 1000, 4), false, true}, // refused by Windows' loader
        // 1-bit with a table claimed 257 entries long, the file ending at its last entry:
        // Windows reads 2 entries, Wine's loader 256 and the byte after them.
        {"table claimed longer than its depth indexes", templatefixtures::claimedtable257(), true},
    };
    for (const auto &c : cases) {
        if (EMULATED && !c.shipped)
            continue;
        SCOPED_TRACE(c.name);
        DeleteFileA(at("temp.bmp").c_str());
        std::ofstream(at("blank.bmp"), std::ios::binary)
            .write(reinterpret_cast<const char *>(c.bytes.data()), std::streamsize(c.bytes.size()));
        const bool drawn = c.safe && platformloads(at("blank.bmp"));
        const BoxRun r = run();
        if (drawn) {
            expectsuccess(r);
            const auto out = readfile(at("out.bmp"));
            ASSERT_GE(out.size(), 58u);
            EXPECT_EQ(le(out, 2, 4), out.size());
            EXPECT_EQ(le(out, 28, 2), 16u);
        } else {
            expectfailure(r, "BITMAP ERROR");
            EXPECT_FALSE(exists(at("out.bmp")));
        }
    }
}

// Windows looks for a program named without its folder in the starting
// program's folder first (CreateProcess and ShellExecuteEx both document it),
// so a cmd.exe there would run instead of the system's; Wine's shell looks in
// the system folder first, so no planted cmd.exe runs here whatever the name.
// The program's calls tell: a stand-in library beside it lists every file it
// hands the shell, and each must be the system folder's cmd.exe by its path.
TEST_F(Velqua, CommandInterpreterInTheWorkingFolderDoesNotRun)
{
    ASSERT_TRUE(writebmp(at("blank.bmp"), 100, 50, 24, gradient));
    // Installed as shipped: the programs and the working folder are one folder.
    ASSERT_TRUE(CopyFileA((ownfolder() + "\\Velqua.exe").c_str(), at("Velqua.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((ownfolder() + "\\cellora.dll").c_str(), at("cellorareal.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((ownfolder() + "\\shellwatch.dll").c_str(), at("cellora.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((ownfolder() + "\\plantedcmd.exe").c_str(), at("cmd.exe").c_str(), FALSE));
    expectsuccess(run(at("Velqua.exe")));
    EXPECT_FALSE(exists(at("planted.txt"))) << "a cmd.exe planted in the working folder ran";
    readout(100, 50);

    char system[MAX_PATH];
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::string interpreter = std::string(system, length) + "\\cmd.exe";
    std::ifstream list(at("shellfiles.txt"));
    int files = 0;
    for (std::string file; std::getline(list, file); files++)
        EXPECT_EQ(_stricmp(file.c_str(), interpreter.c_str()), 0) << file << " is not " << interpreter;
    EXPECT_EQ(files, 3) << "del out.bmp, copy, del temp.bmp";
}

// Started from another folder, the run works on the working folder's files
// alone, whatever lies beside the program or in a folder on PATH under the
// names it uses. LoadImageA looks a bare name up along a search path (Wine's
// takes the program's folder first), so a run that handed it "temp.bmp" drew a
// decoy of another size there, or read past the end of a cut one; Windows
// loads a program's libraries from the program's folder before the working
// folder and PATH, and the interpreter is the system folder's by its path.
// Decoy libraries (the planted library, which marks its load beside itself)
// and interpreters (which leave planted.txt) lie in the working folder and on
// PATH. A refused template leaves the decoys as they were too.
TEST_F(Velqua, StartedFromAnotherFolderItUsesOnlyTheWorkingFoldersFiles)
{
    const std::string onpath = at("onpath");
    ASSERT_TRUE(CreateDirectoryA(onpath.c_str(), nullptr));
    const std::string own = ownfolder() + "\\";
    for (const std::string &folder : {onpath, scratch.path()}) {
        ASSERT_TRUE(CopyFileA((own + "plantedcellora.dll").c_str(), (folder + "\\cellora.dll").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA((own + "plantedcmd.exe").c_str(), (folder + "\\cmd.exe").c_str(), FALSE));
    }
    ASSERT_TRUE(writebmp(onpath + "\\blank.bmp", 80, 60, 24, gradient));
    ASSERT_TRUE(writebmp(onpath + "\\temp.bmp", 100, 80, 24, gradient));
    ASSERT_TRUE(writebmp(onpath + "\\out.bmp", 3, 3, 24, gradient));
    const auto pathfiles = snapshot(onpath);
    const auto workinglibrary = readfile(at("cellora.dll")), workingcmd = readfile(at("cmd.exe"));

    const PathFirst path(onpath); // the program inherits it
    ASSERT_TRUE(path.set);

    std::vector<unsigned char> picture; // a valid template of another size than the working folder's
    ASSERT_TRUE(writebmp(at("picture.bmp"), 100, 80, 24, gradient));
    picture = readfile(at("picture.bmp"));
    DeleteFileA(at("picture.bmp").c_str());
    const struct {
        const char *name;
        std::vector<unsigned char> besidetemp, blank; // the decoy temp.bmp beside the program; blank.bmp (empty: 300 x 200)
        bool shipped;
    } cases[] = {
        {"a picture of another size beside the program", picture, {}, false},
        {"a cut picture beside the program", cutpicture(), {}, true},
        {"a cut template in the working folder is refused", picture, cutpicture(), true},
    };
    for (const auto &c : cases) {
        if (EMULATED && !c.shipped)
            continue;
        SCOPED_TRACE(c.name);
        writebytes(beside("temp.bmp"), c.besidetemp);
        besideprogram = snapshot(programfolder());
        if (c.blank.empty())
            ASSERT_TRUE(writebmp(at("blank.bmp"), 300, 200, 24, gradient));
        else
            writebytes(at("blank.bmp"), c.blank);
        const BoxRun r = run(); // checks the files beside the program
        if (c.blank.empty()) {
            expectsuccess(r);
            expectgrid(readout(300, 200));
        } else {
            expectfailure(r, "BITMAP ERROR");
            EXPECT_FALSE(exists(at("out.bmp")));
        }
        EXPECT_TRUE(snapshot(onpath) == pathfiles) << "the files on PATH changed";
        EXPECT_EQ(readfile(at("cellora.dll")), workinglibrary);
        EXPECT_EQ(readfile(at("cmd.exe")), workingcmd);
        for (const std::string &mark : {at("cellora.dll.loaded"), onpath + "\\cellora.dll.loaded", at("planted.txt"),
                                        onpath + "\\planted.txt", beside("planted.txt")})
            EXPECT_FALSE(exists(mark)) << mark;
    }
}

// The command interpreter takes no network path as its current folder:
// Windows' says so and works in the Windows folder instead (Microsoft: "CMD
// does not support UNC paths as current directories"), where "del out.bmp"
// and "copy blank.bmp temp.bmp" would act on that folder's files; Wine's
// works in the share. Started in a folder by its network path, the run starts
// no command on either: one box, exit code 1, and the working folder and the
// Windows folder as they were. The working folder is reached by the machine's
// administrative share (networkfolder.h).
TEST_F(Velqua, NetworkFolderIsRefusedBeforeAnyCommand)
{
    const std::string local = scratch.path();
    const std::string share = administrativeshare(local);
    ASSERT_FALSE(share.empty()) << local;
    if (!exists(share)) {
        if (underwine())
            FAIL() << "the prefix maps no " << share << " (scripts/wine-env.sh and scripts/wine32.sh make it)";
        GTEST_SKIP() << "no administrative share reaches " << local;
    }
    ASSERT_TRUE(writebmp(at("blank.bmp"), 100, 50, 24, gradient));
    ASSERT_TRUE(writebmp(at("out.bmp"), 3, 3, 24, gradient));
    ASSERT_TRUE(writebmp(at("temp.bmp"), 30, 20, 24, gradient));
    const auto working = snapshot(local);
    // What the commands would touch in the Windows folder, where Windows' interpreter works instead.
    char windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
    auto windowsfiles = [&] {
        std::map<std::string, std::pair<bool, std::vector<unsigned char>>> files;
        for (const char *name : {"blank.bmp", "temp.bmp", "out.bmp"}) {
            const std::string path = std::string(windows) + "\\" + name;
            files[name] = {exists(path), readfile(path)};
        }
        return files;
    };
    const auto windowsbefore = windowsfiles();

    // Entered here and inherited: Wine 8 starts a process that is handed a
    // network path as its folder in the Windows folder instead ("could not
    // open working directory"), while one that inherits it keeps it.
    ASSERT_TRUE(SetCurrentDirectoryA(share.c_str()));
    const BoxRun r = run("", true);
    SetCurrentDirectoryA(local.c_str());
    expectfailure(r, NETWORK_FOLDER_BOX);
    EXPECT_TRUE(snapshot(local) == working) << "the working folder's files changed";
    EXPECT_TRUE(windowsfiles() == windowsbefore) << "the Windows folder's files changed";
}

} // namespace
