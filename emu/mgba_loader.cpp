// libmgba is opened the first time the emulator is used, not when a program starts:
// Debian's build of it pulls in some 170 libraries (codecs, GL, scripting), and loading
// and relocating them cost every tovane-cli run tens of milliseconds, though only
// `trace` and the emulator harness run a game. These are the library's entry points the
// emulator calls, each handing on to the real one; the core's own functions are reached
// through the struct mCore it returns.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include <mgba/core/config.h>
#include <mgba/core/core.h>
#include <mgba/core/log.h>
#include <mgba/core/serialize.h>
#include <mgba-util/vfs.h>

#ifndef TOVANE_MGBA_SONAME
#error "the build names the library to open (TOVANE_MGBA_SONAME)"
#endif

namespace {

void* Library() {
    // The first call opens it; a failure is the same error on every call.
    static void* const handle = ::dlopen(TOVANE_MGBA_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        throw std::runtime_error(std::string("the emulator library ") + TOVANE_MGBA_SONAME + " could not be loaded" +
                                 (why ? std::string(": ") + why : std::string()));
    }
    return handle;
}

template <typename F>
F* Entry(F*, const char* name) {
    void* symbol = ::dlsym(Library(), name);
    if (!symbol) throw std::runtime_error(std::string("the emulator library ") + TOVANE_MGBA_SONAME + " has no " + name);
    return reinterpret_cast<F*>(symbol);
}

}  // namespace

// Each resolved once, on its first call.
#define TOVANE_FORWARD(name, ...)                                              \
    static auto* const real = Entry(static_cast<decltype(&name)>(nullptr), #name); \
    return real(__VA_ARGS__)

extern "C" {

struct mCore* mCoreFind(const char* path) { TOVANE_FORWARD(mCoreFind, path); }
bool mCoreLoadFile(struct mCore* core, const char* path) { TOVANE_FORWARD(mCoreLoadFile, core, path); }
void mCoreInitConfig(struct mCore* core, const char* port) { TOVANE_FORWARD(mCoreInitConfig, core, port); }
void mCoreConfigDeinit(struct mCoreConfig* config) { TOVANE_FORWARD(mCoreConfigDeinit, config); }
bool mCoreLoadStateNamed(struct mCore* core, struct VFile* vf, int flags) {
    TOVANE_FORWARD(mCoreLoadStateNamed, core, vf, flags);
}
bool mCoreSaveStateNamed(struct mCore* core, struct VFile* vf, int flags) {
    TOVANE_FORWARD(mCoreSaveStateNamed, core, vf, flags);
}
void mLogSetDefaultLogger(struct mLogger* logger) { TOVANE_FORWARD(mLogSetDefaultLogger, logger); }
const char* mLogCategoryName(int category) { TOVANE_FORWARD(mLogCategoryName, category); }
struct VFile* VFileOpen(const char* path, int flags) { TOVANE_FORWARD(VFileOpen, path, flags); }
struct VFile* VFileMemChunk(const void* mem, size_t size) { TOVANE_FORWARD(VFileMemChunk, mem, size); }

}  // extern "C"
