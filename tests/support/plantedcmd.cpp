// Stands in for a cmd.exe planted in a working folder: leaves a mark if run.
#include <cstdio>

int main()
{
    if (FILE *f = std::fopen("planted.txt", "w"))
        std::fclose(f);
    return 0;
}
