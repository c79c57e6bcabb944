// GDI+ start-up and shut-down: one token slot, overwritten by each start.
#include "cellora.h"
#include "iathook.h"

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace Gdiplus;

namespace {

decltype(&GdiplusStartup) realStartup;
decltype(&GdiplusShutdown) realShutdown;
std::vector<const GdiplusStartupInput *> inputs;
std::vector<const void *> outputs;
std::vector<ULONG_PTR> shutdowns;
std::map<ULONG_PTR, ULONG_PTR> realtoken; // token handed to cellora -> GDI+'s own
ULONG_PTR nexttoken = 0x1001;

// Hands cellora a distinct token per start, so the one it passes back shows
// which start it kept; GDI+ itself gets its own token.
Status WINAPI hookStartup(ULONG_PTR *token, const GdiplusStartupInput *input, GdiplusStartupOutput *output)
{
    inputs.push_back(input);
    outputs.push_back(output);
    EXPECT_EQ(input->GdiplusVersion, 1u);
    EXPECT_EQ(input->DebugEventCallback, nullptr);
    EXPECT_FALSE(input->SuppressBackgroundThread);
    EXPECT_FALSE(input->SuppressExternalCodecs);
    ULONG_PTR real = 0;
    Status s = realStartup(&real, input, output);
    *token = nexttoken++;
    realtoken[*token] = real;
    return s;
}

void WINAPI hookShutdown(ULONG_PTR token)
{
    shutdowns.push_back(token);
    auto held = realtoken.find(token); // shut GDI+ down once, whatever cellora passes
    if (held != realtoken.end()) {
        realShutdown(held->second);
        realtoken.erase(held);
    }
}

TEST(CelloraStartStop, EndPassesTheLatestTokenAndZeroBeforeAnyStart)
{
    HMODULE cellora = GetModuleHandleA("cellora.dll");
    realStartup = reinterpret_cast<decltype(realStartup)>(
        hookimport(cellora, "gdiplus.dll", "GdiplusStartup", reinterpret_cast<void *>(hookStartup)));
    realShutdown = reinterpret_cast<decltype(realShutdown)>(
        hookimport(cellora, "gdiplus.dll", "GdiplusShutdown", reinterpret_cast<void *>(hookShutdown)));
    ASSERT_TRUE(realStartup && realShutdown);

    celloraend(); // no start yet
    EXPECT_EQ(cellorastart(), 0);
    EXPECT_EQ(cellorastart(), 0);
    celloraend();
    celloraend(); // the slot is not cleared

    EXPECT_EQ(shutdowns, (std::vector<ULONG_PTR>{0, 0x1002, 0x1002}));
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0], nullptr);
    EXPECT_EQ(outputs[1], nullptr);
}

} // namespace
