/* A qemu-user TCG plugin (plugin API version 1, as qemu 7.2 exports it) that counts executed
 * guest instructions: in total, and per region between the entries of the guest's
 * QuenverBenchRegionBegin and QuenverBenchRegionEnd (bench/arm_bench.cpp). With symbols=N it
 * also gives each region's N guest functions with the most instructions. scripts/bench-arm.sh
 * builds and loads it:
 *   qemu-arm -plugin insn_count.so,out=FILE[,symbols=N] PROGRAM ...
 * FILE gets one line per region, "region <count>", each followed by its "symbol <count> <name>"
 * lines, then "total <count>".
 *
 * Debian packages no qemu-plugin.h, so the few declarations used are written here from the
 * documented public plugin API. Counting is inline (an add per translated block and symbol run,
 * no callback), so it slows the guest little; only the two markers call back. The guest runs one
 * thread, so plain counters are exact. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- the public plugin API, version 1 */
typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t; /* only passed through */
struct qemu_plugin_tb;
struct qemu_plugin_insn;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void* userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb, enum qemu_plugin_op op, void* ptr,
                                              uint64_t imm);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn* insn, qemu_plugin_vcpu_udata_cb_t cb,
                                            enum qemu_plugin_cb_flags flags, void* userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb, size_t idx);
const char* qemu_plugin_insn_symbol(const struct qemu_plugin_insn* insn);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

/* ---- counters */
typedef struct {
    const char* name; /* qemu's copy of the guest's symbol name; the pointer names it */
    uint64_t count;
    uint64_t atBegin;
} Symbol;

static uint64_t total;
static uint64_t regionStart;
static Symbol* symbols; /* open-addressed by name pointer */
static size_t symbolSlots;
static size_t symbolsUsed;
static int topSymbols;
static FILE* out;

static size_t SlotOf(const char* name) {
    return (size_t)(((uintptr_t)name >> 3) * 0x9E3779B97F4A7C15ull) & (symbolSlots - 1);
}

static void Grow(void);

static Symbol* SymbolFor(const char* name) {
    if (2 * (symbolsUsed + 1) > symbolSlots) Grow();
    size_t i = SlotOf(name);
    while (symbols[i].name != NULL && symbols[i].name != name) i = (i + 1) & (symbolSlots - 1);
    if (symbols[i].name == NULL) {
        symbols[i].name = name;
        ++symbolsUsed;
    }
    return &symbols[i];
}

/* Blocks already translated hold pointers to the counters, so the table never moves once
 * counting has begun: it is sized up front and only grows while still empty. */
static void Grow(void) {
    if (symbolsUsed != 0) {
        fprintf(stderr, "insn_count: more than %zu symbols\n", symbolSlots / 2);
        abort();
    }
    symbolSlots = symbolSlots == 0 ? (size_t)1 << 17 : symbolSlots * 2;
    symbols = calloc(symbolSlots, sizeof *symbols);
    if (symbols == NULL) abort();
}

static int ByCount(const void* a, const void* b) {
    const Symbol* x = *(const Symbol* const*)a;
    const Symbol* y = *(const Symbol* const*)b;
    const uint64_t dx = x->count - x->atBegin, dy = y->count - y->atBegin;
    return dx < dy ? 1 : dx > dy ? -1 : 0;
}

static void RegionBegin(unsigned int vcpu, void* data) {
    (void)vcpu;
    (void)data;
    regionStart = total;
    if (topSymbols > 0)
        for (size_t i = 0; i < symbolSlots; ++i) symbols[i].atBegin = symbols[i].count;
}

static void RegionEnd(unsigned int vcpu, void* data) {
    (void)vcpu;
    (void)data;
    fprintf(out, "region %llu\n", (unsigned long long)(total - regionStart));
    if (topSymbols <= 0) return;
    Symbol** ranked = malloc(symbolsUsed * sizeof *ranked);
    size_t n = 0;
    if (ranked == NULL) abort();
    for (size_t i = 0; i < symbolSlots; ++i)
        if (symbols[i].name != NULL && symbols[i].count != symbols[i].atBegin) ranked[n++] = &symbols[i];
    qsort(ranked, n, sizeof *ranked, ByCount);
    for (size_t i = 0; i < n && i < (size_t)topSymbols; ++i)
        fprintf(out, "symbol %llu %s\n", (unsigned long long)(ranked[i]->count - ranked[i]->atBegin), ranked[i]->name);
    free(ranked);
}

static void Translate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    const size_t n = qemu_plugin_tb_n_insns(tb);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &total, n);
    /* Runs of instructions of one symbol: one add each. */
    const char* runName = NULL;
    size_t runLength = 0;
    for (size_t i = 0; i < n; ++i) {
        struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
        const char* name = qemu_plugin_insn_symbol(insn);
        if (name != NULL && i == 0) {
            if (strcmp(name, "QuenverBenchRegionBegin") == 0)
                qemu_plugin_register_vcpu_insn_exec_cb(insn, RegionBegin, QEMU_PLUGIN_CB_NO_REGS, NULL);
            else if (strcmp(name, "QuenverBenchRegionEnd") == 0)
                qemu_plugin_register_vcpu_insn_exec_cb(insn, RegionEnd, QEMU_PLUGIN_CB_NO_REGS, NULL);
        }
        if (topSymbols <= 0) continue;
        if (name == NULL) name = "?";
        if (name != runName && runLength > 0) {
            qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &SymbolFor(runName)->count,
                                                     runLength);
            runLength = 0;
        }
        runName = name;
        ++runLength;
    }
    if (topSymbols > 0 && runLength > 0)
        qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &SymbolFor(runName)->count, runLength);
}

static void Exit(qemu_plugin_id_t id, void* data) {
    (void)id;
    (void)data;
    fprintf(out, "total %llu\n", (unsigned long long)total);
    fclose(out);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc,
                                                               char** argv) {
    (void)info;
    const char* path = NULL;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "out=", 4) == 0) {
            path = argv[i] + 4;
        } else if (strncmp(argv[i], "symbols=", 8) == 0) {
            topSymbols = atoi(argv[i] + 8);
        } else {
            fprintf(stderr, "insn_count: unknown argument %s\n", argv[i]);
            return -1;
        }
    }
    out = path != NULL ? fopen(path, "w") : NULL;
    if (out == NULL) {
        fprintf(stderr, "insn_count: give out=FILE, a file that can be written\n");
        return -1;
    }
    Grow();
    qemu_plugin_register_vcpu_tb_trans_cb(id, Translate);
    qemu_plugin_register_atexit_cb(id, Exit, NULL);
    return 0;
}
