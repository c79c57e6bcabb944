// The viewer looks its D3DX functions up at start (GetProcAddress, through its
// import table): the texture loader is handed over wrapped by the jobs that
// watch it.
#include "iathook.h"
#include "spy.h"

namespace {

decltype(&GetProcAddress) reallookup;

struct Watcher {
    TextureLoader *real;
    TextureLoader watcher;
    void (*lookedup)(HMODULE);
};
Watcher watchers[4];
int watchercount;

FARPROC WINAPI watchedlookup(HMODULE module, LPCSTR name)
{
    FARPROC function = reallookup(module, name);
    if (!function || reinterpret_cast<ULONG_PTR>(name) >> 16 == 0 ||
        std::strcmp(name, "D3DXCreateTextureFromFileExA") != 0)
        return function;
    for (int i = 0; i < watchercount; i++) {
        const Watcher &w = watchers[i];
        if (w.lookedup)
            w.lookedup(module);
        *w.real = reinterpret_cast<TextureLoader>(reinterpret_cast<void *>(function));
        function = reinterpret_cast<FARPROC>(reinterpret_cast<void *>(w.watcher));
    }
    return function;
}

} // namespace

void watchtextureloader(TextureLoader &real, TextureLoader watcher, void (*lookedup)(HMODULE))
{
    if (watchercount < int(sizeof watchers / sizeof *watchers))
        watchers[watchercount++] = {&real, watcher, lookedup};
}

void installlookup(HMODULE program)
{
    if (watchercount)
        hookimport(program, "kernel32.dll", "GetProcAddress", reallookup, watchedlookup);
}
