/* noreplace.so: preloaded into every 32-bit Wine process of the i386 root
 * (scripts/setup-x86.sh builds it with the host's gcc -m32, no i386 libc needed).
 * It works around two faults of qemu-user 7.2, the emulator that runs them:
 *  - qemu treats MAP_FIXED_NOREPLACE as a mere hint and, when the hint is taken,
 *    searches page by page for another place: Wine's ntdll then recurses through
 *    ~65000 failing mmap/munmap calls at every process start (1-2 CPU minutes a
 *    process). mmap here gives the flag its real meaning, reading qemu's emulated
 *    /proc/self/maps;
 *  - qemu writes trap number -1 into every signal frame, so every access
 *    violation reached the Windows program as an illegal instruction: Wine's
 *    fault handlers are wrapped and the trap number is derived from si_code.
 * Freestanding on purpose: no libc headers, no stack protector, %gs untouched. */
typedef unsigned int size_t;
typedef long long off64_t;
#define MAP_FIXED 0x10
#define MAP_FIXED_NOREPLACE 0x100000
#define EEXIST 17
#define O_RDONLY 0
#define O_CLOEXEC 0x80000
#define MAP_FAILED ((void *)-1)
#define RTLD_NEXT ((void *)-1)
extern int *__errno_location(void);
extern void *dlsym(void *, const char *);
extern int open(const char *, int, ...);
extern int read(int, void *, size_t);
extern int close(int);
typedef void *(*mmap64_fn)(void *, size_t, int, int, int, off64_t);
typedef void *(*mmap_fn)(void *, size_t, int, int, int, long);
static mmap64_fn real_mmap64;
static mmap_fn real_mmap;
static volatile int lock;
static char buf[8192];

static unsigned long long hexnum(const char **p)
{
    unsigned long long v = 0;
    for (;; (*p)++) {
        char c = **p;
        if (c >= '0' && c <= '9') v = v * 16 + (c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + (c - 'a' + 10);
        else return v;
    }
}

/* 1 if [lo,hi) overlaps a mapping listed in /proc/self/maps, 0 if free, -1 when
 * the list could not be read whole: only a list read to its end proves "free". */
static int range_used(unsigned long long lo, unsigned long long hi)
{
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int have = 0, used = 0, n;
    for (;;) {
        if (have >= (int)sizeof(buf) - 1) { used = -1; break; }  /* a line longer than the buffer */
        n = read(fd, buf + have, sizeof(buf) - 1 - have);
        if (n < 0) { used = -1; break; }
        if (n == 0) break;
        have += n;
        buf[have] = 0;
        char *line = buf;
        for (;;) {
            char *q = line;
            while (*q && *q != '\n') q++;
            if (!*q) break;
            const char *p = line;
            unsigned long long s = hexnum(&p);
            if (*p == '-') { p++; unsigned long long e = hexnum(&p); if (s < hi && e > lo) used = 1; }
            line = q + 1;
        }
        if (used) break;
        int rest = have - (int)(line - buf);
        for (int i = 0; i < rest; i++) buf[i] = line[i];
        have = rest;
    }
    close(fd);
    return used;
}

static void *do_map(void *addr, size_t len, int prot, int flags, int fd, off64_t off, int is64)
{
    void *r;
    if (!real_mmap64) real_mmap64 = (mmap64_fn)dlsym(RTLD_NEXT, "mmap64");
    if (!real_mmap) real_mmap = (mmap_fn)dlsym(RTLD_NEXT, "mmap");
    if ((flags & MAP_FIXED_NOREPLACE) && !(flags & MAP_FIXED) && len) {
        unsigned long long lo = (unsigned long)addr, hi = lo + len;
        while (__sync_lock_test_and_set(&lock, 1)) ;
        int u = range_used(lo, hi);
        if (u > 0) { *__errno_location() = EEXIST; r = MAP_FAILED; }
        else {
            if (u == 0) flags = (flags & ~MAP_FIXED_NOREPLACE) | MAP_FIXED;
            r = is64 ? real_mmap64(addr, len, prot, flags, fd, off) : real_mmap(addr, len, prot, flags, fd, (long)off);
        }
        __sync_lock_release(&lock);
        return r;
    }
    return is64 ? real_mmap64(addr, len, prot, flags, fd, off) : real_mmap(addr, len, prot, flags, fd, (long)off);
}

void *mmap64(void *addr, size_t len, int prot, int flags, int fd, off64_t off)
{ return do_map(addr, len, prot, flags, fd, off, 1); }
void *mmap(void *addr, size_t len, int prot, int flags, int fd, long off)
{ return do_map(addr, len, prot, flags, fd, off, 0); }

/* qemu 7.2 puts trapno = -1 into every signal frame; Wine's i386 handlers look at
 * trapno, so an access violation became "unexpected trap -1" -> c000001d (illegal
 * instruction) and guard pages / write watches could not work. Wrap Wine's
 * handlers for SIGSEGV/SIGBUS/SIGFPE/SIGTRAP/SIGILL and derive trapno from si_code.
 * The trampoline must not touch %gs (no libc, no stack protector). */
struct k_sigaction { void *handler; unsigned long mask[32]; int flags; void (*restorer)(void); };
typedef void (*sa_fn)(int, int *, void *);
typedef int (*sigaction_fn)(int, const struct k_sigaction *, struct k_sigaction *);
static sigaction_fn real_sigaction;
static void *orig_handler[65];
#define SA_SIGINFO 4
static int want(int sig) { return sig == 11 || sig == 7 || sig == 8 || sig == 5 || sig == 4; }

static void tramp(int sig, int *si, void *uc)
{
    int *gregs = (int *)((char *)uc + 20);   /* ucontext_t.uc_mcontext.gregs on i386 */
    int code = si ? si[2] : 0;
    if (gregs[12] == -1) {                   /* REG_TRAPNO */
        int t = -1;
        switch (sig) {
        case 11: t = (code == 0x80) ? 13 : 14; break;          /* SI_KERNEL -> #GP, else #PF */
        case 7:  t = 14; break;
        case 8:  t = (code == 1) ? 0 : (code == 2) ? 4 : 16; break; /* INTDIV, INTOVF, x87 */
        case 5:  t = (code == 2) ? 1 : 3; break;                /* TRAP_TRACE -> #DB, else #BP */
        case 4:  t = 6; break;                                  /* #UD */
        }
        gregs[12] = t;
        if (sig == 11 && t == 14) gregs[13] |= 4;             /* REG_ERR: user-mode bit */
    }
    ((sa_fn)orig_handler[sig])(sig, si, uc);
}

int sigaction(int sig, const struct k_sigaction *act, struct k_sigaction *oact)
{
    if (!real_sigaction) real_sigaction = (sigaction_fn)dlsym(RTLD_NEXT, "sigaction");
    if (sig <= 0 || sig > 64 || !want(sig)) return real_sigaction(sig, act, oact);
    struct k_sigaction copy;
    const struct k_sigaction *use = act;
    void *prev = orig_handler[sig];
    if (act && (act->flags & SA_SIGINFO) && act->handler != (void *)0 && act->handler != (void *)1) {
        copy = *act;
        copy.handler = (void *)tramp;
        use = &copy;
    }
    int r = real_sigaction(sig, use, oact);
    if (r == 0) {
        if (oact && oact->handler == (void *)tramp) oact->handler = prev;
        if (act) orig_handler[sig] = (use == &copy) ? act->handler : 0;
    }
    return r;
}
