/* Calls cellora the way a Visual C++ program does: declared as in cellora.h,
   linked through cellora.lib with nothing else, by an MSVC-style linker. */
typedef void *HDC;

int __cdecl cellorastart(void);
void __cdecl celloraend(void);
void __cdecl systemhex(HDC dc, int originX, int originY, int size, int fillRed, int fillGreen, int fillBlue,
                       int column, int row, int lineRed, int lineGreen, int lineBlue, int antialias);

int __cdecl start(void)
{
    cellorastart();
    systemhex(0, 0, 0, 10, 255, 255, 255, 0, 0, 0, 0, 0, 1);
    celloraend();
    return 0;
}
