/* Linked into a program compiled with -finstrument-functions (tools/start-order): from its start, writes the offsets
 * of the main program's functions in the order of their first call, CVN_ORDER_SECONDS (4) later, to
 * CVN_ORDER_OUT.<pid>. C, so that every program of the tree links it without the C++ runtime; nothing here is
 * instrumented, and the hook takes no lock, as every thread of the program calls it. */
#define _GNU_SOURCE
#include <link.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#define SLOTS (1u << 20)
#define NI __attribute__((no_instrument_function))
static uintptr_t g_set[SLOTS], g_order[SLOTS], g_lo, g_hi;
static size_t g_count;
static int g_on;
static const char* g_out;
/* The first object dl_iterate_phdr names is the main program: its load address and the end of its last segment. */
NI static int phdr(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    (void)data;
    uintptr_t hi = 0;
    g_lo = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz > hi)
            hi = info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz;
    g_hi = g_lo + hi;
    return 1;
}
NI static void* dump(void* arg) {
    (void)arg;
    const char* s = getenv("CVN_ORDER_SECONDS");
    sleep(s ? atoi(s) : 4);
    __atomic_store_n(&g_on, 0, __ATOMIC_SEQ_CST);
    /* Calls already past the flag may still be filing their function. */
    usleep(100000);
    char path[4096];
    snprintf(path, sizeof path, "%s.%d", g_out, (int)getpid());
    FILE* f = fopen(path, "w");
    if (!f) return 0;
    size_t n = __atomic_load_n(&g_count, __ATOMIC_SEQ_CST);
    if (n > SLOTS) n = SLOTS;
    for (size_t i = 0; i < n; ++i)
        if (g_order[i]) fprintf(f, "%lx\n", (unsigned long)(g_order[i] - g_lo));
    fclose(f);
    return 0;
}
NI __attribute__((constructor)) static void start(void) {
    g_out = getenv("CVN_ORDER_OUT");
    if (!g_out) return;
    dl_iterate_phdr(phdr, 0);
    __atomic_store_n(&g_on, 1, __ATOMIC_SEQ_CST);
    pthread_t t;
    pthread_create(&t, 0, dump, 0);
    pthread_detach(t);
}
NI void __cyg_profile_func_enter(void* fn, void* caller) {
    (void)caller;
    if (!__atomic_load_n(&g_on, __ATOMIC_RELAXED)) return;
    uintptr_t a = (uintptr_t)fn;
    if (a < g_lo || a >= g_hi) return;
    /* Open addressing on the address's golden-ratio hash (its top 20 bits); a function that finds no free slot in
     * its neighbourhood is left out rather than searched for further. */
    size_t h = (size_t)((a * 0x9E3779B97F4A7C15ull) >> 44);
    for (size_t i = 0; i < 256; ++i) {
        size_t s = (h + i) & (SLOTS - 1);
        uintptr_t cur = __atomic_load_n(&g_set[s], __ATOMIC_RELAXED);
        if (cur == a) return;
        if (cur == 0) {
            uintptr_t expected = 0;
            if (__atomic_compare_exchange_n(&g_set[s], &expected, a, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
                size_t k = __atomic_fetch_add(&g_count, 1, __ATOMIC_SEQ_CST);
                if (k < SLOTS) g_order[k] = a;
                return;
            }
            if (expected == a) return;
        }
    }
}
NI void __cyg_profile_func_exit(void* fn, void* caller) {
    (void)fn;
    (void)caller;
}
