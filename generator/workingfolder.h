// What the run needs to know of the folder it works in: pure.
#pragma once

// The command interpreter takes no network path (\\server\share\...) as its
// current folder: it says so and runs in the Windows folder instead, where
// "del out.bmp" and "copy blank.bmp temp.bmp" would act on that folder's
// files. A current folder beginning with two separators is such a path, or
// one cmd.exe reads as one (\\?\..., \\.\...).
inline bool networkfolder(const wchar_t *folder)
{
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    return separator(folder[0]) && separator(folder[1]);
}
