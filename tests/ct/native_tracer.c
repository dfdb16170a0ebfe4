// SPDX-License-Identifier: ISC
// Instruction tracing on the x86-64 CPU itself, for the code the emulators
// cannot run (AVX-512): linked into a copy of the trace driver, it logs the
// state of the general-purpose registers before every instruction inside
// given address ranges between the driver's marks, for
// tests/ct/check_native_trace.py to compare two runs as check_trace.py does
// with the emulator's log.
//
// The program steps itself: a breakpoint on trace_mark, and from a mark with
// a first argument of 0 or more to one with a negative first argument, the
// trap flag, so that every instruction ends in SIGTRAP. The handler runs on
// its own stack and the kernel saves and restores every register around it
// (the vector state included), so the code under trace sees neither; the
// mark is the driver's empty function, which the handler returns from in its
// place. This is about twice as fast as stepping the program from another
// process with ptrace, which adds two context switches to every trap.
//
// NATIVE_TRACE_PLAN names the plan (unset, the driver runs as it is), one
// entry a line, addresses in hex:
//   range START END       logged: START <= pc < END; so is the first
//                         instruction after a logged one outside them
//                         (where the code went)
//   mask ADDRESS N        at this instruction the opmask register kN is
//                         logged too (the mask of a memory access)
// Log, on standard error:
//   MARK op run           at every mark
//   RIP=.. RAX=.. .. R15=.. RFL=.. [KN=..]
//                         one line per logged instruction, the state before
//                         it (RFL without the trap flag)
#define _GNU_SOURCE
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

void trace_mark(int op, int run);

typedef struct {
  uint64_t start, end;
} Range;

static Range* g_ranges;
static size_t g_range_count;
typedef struct {
  uint64_t pc;
  int reg;
} Mask;

static Mask* g_masks;
static size_t g_mask_count;
static int g_inside;  // the previous instruction stepped was logged
static unsigned long long g_steps;

static int by_start(const void* a, const void* b) {
  const Range *x = a, *y = b;
  return x->start < y->start ? -1 : x->start > y->start;
}

static int by_pc(const void* a, const void* b) {
  const Mask *x = a, *y = b;
  return x->pc < y->pc ? -1 : x->pc > y->pc;
}

static int in_ranges(uint64_t pc) {
  size_t lo = 0, hi = g_range_count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (g_ranges[mid].start <= pc) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo > 0 && pc < g_ranges[lo - 1].end;
}

// The opmask register logged at pc, or -1.
static int logged_mask(uint64_t pc) {
  const Mask key = {pc, 0};
  const Mask* m =
      g_mask_count == 0 ? NULL : bsearch(&key, g_masks, g_mask_count, sizeof *g_masks, by_pc);
  return m == NULL ? -1 : m->reg;
}

// The log, written whole lines at a time with write(2): the handler calls
// nothing that is not safe in a signal handler.
static char g_log[1 << 20];
static size_t g_log_used;

static void flush_log(void) {
  size_t done = 0;
  while (done < g_log_used) {
    const ssize_t n = write(STDERR_FILENO, g_log + done, g_log_used - done);
    if (n <= 0) _exit(3);
    done += (size_t)n;
  }
  g_log_used = 0;
}

static void put_text(const char* s) {
  while (*s != '\0') g_log[g_log_used++] = *s++;
}

static void put_hex(const char* name, uint64_t v) {
  put_text(name);
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v != 0);
  while (n > 0) g_log[g_log_used++] = digits[--n];
}

static void put_int(int v) {
  if (v < 0) {
    g_log[g_log_used++] = '-';
    v = -v;
  }
  char digits[12];
  int n = 0;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) g_log[g_log_used++] = digits[--n];
}

static void end_line(void) {
  g_log[g_log_used++] = '\n';
  if (g_log_used > sizeof g_log - 1024) flush_log();
}

// An opmask register from the XSAVE image the kernel put in the signal
// frame (the standard layout: component 5 at the offset the CPU reports);
// zero where the component is in its initial state.
static uint32_t g_opmask_offset;

static int opmask(const ucontext_t* uc, int reg, uint64_t* k) {
  const uint8_t* image = (const uint8_t*)uc->uc_mcontext.fpregs;
  // fpstate's sw_reserved: magic1, extended_size, xfeatures, xstate_size.
  uint32_t magic, size;
  uint64_t features;
  memcpy(&magic, image + 464, sizeof magic);
  memcpy(&features, image + 464 + 8, sizeof features);
  memcpy(&size, image + 464 + 16, sizeof size);
  if (magic != 0x46505853u || (features & (1u << 5)) == 0 || g_opmask_offset == 0 ||
      g_opmask_offset + 64 > size) {
    return 0;
  }
  uint64_t present;
  memcpy(&present, image + 512, sizeof present);
  *k = 0;
  if ((present & (1u << 5)) != 0) memcpy(k, image + g_opmask_offset + 8 * reg, sizeof *k);
  return 1;
}

