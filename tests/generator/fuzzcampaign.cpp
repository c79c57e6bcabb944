#include "fuzzcampaign.h"
#include "bmpfiles.h"
#include "fuzzverdict.h"
#include "scratchfolder.h"
#include "templatemutator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

std::string arguments(const CampaignOptions &o, std::uint64_t first, std::uint64_t count)
{
    auto text = [](std::uint64_t v) { return std::to_string(v); };
    // Matches a worker's first case only: with undisturbed batches of 500, a plantslowstart of 500
    // delays the second worker, while 501 delays none.
    const bool slow = first == o.plantslowstart;
    return "\"" + o.worker + "\" --worker " + text(o.seed) + " " + text(first) + " " + text(count) + " " +
           text(o.plantcrash) + " " + text(o.planthang) + " " + text(slow ? o.plantslowms : 0);
}

// Keeps the case's template as PREFIX-SEED-INDEX.bmp, listed in faults.txt.
void keep(const CampaignOptions &o, std::vector<CampaignFault> &list, std::uint64_t index, const std::string &name,
          const char *prefix)
{
    CampaignFault fault{index, name, ""};
    if (!o.faultdir.empty()) {
        // The result is ignored because the call fails once the folder exists, as it does from the
        // second fault on. Parent folders must already be there.
        CreateDirectoryA(o.faultdir.c_str(), nullptr);
        const fuzz::Template t = fuzz::mutatedtemplate(o.seed, index);
        const std::string file = prefix + std::string("-") + std::to_string(o.seed) + "-" + std::to_string(index) + ".bmp";
        fault.file = o.faultdir + "\\" + file;
        std::ofstream(fault.file, std::ios::binary)
            .write(reinterpret_cast<const char *>(t.bytes.data()), static_cast<std::streamsize>(t.bytes.size()));
        std::ofstream(o.faultdir + "\\faults.txt", std::ios::app)
            << file << ": " << name << " (" << t.what << ")\n";
    }
    list.push_back(fault);
}

// kind: 0 no fault, 1 a fault of the run, 2 a platform fault; unsafe: who
// judged the template unsafe to load (fuzz::unsafeby).
void record(const CampaignOptions &o, CampaignResult &r, std::uint64_t index, int kind, const std::string &name,
            char unsafe = '-')
{
    r.classes[name]++;
    switch (unsafe) {
    case 'b': r.unsafeboth++; break;
    case 'n': r.unsafeneither++; break;
    case 'r':
    case 'm': { // kept too, to be looked at: why the platform's loads cannot show the read
        const std::string why = name + (unsafe == 'r' ? " (the platform refuses both padded loads)" : "");
        r.modelalone[why]++;
        if (!o.faultdir.empty())
            keep(o, r.modelalonekept, index, why, "reckoning");
        break;
    }
    case 'p': keep(o, r.platformalone, index, name, "disagree"); break;
    default: r.unasked++; break;
    }
    r.cases++;
    const int refusal = fuzz::refusalkind(name);
    r.refusals += refusal != 0;
    r.judged += refusal == 2;
    r.refusedloadable += name.rfind(fuzz::REFUSED_LOADABLE, 0) == 0;
    if (kind == 1)
        keep(o, r.faults, index, name, "fault");
    else if (kind == 2)
        keep(o, r.platform, index, name, "platform");
}

void showprogress(const CampaignOptions &o, const CampaignResult &r, ULONGLONG start)
{
    // All the figures of the summary but the classes, so that a campaign stopped early still tells them.
    std::fprintf(stderr, "\r%llu/%llu cases, %.0f s, %zu faults (%llu refused a template the platform loads), %zu platform faults, "
                 "%llu refusals (%llu judged by the platform's load)   ",
                 static_cast<unsigned long long>(r.cases), static_cast<unsigned long long>(o.count),
                 (GetTickCount64() - start) / 1000.0, r.faults.size(), static_cast<unsigned long long>(r.refusedloadable),
                 r.platform.size(), static_cast<unsigned long long>(r.refusals), static_cast<unsigned long long>(r.judged));
    std::fflush(stderr);
}

