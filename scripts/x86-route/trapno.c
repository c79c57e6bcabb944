/* trapno.so: preloaded into every 32-bit Wine process of the i386 root
 * (scripts/setup-x86.sh builds it with the host's gcc -m32, no i386 libc needed).
 * qemu-user writes trap number -1 into every signal frame, so an access violation
 * reached the Windows program as an illegal instruction. Still so with Debian 13's
 * qemu-user 10.0: run without this, the fuzz harness's planted null write ended its
 * worker with 0xC000001D, not 0xC0000005 (VelquaFuzz.CrashAndHangAreRecorded...
 * failed; the rest of the x86 set passed). Wine's fault handlers are wrapped and
 * the trap number is derived from si_code.
 * (qemu-user 7.2 also took MAP_FIXED_NOREPLACE for a hint, a fault 10.0 no longer
 * has: a process starts in the same ~4 s without the mmap wrapper once kept here.)
 * Freestanding on purpose: no libc headers, no stack protector, %gs untouched. */
#define RTLD_NEXT ((void *)-1)
extern void *dlsym(void *, const char *);

/* qemu puts trapno = -1 into every signal frame; Wine's i386 handlers look at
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