static void log_state(const ucontext_t* uc) {
  const greg_t* g = uc->uc_mcontext.gregs;
  static const struct {
    const char* name;
    int reg;
  } kOrder[] = {{"RIP=", REG_RIP},  {" RAX=", REG_RAX}, {" RBX=", REG_RBX}, {" RCX=", REG_RCX},
                {" RDX=", REG_RDX}, {" RSI=", REG_RSI}, {" RDI=", REG_RDI}, {" RBP=", REG_RBP},
                {" RSP=", REG_RSP}, {" R8=", REG_R8},   {" R9=", REG_R9},   {" R10=", REG_R10},
                {" R11=", REG_R11}, {" R12=", REG_R12}, {" R13=", REG_R13}, {" R14=", REG_R14},
                {" R15=", REG_R15}};
  for (size_t i = 0; i < sizeof kOrder / sizeof kOrder[0]; ++i) {
    put_hex(kOrder[i].name, (uint64_t)g[kOrder[i].reg]);
  }
  put_hex(" RFL=", (uint64_t)g[REG_EFL] & ~(uint64_t)0x100);
  const int mask = logged_mask((uint64_t)g[REG_RIP]);
  if (mask >= 0) {
    uint64_t k;
    if (!opmask(uc, mask, &k)) {
      end_line();
      flush_log();
      static const char kNoMasks[] = "native_tracer: no opmask registers in the signal frame\n";
      (void)!write(STDERR_FILENO, kNoMasks, sizeof kNoMasks - 1);
      _exit(3);
    }
    static const char* const kNames[8] = {
        " K0=", " K1=", " K2=", " K3=", " K4=", " K5=", " K6=", " K7="};
    put_hex(kNames[mask], k);
  }
  end_line();
}

static void on_trap(int sig, siginfo_t* info, void* context) {
  (void)sig;
  (void)info;
  ucontext_t* uc = context;
  greg_t* g = uc->uc_mcontext.gregs;
  const uint64_t mark = (uint64_t)(uintptr_t)trace_mark;
  if ((g[REG_EFL] & 0x100) == 0 || (uint64_t)g[REG_RIP] == mark) {
    // The breakpoint (pc past it) or, stepping, the mark's first instruction.
    if ((uint64_t)g[REG_RIP] == mark + 1) g[REG_RIP] = (greg_t)mark;
    if ((uint64_t)g[REG_RIP] != mark) return;  // not ours
    const int op = (int)g[REG_RDI];
    put_text("MARK ");
    put_int(op);
    put_text(" ");
    put_int((int)g[REG_RSI]);
    end_line();
    // The mark does nothing: return from it here.
    memcpy(&g[REG_RIP], (const void*)(uintptr_t)g[REG_RSP], sizeof g[REG_RIP]);
    g[REG_RSP] += 8;
    if (op >= 0) {
      g[REG_EFL] |= 0x100;
    } else {
      g[REG_EFL] &= ~0x100;
    }
    g_inside = 0;
    return;
  }
  ++g_steps;
  const int here = in_ranges((uint64_t)g[REG_RIP]);
  if (here || g_inside) log_state(uc);
  g_inside = here;
}

static void* grow(void* p, size_t count, size_t size) {
  // Doubling at powers of two.
  if (count != 0 && (count & (count - 1)) != 0) return p;
  void* q = realloc(p, (count == 0 ? 1 : 2 * count) * size);
  if (q == NULL) {
    fprintf(stderr, "native_tracer: out of memory\n");
    exit(3);
  }
  return q;
}

static void read_plan(const char* path) {
  FILE* f = fopen(path, "r");
  if (f == NULL) {
    fprintf(stderr, "native_tracer: cannot read %s\n", path);
    exit(3);
  }
  char line[256];
  while (fgets(line, sizeof line, f) != NULL) {
    unsigned long long a, b;
    int reg;
    if (sscanf(line, "range %llx %llx", &a, &b) == 2) {
      g_ranges = grow(g_ranges, g_range_count, sizeof *g_ranges);
      g_ranges[g_range_count++] = (Range){a, b};
    } else if (sscanf(line, "mask %llx %d", &a, &reg) == 2 && reg >= 0 && reg < 8) {
      g_masks = grow(g_masks, g_mask_count, sizeof *g_masks);
      g_masks[g_mask_count++] = (Mask){a, reg};
    } else if (line[0] != '\n') {
      fprintf(stderr, "native_tracer: bad plan line: %s", line);
      exit(3);
    }
  }
  fclose(f);
  if (g_range_count != 0) qsort(g_ranges, g_range_count, sizeof *g_ranges, by_start);
  if (g_mask_count != 0) qsort(g_masks, g_mask_count, sizeof *g_masks, by_pc);
}

static void report(void) {
  flush_log();
  fprintf(stderr, "native_tracer: %llu instructions stepped\n", g_steps);
}

__attribute__((constructor)) static void start_tracer(void) {
  const char* plan = getenv("NATIVE_TRACE_PLAN");
  if (plan == NULL) return;
  read_plan(plan);
  unsigned a, b, c, d;
  __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0), "c"(0));
  if (a >= 0xD) {
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0xD), "c"(5));
    if (a >= 64) g_opmask_offset = b;
  }
  static char stack[1 << 18];
  const stack_t ss = {.ss_sp = stack, .ss_size = sizeof stack};
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_trap;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  const uintptr_t page = (uintptr_t)trace_mark & ~(uintptr_t)4095;
  if (sigaltstack(&ss, NULL) != 0 || sigaction(SIGTRAP, &sa, NULL) != 0 ||
      mprotect((void*)page, 8192, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
    perror("native_tracer");
    exit(3);
  }
  *(volatile uint8_t*)(uintptr_t)trace_mark = 0xCC;  // int3
  mprotect((void*)page, 8192, PROT_READ | PROT_EXEC);
  atexit(report);
}
