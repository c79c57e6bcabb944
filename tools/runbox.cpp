// runbox PROGRAM [SECONDS]: runs PROGRAM in the current directory, prints and
// closes (OK) each message box it shows, prints its exit code and returns it.
#include "boxdriver.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: runbox PROGRAM [SECONDS]\n");
        return 2;
    }
    const BoxRun run = runwithboxes(argv[1], "", argc > 2 ? std::atoi(argv[2]) : 600);
    if (!run.started) {
        std::fprintf(stderr, "runbox: cannot start %s (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    for (const Box &box : run.boxes)
        std::printf("message box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
    if (!run.finished)
        std::printf("%s did not end in time\n", argv[1]);
    std::printf("exit code %lu\n", run.exitcode);
    return static_cast<int>(run.exitcode);
}
