// Redirects one import of a loaded module, or one method of a COM class, so a
// test can watch the platform calls that the module makes, in order, with
// their arguments.
#pragma once

#include <windows.h>

// Replaces `module`'s import of `function` from `dll` with `hook` and returns
// the address it called before (null when the module has no such import).
void *hookimport(HMODULE module, const char *dll, const char *function, void *hook);

// The same, keeping the previous address in `real` (typed like the hook).
template <typename F> bool hookimport(HMODULE module, const char *dll, const char *function, F &real, F hook)
{
    real = reinterpret_cast<F>(hookimport(module, dll, function, reinterpret_cast<void *>(hook)));
    return real != nullptr;
}

// Replaces entry `index` of a COM object's method table with `hook` and returns
// the entry it held. The table belongs to the class: every object of it, made
// before or after, then calls the hook.
void *hookmethod(void *object, int index, void *hook);

template <typename F> void hookmethod(void *object, int index, F &real, F hook)
{
    real = reinterpret_cast<F>(hookmethod(object, index, reinterpret_cast<void *>(hook)));
}
