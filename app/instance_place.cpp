#include "app/instance_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/unique_fd.h"

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;
constexpr std::size_t kLongestDisplayKey = 40;  // keeps the socket path within its 108 bytes

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string reasonFor(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// A folder we own, not a link, that no other user can read, enter or write; empty when it is.
std::string privacyProblem(const std::string& folder, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    if (st.st_uid != ::geteuid()) return folder + " belongs to another user";
    if (st.st_mode & kOthersBits) return folder + " is open to other users";
    return {};
}

std::string checkedRuntimeFolder(const std::string& folder) {
    if (!folder.starts_with('/')) return folder + " is not an absolute path";
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return reasonFor(folder, errno);
    return privacyProblem(folder, st);
}

// Another user may rename or remove entries of a folder it can write to, unless the sticky bit
// protects entries it does not own; the sticky bit does not bind the folder's owner, so only a
// folder of root or of ours can hold the private folder.
std::string swapProblem(const std::string& parent) {
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0) return reasonFor(parent, errno);
    const bool othersWrite = st.st_mode & (S_IWGRP | S_IWOTH);
    const bool trustedOwner = st.st_uid == 0 || st.st_uid == ::geteuid();
    if (!trustedOwner) return parent + " belongs to another user";
    if (othersWrite && !(st.st_mode & S_ISVTX)) return "other users may replace folders in " + parent;
    return {};
}

// $TMPDIR when it is an absolute path, else /tmp; without trailing slashes.
std::string temporaryFolder() {
    std::string folder = environment("TMPDIR");
    if (!folder.starts_with('/')) folder = "/tmp";
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    return folder;
}

// "<temporary folder>/kasumiro-<uid>", made 0700 when missing and checked through a descriptor
// that did not follow a link.
PrivateFolder privateTemporaryFolder() {
    const std::string parent = temporaryFolder();
    const std::string folder = (parent == "/" ? "" : parent) + "/kasumiro-" + std::to_string(::geteuid());
    if (std::string problem = swapProblem(parent); !problem.empty()) return {{}, problem};
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {{}, reasonFor(folder, errno)};
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return {{}, reasonFor(folder, errno)};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {{}, reasonFor(folder, errno)};
    if (std::string problem = privacyProblem(folder, st); !problem.empty()) return {{}, problem};
    return {folder, {}};
}

// 64-bit FNV-1a as 16 hex digits: tells long display names apart, nothing more is asked of it.
std::string digestOf(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

}  // namespace

std::string displayKey() {
    std::string display = environment("WAYLAND_DISPLAY");
    if (display.empty()) display = environment("DISPLAY");
    std::string key;
    for (const char c : display) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == ':' || c == '_' || c == '-';
        key += plain ? c : '_';
    }
    // A display given as a long path keeps its end, where the names differ, and a digest of the
    // whole, so that two long paths never share a key.
    if (key.size() > kLongestDisplayKey) {
        const std::size_t kept = kLongestDisplayKey - 17;
        key = key.substr(key.size() - kept) + '-' + digestOf(display);
    }
    return key;
}

PrivateFolder privateFolder() {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    std::string runtimeProblem;
    if (!runtime.empty()) {
        runtimeProblem = checkedRuntimeFolder(runtime);
        if (runtimeProblem.empty()) return {runtime, {}};
    }
    PrivateFolder folder = privateTemporaryFolder();
    if (folder.path.empty() && !runtimeProblem.empty())
        folder.problem = runtimeProblem + "; " + folder.problem;
    return folder;
}

InstancePlace instancePlace(std::string_view name) {
    const std::string display = displayKey();
    const std::string fileName = display.empty() ? std::string(name) : std::string(name) + '-' + display;
    const PrivateFolder folder = privateFolder();
    if (folder.path.empty()) return {{}, folder.problem};
    return {folder.path + '/' + fileName, {}};
}
