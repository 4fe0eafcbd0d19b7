/*
 * Replaces the C heap entry points so that, while counting is on, each allocation bumps a counter
 * and stores its backtrace in a fixed global table, while frees pass straight through.
 * AllocationCounter::start clears the table and turns counting on, stop turns it off, and report
 * reads the table afterwards. report waits for half-written records, then walks each backtrace
 * past the hook frames and runtime libraries. It credits each allocation either to a frame in this
 * binary or to the library it came from, and names the frames of this binary through addr2line.
 */
#include "CountingAllocator.h"

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

extern "C" {
// The glibc internals beneath the public names, so the replacements reach the real allocator
// without calling themselves.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

// Only the innermost 24 frames are kept, so attribution cannot see further up a deeper stack.
constexpr int maxDepth = 24;

// Matches mangled names in namespace std or __gnu_cxx, including const members.
bool standardTemplate(const char* symbol)
{
    if (symbol == nullptr) return false;
    for (const char* prefix : {"_ZNSt", "_ZNKSt", "_ZSt", "_ZN9__gnu_cxx", "_ZNK9__gnu_cxx"})
        if (std::strncmp(symbol, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}
// Allocations past this many are still counted, but without a backtrace, and report lists them as
// unrecorded.
constexpr size_t maxRecords = 200000;

struct Record {
    std::atomic<bool> ready;  // filled in: a thread may still be at it when counting stops
    int depth;
    void* frames[maxDepth];
};

Record records[maxRecords];
// used hands out slots and may grow past maxRecords; counted is the plain total.
std::atomic<size_t> used{0};
std::atomic<size_t> counted{0};
std::atomic<bool> counting{false};
thread_local bool inside = false;  // backtrace may allocate once per thread (its unwinder's set-up)

}  // namespace

// Exported under a name of its own, so a stack walk can tell it.
extern "C" __attribute__((noinline, visibility("default"))) void cxCountingAllocatorNote()
{
    // The inside flag stops recursion when backtrace allocates from within the hook.
    if (!counting.load(std::memory_order_relaxed) || inside) return;
    inside = true;
    counted.fetch_add(1, std::memory_order_relaxed);
    // fetch_add gives each concurrent caller its own slot; the release store below publishes depth
    // and frames to the acquire loads in report.
    const size_t at = used.fetch_add(1, std::memory_order_relaxed);
    if (at < maxRecords) {
        Record& r = records[at];
        r.depth = backtrace(r.frames, maxDepth);
        r.ready.store(true, std::memory_order_release);
    }
    inside = false;
}

namespace {
constexpr auto note = cxCountingAllocatorNote;
}  // namespace

// The replacements. Every path into the heap is counted; freeing is not.
extern "C" {
void* malloc(size_t size)
{
    note();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    note();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size)
{
    // A zero-size realloc is not counted as an allocation.
    if (size != 0) note();
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
// Checks for overflow, then goes through the replaced realloc, which counts it once; for example
// 2^63 times 4 overflows and fails with ENOMEM without allocating.
void* reallocarray(void* p, size_t count, size_t size)
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, bytes);
}
void* pvalloc(size_t size)
{
    note();
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192.
    return __libc_memalign(page, (size + page - 1) / page * page);
}
void* memalign(size_t alignment, size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    // Rejects, uncounted, an alignment that is not a power of two or is smaller than a pointer; 24
    // fails, for example.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    note();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t size)
{
    note();
    return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}
}

namespace cx::test {

namespace {

// Symbols of this binary skipped from the top of each backtrace as counting machinery.
const char* hookNames[] = {"cxCountingAllocatorNote", "malloc", "calloc", "realloc", "memalign", "aligned_alloc", "posix_memalign", "valloc"};

// The language runtime and the C library allocate on behalf of their
// caller (operator new, std::string growth): look past them.
bool runtimeLibrary(std::string_view file)
{
    // Compares the base name by prefix, so versioned names such as libc.so.6 match.
    const size_t slash = file.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    return name.starts_with("libc.so") || name.starts_with("libstdc++.so") || name.starts_with("libgcc_s.so") ||
           name.starts_with("ld-linux") || name.starts_with("libm.so");
}

std::string baseName(const char* file)
{
    const std::string_view f = file != nullptr ? file : "?";
    const size_t slash = f.rfind('/');
    return std::string(slash == std::string_view::npos ? f : f.substr(slash + 1));
}

// Function, file and line of addresses in this binary, through addr2line.
std::map<void*, std::string> describe(const std::set<void*>& addresses, void* base)
{
    std::map<void*, std::string> out;
    if (addresses.empty()) return out;
    // One line per address and one more per function inlined there, so a
    // std::vector growing inside our function names our function too.
    std::string command = "addr2line -C -f -i -p -e /proc/" + std::to_string(getpid()) + "/exe";
    for (void* a : addresses) {
        char hex[32];
        std::snprintf(hex, sizeof hex, " 0x%lx",
                      static_cast<unsigned long>(static_cast<char*>(a) - static_cast<char*>(base) - 1));
        command += hex;
    }
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    // "function at /path/file.cpp:line", then " (inlined by) function at ...".
    auto shorten = [](std::string line) {
        while (!line.empty() && line.back() == '\n') line.pop_back();
        const size_t at = line.rfind(" at ");
        const size_t slash = line.rfind('/');
        if (at != std::string::npos && slash != std::string::npos && slash > at)
            line = line.substr(0, at) + " (" + line.substr(slash + 1) + ")";
        const std::string inlined = " (inlined by) ";
        if (line.rfind(inlined, 0) == 0) line = line.substr(inlined.size());
        return line;
    };
    char line[8192];
    // Output is matched to addresses by order, which is the set's order because the command was
    // built by iterating the same set.
    auto next = addresses.begin();
    std::string* current = nullptr;
    while (std::fgets(line, sizeof line, pipe)) {
        // Inlined-by lines extend the previous address's entry, joined with " <- ".
        const bool inlinedBy = std::strncmp(line, " (inlined by) ", 14) == 0;
        if (!inlinedBy) {
            if (next == addresses.end()) break;
            current = &out[*next++];
            *current = shorten(line);
        } else if (current != nullptr) {
            *current += " <- " + shorten(line);
        }
    }
    pclose(pipe);
    return out;
}

}  // namespace

void AllocationCounter::start()
{
    // The unwinder loads itself at its first use: not inside a count.
    void* warm[2];
    // Warms up the unwinder.
    backtrace(warm, 2);
    // Counting is switched off while the flags are reset, so the hook does not claim slots
    // mid-reset.
    counting = false;
    // Only slots below both used and the table size can have been marked ready.
    const size_t before = std::min(used.load(), maxRecords);
    for (size_t k = 0; k < before; ++k) records[k].ready.store(false, std::memory_order_relaxed);
    used = 0;
    counted = 0;
    counting = true;
}

void AllocationCounter::stop() { counting = false; }

AllocationReport AllocationCounter::report()
{
    AllocationReport report;
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&cxCountingAllocatorNote), &self);
    const size_t recorded = std::min(used.load(), maxRecords);
    // A thread that was inside the hook when counting stopped finishes its
    // record within microseconds.
    size_t unfinished = 0;
    // Polls every millisecond for up to about 200 ms.
    for (int wait = 0; wait < 200; ++wait) {
        unfinished = 0;
        for (size_t k = 0; k < recorded; ++k)
            if (!records[k].ready.load(std::memory_order_acquire)) ++unfinished;
        if (unfinished == 0) break;
        usleep(1000);
    }
    // Overflow past the table plus records never finished: with 200050 counted and none
    // unfinished, 50.
    report.unrecorded = counted.load() - recorded + unfinished;

    struct Key {
        std::string where;
        void* caller;
        bool operator<(const Key& o) const { return where != o.where ? where < o.where : caller < o.caller; }
    };
    std::map<Key, size_t> counts;
    std::set<void*> callers;
    for (size_t k = 0; k < recorded; ++k) {
        const Record& r = records[k];
        if (!r.ready.load(std::memory_order_acquire)) continue;
        std::string where;
        void* caller = nullptr;
        int f = 0;
        // Past the counting hook and the replaced function.
        for (; f < r.depth; ++f) {
            Dl_info info{};
            if (dladdr(r.frames[f], &info) == 0) break;
            if (info.dli_fbase != self.dli_fbase) break;
            const bool hook = std::any_of(std::begin(hookNames), std::end(hookNames), [&](const char* n) {
                                  return info.dli_sname != nullptr && std::strcmp(info.dli_sname, n) == 0;
                              });
            if (!hook) break;
        }
        // The first frame that survives the filters sets where, either ours or a library's base
        // name; the loop then stops at the first frame of this binary, which becomes the caller. A
        // library allocation called from our code thus keeps the library as where and our frame as
        // caller.
        for (; f < r.depth; ++f) {
            Dl_info info{};
            if (dladdr(r.frames[f], &info) == 0) continue;
            const bool ours = info.dli_fbase == self.dli_fbase;
            if (!ours && runtimeLibrary(info.dli_fname != nullptr ? info.dli_fname : "")) continue;
            // The standard library's templates compiled into our binary: the
            // code that called them is the site.
            if (ours && standardTemplate(info.dli_sname)) continue;
            if (where.empty()) where = ours ? "ours" : baseName(info.dli_fname);
            if (ours) {
                caller = r.frames[f];
                break;
            }
        }
        // Nothing survived the filters, so the allocation is credited to the runtime.
        if (where.empty()) where = "runtime";
        if (where == "ours")
            ++report.own;
        else
            ++report.library;
        ++counts[{where, caller}];
        if (caller != nullptr) callers.insert(caller);
    }
    const std::map<void*, std::string> names = describe(callers, self.dli_fbase);
    for (const auto& [key, n] : counts) {
        const auto name = names.find(key.caller);
        // Sites without a frame of ours, or whose address addr2line did not describe, get
        // placeholder names.
        report.sites.push_back({key.where,
                                key.caller == nullptr ? std::string("(no frame of ours)")
                                : name != names.end() ? name->second
                                                      : std::string("?"),
                                n});
    }
    // Most frequent sites first; ties have no set order.
    std::sort(report.sites.begin(), report.sites.end(),
              [](const AllocationSite& a, const AllocationSite& b) { return a.count > b.count; });
    return report;
}

}  // namespace cx::test
