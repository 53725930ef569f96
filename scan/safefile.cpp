/*
 * Finds and vets file names around a target so that new content can be written beside it and then
 * renamed into place. A target path becomes a stem in the same folder, random characters are added
 * to that stem until an exclusive create succeeds, and the same stem later identifies leftovers to
 * delete. Creation and cleanup therefore depend on the stem being computed identically in every
 * run. The start time of the process, fixed at load, separates old leftovers from files still in
 * use here.
 */
#include "scan/safefile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace ptxtext {

namespace {

constexpr std::size_t name_max = NAME_MAX;
constexpr int random_letters = 6;
const char temp_mark[] = ".tmp";

// Taken when the program starts: a temporary older than this cannot belong
// to a save of this process.
const std::timespec process_start = [] {
    std::timespec t{};
    // Wall-clock time, because it is compared with file modification times; a monotonic clock has
    // a different origin.
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}();

// Strict: equal times are not before, so a file stamped exactly at process_start is kept.
bool before(const std::timespec& a, const std::timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

std::string base_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string hex32(std::uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, v >>= 4)
        s[std::size_t(i)] = digits[v & 15];
    return s;
}

// The result becomes part of file names that a later run must find again, so it has to stay the
// same across runs. Unsigned arithmetic wraps modulo 2^32.
std::uint32_t fnv1a(const std::string& s)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return h;
}

bool letter_or_digit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

const char* kind_of(mode_t mode)
{
    if (S_ISLNK(mode))
        return "is a symbolic link";
    if (S_ISFIFO(mode))
        return "is a named pipe";
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISSOCK(mode))
        return "is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device";
    return "is not a regular file";
}

}  // namespace

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/x" gives "/", not an empty string; "a/b" gives "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string not_replaceable(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return std::string();
    if (!S_ISREG(st.st_mode))
        return kind_of(st.st_mode);
    if (st.st_uid != geteuid())
        return "belongs to another user";
    return std::string();
}

std::string temporary_stem(const std::string& target)
{
    const std::string base = base_of(target);
    // Keeps the trailing slash: "d/x" gives "d/", and a bare "x" gives "".
    const std::string folder = target.size() > base.size() ? target.substr(0, target.size() - base.size()) : "";
    // With a NAME_MAX of 255 this is 255 - 6 - 4 = 245 bytes. A longer name is cut to at most 236,
    // and "~" with eight digits brings it back to 245.
    const std::size_t room = name_max - random_letters - (sizeof temp_mark - 1);
    if (base.size() <= room)
        return folder + base + temp_mark;
    // "~" and eight hex digits tell targets apart that share a long start;
    // the cut does not split a UTF-8 character.
    std::size_t cut = room - 9;
    // base[cut] is the first byte left out. While it is a continuation byte the cut lies inside a
    // character, so it moves back to the lead byte and the whole character goes.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xc0) == 0x80)
        --cut;
    return folder + base.substr(0, cut) + "~" + hex32(fnv1a(base)) + temp_mark;
}

int create_temporary(const std::string& stem, std::string& path)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Guards the generator shared by all threads; the open below runs outside the lock.
    static std::mutex lock;
    static std::mt19937_64 draw(std::random_device{}() ^ (std::uint64_t(getpid()) << 32) ^
                                std::uint64_t(process_start.tv_nsec));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        {
            std::lock_guard<std::mutex> hold(lock);
            for (int i = 0; i < random_letters; ++i)
                name += letters[draw() % (sizeof letters - 1)];
        }
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            path = name;
            return fd;
        }
        // Only a name already taken is worth another draw; any other error would just repeat.
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int remove_stale_temporaries(const std::string& target)
{
    const std::string stem = temporary_stem(target);
    const std::string start = base_of(stem);
    DIR* dir = opendir(folder_of(stem).c_str());
    if (!dir)
        return 0;
    int removed = 0;
    const uid_t me = geteuid();
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // The exact length keeps other targets' files out: for target "a", "a.tmp.tmpXXXXXX" also
        // starts with "a.tmp" but is too long.
        if (name.size() != start.size() + random_letters || name.compare(0, start.size(), start) != 0)
            continue;
        bool pattern = true;
        for (std::size_t i = start.size(); i < name.size(); ++i)
            pattern = pattern && letter_or_digit(name[i]);
        struct stat st;
        if (!pattern || fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode) && st.st_uid == me && before(st.st_mtim, process_start) &&
            unlinkat(dirfd(dir), e->d_name, 0) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

bool sync_folder_of(const std::string& path)
{
    const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder and say so: nothing is lost then.
    const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    // close may overwrite errno, which the caller reads after false.
    const int e = errno;
    ::close(fd);
    errno = e;
    return ok;
}

}  // namespace ptxtext
