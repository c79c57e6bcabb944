// A fuzz campaign: cases run in batches in worker processes, so that a case
// that crashes or hangs is recorded and the campaign goes on in a new worker.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CampaignOptions {
    std::uint64_t seed = 1, count = 1000;
    std::uint64_t batch = 500;        // cases per worker process
    DWORD hangms = 60000;             // a case that reports nothing for this long hangs
    DWORD startms = 600000;           // a worker not ready for its first case after this long hangs
    std::string worker;               // the worker program (velqua_fuzz.exe)
    std::string faultdir;             // each fault's template lands here; none kept when empty
    std::uint64_t plantcrash = UINT64_MAX, planthang = UINT64_MAX; // passed to the worker
    std::uint64_t plantslowstart = UINT64_MAX; // the worker from this case on takes plantslowms to start
    DWORD plantslowms = 0;
    bool progress = false;            // a progress line on stderr
};

struct CampaignFault {
    std::uint64_t index;
    std::string name;
    std::string file; // the template kept for it
};

struct CampaignResult {
    std::map<std::string, std::uint64_t> classes; // every case's class, faults too
    std::vector<CampaignFault> faults;   // faults of the run
    std::vector<CampaignFault> platform; // the platform's loader misreading a valid template
    std::uint64_t cases = 0;
    std::uint64_t refusals = 0, judged = 0; // failure answers; those judged by the platform's own load
    std::uint64_t refusedloadable = 0;      // faults of the class fuzz::REFUSED_LOADABLE
    // Who judged the template unsafe to load, where the platform was asked
    // (two padded loads): both, the verdict's reckoning alone, the platform
    // alone, neither; and the cases where it was not asked.
    std::uint64_t unsafeboth = 0, unsafeneither = 0, unasked = 0;
    std::map<std::string, std::uint64_t> modelalone; // by class
    std::vector<CampaignFault> platformalone;        // every one, its template kept
    std::vector<CampaignFault> modelalonekept;       // the reckoning alone, templates kept where faultdir is set
    double seconds = 0;
    std::string error; // the harness itself failed (no worker ran)
};

CampaignResult runcampaign(const CampaignOptions &options);

// Prints who judged templates unsafe to load: the verdict's reckoning, the
// platform's padded loads, both or neither, the reckoning's disagreements by
// class and every one of the platform's.
void printunsafety(const CampaignResult &r);

// The folder of the running program, where velqua_fuzz.exe sits beside the tests.
std::string programfolder();
