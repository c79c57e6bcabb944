// Fuzz campaign on the generator's template path (test tool, never shipped).
//   velqua_fuzz.exe N [SEED [FAULTDIR]]   N cases of campaign SEED (default 1); prints a
//                                         progress line, then the classes and the faults,
//                                         whose templates land in FAULTDIR; exit code 1
//                                         when there was a fault of the run (platform
//                                         faults, the loader misreading a valid
//                                         template, are listed apart)
//   velqua_fuzz.exe --worker SEED FIRST COUNT CRASH HANG SLOWMS   the in-process side (one batch)
#include "fuzzcampaign.h"
#include "fuzzverdict.h"
#include "fuzzworker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

static std::uint64_t number(const char *text)
{
    return std::strtoull(text, nullptr, 10);
}

int main(int argc, char **argv)
{
    if (argc == 8 && std::strcmp(argv[1], "--worker") == 0) {
        Plant plant;
        plant.crash = number(argv[5]);
        plant.hang = number(argv[6]);
        plant.slowstartms = static_cast<DWORD>(number(argv[7]));
        return fuzzworker(number(argv[2]), number(argv[3]), number(argv[4]), plant);
    }
    if (argc < 2 || argc > 4 || number(argv[1]) == 0) {
        std::fprintf(stderr, "usage: velqua_fuzz.exe N [SEED [FAULTDIR]]\n");
        return 2;
    }
    CampaignOptions o;
    o.count = number(argv[1]);
    o.seed = argc > 2 ? number(argv[2]) : 1;
    o.faultdir = argc > 3 ? argv[3] : "";
    o.worker = programfolder() + "\\velqua_fuzz.exe";
    o.progress = true;
    const CampaignResult r = runcampaign(o);
    if (!r.error.empty()) {
        std::fprintf(stderr, "velqua_fuzz: %s\n", r.error.c_str());
        return 2;
    }
    std::printf("%llu cases of campaign %llu in %.1f s (%.1f ms a case)\n", static_cast<unsigned long long>(r.cases),
                static_cast<unsigned long long>(o.seed), r.seconds, r.cases ? 1000 * r.seconds / r.cases : 0.0);
    for (const auto &c : r.classes)
        std::printf("%10llu  %s\n", static_cast<unsigned long long>(c.second), c.first.c_str());
    std::printf("%zu platform faults (the loader misreading a valid template; the run is judged by what it loaded)\n",
                r.platform.size());
    std::map<std::string, std::uint64_t> platform;
    for (const CampaignFault &f : r.platform)
        platform[f.name.substr(0, f.name.find("; run: "))]++;
    for (const auto &c : platform)
        std::printf("%10llu  %s\n", static_cast<unsigned long long>(c.second), c.first.c_str());
    std::printf("%llu refusals, %llu of them judged by the platform's own load of the template; %llu %s\n",
                static_cast<unsigned long long>(r.refusals), static_cast<unsigned long long>(r.judged),
                static_cast<unsigned long long>(r.refusedloadable), fuzz::REFUSED_LOADABLE);
    printunsafety(r);
    std::printf("%zu faults of the run\n", r.faults.size());
    for (const CampaignFault &f : r.faults)
        std::printf("case %llu: %s%s%s\n", static_cast<unsigned long long>(f.index), f.name.c_str(),
                    f.file.empty() ? "" : " -> ", f.file.c_str());
    return r.faults.empty() ? 0 : 1;
}
