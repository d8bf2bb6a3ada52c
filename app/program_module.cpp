#include "app/program_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "app/instance_place.h"
#include "app/program_main.h"
#include "platform/unique_fd.h"

// The module as built, assembled into this object; the build rebuilds it whenever the module changes.
extern "C" const unsigned char kasumiro_gui_module_start[], kasumiro_gui_module_end[];
asm(".section .rodata\n"
    ".balign 64\n"
    "kasumiro_gui_module_start:\n"
    ".incbin \"" KASUMIRO_GUI_MODULE "\"\n"
    "kasumiro_gui_module_end:\n"
    ".previous\n");

namespace {

std::span<const unsigned char> embeddedModule() {
    return {kasumiro_gui_module_start, kasumiro_gui_module_end};
}

bool writeAll(int fd, std::span<const unsigned char> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data = data.subspan(std::size_t(n));
    }
    return true;
}

// An anonymous file in memory that may be mapped executable.
UniqueFd memoryFile() {
#ifdef MFD_EXEC
    // Asked for, as a system may make memory files without execute permission (vm.memfd_noexec=1);
    // kernels before 6.3 do not know the flag.
    UniqueFd fd(::memfd_create("kasumiro-gui", MFD_CLOEXEC | MFD_EXEC));
    if (fd.get() >= 0 || errno != EINVAL) return fd;
#endif
    return UniqueFd(::memfd_create("kasumiro-gui", MFD_CLOEXEC));
}

// An unnamed file on disk, gone when closed: for systems that forbid executable memory files.
UniqueFd unnamedFile(const std::string& folder) {
    return UniqueFd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0700));
}

// The module written into file and loaded from there; nullptr with dlerror() or errno set.
void* loadFrom(const UniqueFd& file) {
    if (file.get() < 0 || !writeAll(file.get(), embeddedModule())) return nullptr;
    const std::string path = "/proc/self/fd/" + std::to_string(file.get());
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string lastFailure() {
    if (const char* error = ::dlerror()) return error;
    return std::strerror(errno);
}

}  // namespace

#ifdef __SANITIZE_ADDRESS__
// Qt and the libraries below it are loaded with the module, so their thread-local data lies in
// blocks glibc allocates at run time. GCC 12's sanitizer runtime, watching those blocks, takes one
// that happens to start 16 bytes into a page for a glibc 2.19 block and reads a bogus range before
// it: the leak check at exit then crashes now and then. The blocks are heap blocks reached from
// each thread's own data, so the leak check still scans them without this watch.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

int runProgramModule(int argc, char** argv) {
    // The program runs inside the module until it ends, so the module stays loaded.
    UniqueFd file = memoryFile();
    void* module = loadFrom(file);
    std::string failure;
    if (!module) {
        failure = "in memory: " + lastFailure();
        // The single-instance socket's folder; plain /tmp where there is none, as the file has no name.
        std::string folder = privateFolder().path;
        if (folder.empty()) folder = "/tmp";
        failure += "; in " + folder + ": ";
        file = unnamedFile(folder);
        module = loadFrom(file);
        if (!module) failure += lastFailure();
    }
#ifdef __SANITIZE_ADDRESS__
    // A sanitizer report reads the module's symbols through its path, /proc/self/fd/N, in this
    // process or in the symbolizer it starts: the file stays open, and open across exec.
    if (module) ::fcntl(file.release(), F_SETFD, 0);
#endif
    if (!module) {
        std::fprintf(stderr, "kasumiro: cannot load the program's GUI (%s)\n", failure.c_str());
        return 1;
    }
    auto* entry = reinterpret_cast<ProgramEntry*>(::dlsym(module, kProgramEntryName));
    if (!entry) {
        std::fprintf(stderr, "kasumiro: cannot load the program's GUI: %s\n", lastFailure().c_str());
        return 1;
    }
    return entry(argc, argv);
}
