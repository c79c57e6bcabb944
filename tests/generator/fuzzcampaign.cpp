/*
 * Splits cases 0 to count - 1 into batches, runs each batch in a child process and turns the lines
 * the child prints into counts and fault lists. runcampaign owns the position `next` and lends it
 * to runbatch, which advances it past a case once that case is recorded, whether the child
 * reported it, hung on it or ended during it. A batch cut short therefore resumes at the following
 * case in a new process. Counting goes through record, which passes the two faulty kinds to keep;
 * the child sends no template bytes, so keep rebuilds them from seed and index.
 */
#include "fuzzcampaign.h"
#include "fuzzverdict.h"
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

// kind: 0 no fault, 1 a fault of the run, 2 a platform fault.
void record(const CampaignOptions &o, CampaignResult &r, std::uint64_t index, int kind, const std::string &name)
{
    r.classes[name]++;
    r.cases++;
    // Kind 2 raises both refusals and judged: "FILE ERROR2; the platform refuses it too" is 2,
    // "FILE ERROR2; out.bmp would pass 4 GiB" is 1.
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
    // Both ends were created inheritable; the child needs only the write end.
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
    // Peeking first keeps ReadFile from blocking on a silent worker. A line that arrives in pieces
    // waits in `pending` for its newline.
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
            // With next at 7, "7 0 DONE!" gives index 7, kind 0 and used 4, where the class name
            // begins. %n is not counted in sscanf's result, so `used` is tested separately. A line
            // for another index goes to `stray` and records nothing.
            unsigned long long index = 0;
            int kind = 0, used = 0;
            if (line == "ready") {
                ready = true;
            } else if (std::sscanf(line.c_str(), "%llu %d %n", &index, &kind, &used) == 2 && used && index == next) {
                record(o, r, index, kind, line.substr(used));
                crashed = line.compare(used, 6, "crash ") == 0; // the worker ends after reporting it
                next++;
            } else {
                stray += line + "\n"; // not a case's line: the worker's own complaint
            }
        }
    };
    while (!ended && !hung) {
        // The exit is sampled before draining, so whatever the worker wrote before ending is still
        // read in this pass. The 10 ms wait also paces the loop.
        ended = WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0;
        drain();
        if (!ended && GetTickCount64() - heard > (ready ? o.hangms : o.startms)) {
            TerminateProcess(pi.hProcess, 1);
            // Termination is asynchronous, so the process is given time to be gone before its
            // handle is closed.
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
        // The hang is charged to the first unreported case, even when the worker never became
        // ready; moving past it keeps the campaign from meeting it again.
        record(o, r, next, 1, "hang");
        next++;
    } else if (next < end && !crashed) {
        // Reached when the worker ended with cases left and its last report was no crash. Exit
        // code 2 before any report stops the campaign; otherwise the first unreported case takes
        // the blame: reports for 500 to 502, then an exit, make 503 the fault.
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

} // namespace

std::string programfolder()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    // Drops the last separator too, so callers add their own.
    return folder.substr(0, folder.find_last_of("\\/"));
}

CampaignResult runcampaign(const CampaignOptions &o)
{
    CampaignResult r;
    const ULONGLONG start = GetTickCount64();
    std::uint64_t next = 0;
    while (next < o.count) {
        // Taking the minimum with the remainder keeps the sum within count. For 1200 cases in
        // batches of 500, a crash at 620 makes the next batch 621 to 1120. The batch size must be
        // at least 1, or `next` would not move.
        const std::uint64_t end = next + std::min(o.batch, o.count - next);
        if (!runbatch(o, r, next, end, start)) {
            // runbatch sets its own error only for a failed set-up; an empty one means the pipe or
            // process could not be created.
            if (r.error.empty())
                r.error = "could not start " + o.worker;
            break;
        }
    }
    r.seconds = (GetTickCount64() - start) / 1000.0;
    if (o.progress) {
        showprogress(o, r, start);
        std::fprintf(stderr, "\n");
    }
    return r;
}
