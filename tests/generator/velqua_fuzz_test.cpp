// The generator's template path under the fuzz campaign: a fixed-seed run on
// every test run, the judge's rules, and the campaign going on past a case
// that crashes or hangs.
#include "fuzzcampaign.h"
#include "fuzzverdict.h"
#include "templatefixtures.h"
#include "templatemutator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{

// About two minutes under Wine on a shared machine: 36 to 67 ms a case
// measured on x86-64; the 32-bit build runs emulated, 0.6 to 0.7 s a case.
constexpr std::uint64_t SUITE_CASES = sizeof(void *) == 8 ? 2500 : 200;
constexpr std::uint64_t SUITE_SEED = 17;

CampaignOptions options(std::uint64_t count, const char *faultfolder)
{
    CampaignOptions o;
    o.seed = SUITE_SEED;
    o.count = count;
    o.worker = programfolder() + "\\velqua_fuzz.exe";
    o.faultdir = programfolder() + "\\..\\" + faultfolder; // in build/<preset>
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
    HANDLE search = FindFirstFileA((o.faultdir + "\\fault-*.bmp").c_str(), &found);
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &found))
        DeleteFileA((o.faultdir + "\\" + found.cFileName).c_str());
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    const CampaignResult r = runcampaign(o);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.cases, SUITE_CASES);
    EXPECT_TRUE(r.faults.empty()) << listfaults(r);
    for (const auto &c : r.classes)
        std::printf("%8llu  %s\n", static_cast<unsigned long long>(c.second), c.first.c_str());
    std::printf("%.1f s\n", r.seconds);
    // The mutations reach both ends: templates drawn on and templates refused.
    EXPECT_GT(r.classes.count("DONE!") ? r.classes.at("DONE!") : 0, SUITE_CASES / 20);
    EXPECT_GT(r.classes.count("BITMAP ERROR") ? r.classes.at("BITMAP ERROR") : 0, SUITE_CASES / 20);
}

// Harness faults planted in the worker: the case is recorded with its
// template kept, and every other case still runs.
TEST(VelquaFuzz, CrashAndHangAreRecordedAndTheCampaignGoesOn)
{
    CampaignOptions o = options(12, "fuzz-faults-planted");
    o.batch = 5;
    o.plantcrash = 3;
    o.planthang = 7;
    o.hangms = sizeof(void *) == 8 ? 5000 : 40000; // a new emulated worker takes seconds to start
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
    std::vector<unsigned char> b(58 + image);
    b[0] = 'B';
    b[1] = 'M';
    templatefixtures::put(b, 2, std::uint32_t(b.size()), 4);
    templatefixtures::put(b, 10, 58, 4);
    templatefixtures::put(b, 14, 40, 4);
    templatefixtures::put(b, 18, width, 4);
    templatefixtures::put(b, 22, height, 4);
    templatefixtures::put(b, 26, 1, 2);
    templatefixtures::put(b, 28, 16, 2);
    templatefixtures::put(b, 34, image, 4);
    return b;
}

TEST(VelquaFuzz, JudgeSortsOutcomes)
{
    // 5 x 3 pixels at 16 bits: rows of 10 bytes padded to 12, 36 bytes.
    const std::vector<unsigned char> good = out16(5, 3, 36);
    std::vector<unsigned char> longer = good, wrongsize = good;
    longer.push_back(0);
    templatefixtures::put(longer, 2, std::uint32_t(longer.size()), 4);
    templatefixtures::put(wrongsize, 34, 30, 4);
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
        {"BITMAP ERROR",
         with([](fuzz::Outcome &o) { o.boxes = {"BITMAP ERROR"}, o.exitcode = 1, o.outexists = false; }), false},
        {"GETDIBITS ERROR",
         with([](fuzz::Outcome &o) { o.boxes = {"GETDIBITS ERROR"}, o.exitcode = 1, o.outexists = false; }), false},
        {"DONE! with exit code 1", with([](fuzz::Outcome &o) { o.exitcode = 1; }), true},
        {"BITMAP ERROR with exit code 0",
         with([](fuzz::Outcome &o) { o.boxes = {"BITMAP ERROR"}, o.outexists = false; }), true},
        {"BITMAP ERROR leaving out.bmp", with([](fuzz::Outcome &o) { o.boxes = {"BITMAP ERROR"}, o.exitcode = 1; }),
         true},
        {"0 message boxes", with([](fuzz::Outcome &o) { o.boxes = {}; }), true},
        {"2 message boxes", with([](fuzz::Outcome &o) {
             o.boxes = {"BITMAP ERROR", "DONE!"};
         }),
         true},
        {"DONE! on a template whose pixels run past its end", with([](fuzz::Outcome &o) { o.pastend = true; }), true},
        {"DONE! without out.bmp", with([](fuzz::Outcome &o) { o.outexists = false; }), true},
        {"DONE! with out.bmp length is not head plus image", with([&](fuzz::Outcome &o) { o.out = longer; }), true},
        {"DONE! with out.bmp biSizeImage is not the 16-bit image's size",
         with([&](fuzz::Outcome &o) { o.out = wrongsize; }), true},
        {"DONE! with out.bmp size differs from the loaded template's",
         with([](fuzz::Outcome &o) { o.loadedheight = 4; }), true},
        {"DONE! leaving temp.bmp", with([](fuzz::Outcome &o) { o.tempexists = true; }), true},
        {"unknown message \"done\"", with([](fuzz::Outcome &o) { o.boxes = {"done"}; }), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fuzz::Verdict v = fuzz::judge(c.outcome);
        EXPECT_EQ(v.name, c.name);
        EXPECT_EQ(v.fault, c.fault);
    }
}

// The judge's own reading of where the pixels end, against the fixtures' byte counts.
TEST(VelquaFuzz, PixelsPastEndFollowsTheFixtures)
{
    for (const templatefixtures::Layout &l : templatefixtures::GOOD) {
        SCOPED_TRACE(l.name);
        std::vector<unsigned char> file = templatefixtures::bmp(l);
        EXPECT_FALSE(fuzz::pixelspastend(file));
        file.pop_back();
        EXPECT_TRUE(fuzz::pixelspastend(file));
    }
}

} // namespace