// One worker for cases next .. end - 1; `next` moves past every case recorded.
// Returns false when the worker could not start or failed before any case.
bool runbatch(const CampaignOptions &o, CampaignResult &r, std::uint64_t &next, std::uint64_t end, ULONGLONG start)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readend, writeend;
    if (!CreatePipe(&readend, &writeend, &inherit, 0))
        return false;
    SetHandleInformation(readend, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = si.hStdError = writeend;
    PROCESS_INFORMATION pi = {};
    std::string command = arguments(o, next, end - next);
    const BOOL started = CreateProcessA(o.worker.c_str(), &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &si, &pi);
    CloseHandle(writeend);
    if (!started) {
        CloseHandle(readend);
        return false;
    }
    CloseHandle(pi.hThread);

    const std::uint64_t first = next;
    std::string pending, stray;
    ULONGLONG heard = GetTickCount64(), shown = 0;
    // The hang bound runs from the worker's "ready": how long Wine takes to
    // start a process (seconds on a loaded machine, more under emulation) is
    // no case's time.
    bool ready = false, ended = false, hung = false, crashed = false;
    auto drain = [&] {
        DWORD available = 0;
        while (PeekNamedPipe(readend, nullptr, 0, nullptr, &available, nullptr) && available) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!ReadFile(readend, &chunk[0], available, &got, nullptr))
                break;
            pending.append(chunk, 0, got);
            heard = GetTickCount64();
        }
        for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
            std::string line = pending.substr(0, eol);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            unsigned long long index = 0;
            int kind = 0, used = 0;
            char unsafe = '-';
            if (line == "ready") {
                ready = true;
            } else if (std::sscanf(line.c_str(), "%llu %d %c %n", &index, &kind, &unsafe, &used) == 3 && used &&
                       index == next) {
                record(o, r, index, kind, line.substr(used), unsafe);
                crashed = line.compare(used, 6, "crash ") == 0; // the worker ends after reporting it
                next++;
            } else {
                stray += line + "\n"; // not a case's line: the worker's own complaint
            }
        }
    };
    while (!ended && !hung) {
        ended = WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0;
        drain();
        if (!ended && GetTickCount64() - heard > (ready ? o.hangms : o.startms)) {
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, 10000);
            hung = true;
        }
        if (o.progress && GetTickCount64() - shown >= 1000) {
            showprogress(o, r, start);
            shown = GetTickCount64();
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(readend);
    if (hung) {
        record(o, r, next, 1, "hang");
        next++;
    } else if (next < end && !crashed) {
        if (next == first && code == 2) { // the worker could not set itself up
            r.error = "the worker failed before its first case: " + stray;
            return false;
        }
        char name[48];
        std::snprintf(name, sizeof name, "ended with exit code 0x%08lX", static_cast<unsigned long>(code));
        record(o, r, next, 1, name);
        next++;
    }
    return true;
}

// A picture no case's template is: 7 x 5 pixels, 24 bits, all magenta.
std::vector<unsigned char> decoy()
{
    BmpHeaders h;
    h.width = 7;
    h.height = 5;
    std::vector<unsigned char> b = bmpfile(h, 0, 5 * 24);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 7; x++) { // blue, green, red
            b[54 + 24 * y + 3 * x] = 0xFF;
            b[54 + 24 * y + 3 * x + 2] = 0xFF;
        }
    return b;
}

// The worker runs from a folder of its own, apart from every case's working
// folder: a copy of the worker program and the library beside it, and decoys
// beside them named as the files a case works on (temp.bmp, blank.bmp). A run
// or a verdict that opens one of those by a name the loader looks up beside
// the program first draws or judges the decoy, and the case shows it.
std::string workerfolder(const CampaignOptions &o)
{
    char temp[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, temp);
    if (!n || n >= MAX_PATH)
        return "";
    const std::string folder = std::string(temp, n) + "velquafuzz-program-" + std::to_string(GetCurrentProcessId()) +
                               "-" + std::to_string(GetTickCount64());
    const std::string from = o.worker.substr(0, o.worker.find_last_of("\\/") + 1);
    const std::vector<unsigned char> picture = decoy();
    bool made = CreateDirectoryA(folder.c_str(), nullptr) &&
                CopyFileA(o.worker.c_str(), (folder + "\\velqua_fuzz.exe").c_str(), FALSE) &&
                CopyFileA((from + "cellora.dll").c_str(), (folder + "\\cellora.dll").c_str(), FALSE);
    for (const char *name : {"temp.bmp", "blank.bmp"}) {
        std::ofstream out(folder + "\\" + name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(picture.data()), static_cast<std::streamsize>(picture.size()));
        made = made && static_cast<bool>(out);
    }
    if (!made) {
        removetree(folder);
        return "";
    }
    return folder;
}

} // namespace

std::string programfolder()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    // Drops the last separator too, so callers add their own.
    return folder.substr(0, folder.find_last_of("\\/"));
}

CampaignResult runcampaign(const CampaignOptions &options)
{
    CampaignResult r;
    const ULONGLONG start = GetTickCount64();
    const std::string folder = workerfolder(options);
    if (folder.empty()) {
        r.error = "could not lay out the worker's folder from " + options.worker;
        return r;
    }
    CampaignOptions o = options;
    o.worker = folder + "\\velqua_fuzz.exe";
    std::uint64_t next = 0;
    while (next < o.count) {
        const std::uint64_t end = next + std::min(o.batch, o.count - next);
        if (!runbatch(o, r, next, end, start)) {
            if (r.error.empty())
                r.error = "could not start " + o.worker;
            break;
        }
    }
    removetree(folder);
    r.seconds = (GetTickCount64() - start) / 1000.0;
    if (o.progress) {
        showprogress(o, r, start);
        std::fprintf(stderr, "\n");
    }
    return r;
}

void printunsafety(const CampaignResult &r)
{
    std::uint64_t model = 0;
    for (const auto &c : r.modelalone)
        model += c.second;
    std::printf("unsafe to load, by the verdict's reckoning and the platform's padded loads: %llu both, %llu neither, "
                "%llu the reckoning alone, %zu the platform alone; %llu not asked of the platform\n",
                static_cast<unsigned long long>(r.unsafeboth), static_cast<unsigned long long>(r.unsafeneither),
                static_cast<unsigned long long>(model), r.platformalone.size(), static_cast<unsigned long long>(r.unasked));
    for (const auto &c : r.modelalone)
        std::printf("%10llu  the reckoning alone: %s\n", static_cast<unsigned long long>(c.second), c.first.c_str());
    for (const CampaignFault &f : r.platformalone)
        std::printf("case %llu, the platform alone: %s%s%s\n", static_cast<unsigned long long>(f.index), f.name.c_str(),
                    f.file.empty() ? "" : " -> ", f.file.c_str());
}
