/*
 * Chooses where a scan's autosave is written, finds it again, checks it against the scan and turns
 * its ids into class indices. pathFor() picks one of two places depending on whether the scan's
 * folder can be written, while find() and the removing functions go through both, since that may
 * have changed between sessions. What find() offers goes through read(), and the ids read()
 * collects are what classIndices() expects. Times decide which file wins, and ownFile() decides
 * what counts as a file at all.
 */
#include "app/recovery.h"

#include "base/printable.h"
#include "classes/classify.h"
#include "scan/safefile.h"
#include "scan/textin.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unordered_map>
#include <unistd.h>

namespace recovery {

namespace {

const char suffix[] = ".autosave.lbl";

// Resolves links, so a scan reached by two paths gets one name. realpath() fails for a path that
// does not exist; the path is then only joined to the working directory, or returned as given if
// that cannot be found either.
std::string absolute(const std::string& path)
{
    if (char* real = realpath(path.c_str(), nullptr)) {
        std::string r = real;
        // realpath() allocated this buffer with malloc because it was given none.
        std::free(real);
        return r;
    }
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// The scan's whole path in one file name: "/" as "%2F" (and "%" as "%25",
// so that two paths never meet); a path too long for one name keeps its
// last part and a hash of the whole.
std::string nameFromPath(const std::string& scanPath)
{
    // "/data/a.ptx" becomes "%2Fdata%2Fa.ptx.autosave.lbl".
    const std::string whole = absolute(scanPath);
    std::string name;
    for (char c : whole) {
        if (c == '/')
            name += "%2F";
        else if (c == '%')
            name += "%25";
        else
            name += c;
    }
    name += suffix;
    // Common file systems allow 255 bytes in a name; 250 leaves room for the ".bad" that
    // setAside() adds.
    if (name.size() <= 250)
        return name;
    // At most 120 bytes of the name, a dash, 40 hex digits and the 13 of the suffix: 174 bytes.
    // The hash covers the whole path, so scans of the same name in different folders stay apart.
    const std::string last = whole.substr(whole.rfind('/') + 1, 120);
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray(whole.data(), static_cast<int>(whole.size())), QCryptographicHash::Sha1)
            .toHex();
    return last + "-" + hash.toStdString() + suffix;
}

// Follows links, unlike ownFile(): the label file is the person's own choice and may be a link. t
// is set only on success.
bool modified(const std::string& path, std::timespec& t)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    t = st.st_mtim;
    return true;
}

// A recovery file is only ever a regular file of this user: a link or a
// fifo at its place was put there by someone else.
bool ownFile(const std::string& path, std::timespec* t = nullptr)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return false;
    if (t)
        *t = st.st_mtim;
    return true;
}

bool newer(const std::timespec& a, const std::timespec& b)
{
    // Nanoseconds count only within the same second. Equal times are not newer, in either
    // direction.
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

std::string appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
}

std::string pathFor(const std::string& scanPath, const std::string& appData,
                    const std::function<bool(const std::string& folder)>& folderWritable)
{
    if (folderWritable(ptxtext::folder_of(scanPath)))
        return scanPath + suffix;
    return appData + "/" + nameFromPath(scanPath);
}

std::string pathFor(const std::string& scanPath, const std::string& appData)
{
    return pathFor(scanPath, appData, [](const std::string& folder) { return access(folder.c_str(), W_OK) == 0; });
}

bool makeFolder(const std::string& folder) { return QDir().mkpath(QString::fromStdString(folder)); }

std::vector<std::string> candidates(const std::string& scanPath, const std::string& appData)
{
    // These must stay the same two paths that pathFor() chooses between, or an autosave would be
    // written where find() and removeAll() do not look.
    return {scanPath + suffix, appData + "/" + nameFromPath(scanPath)};
}

std::optional<Offer> find(const std::string& scanPath, const std::string& appData, const std::string& labelPath)
{
    std::optional<Offer> best;
    for (const std::string& c : candidates(scanPath, appData)) {
        Offer o;
        // With equal times the first candidate, the one beside the scan, is kept.
        if (ownFile(c, &o.written) && (!best || newer(o.written, best->written))) {
            o.path = c;
            best = o;
        }
    }
    std::timespec labels{};
    // A recovery file exactly as old as the label file is not offered. If the label file cannot be
    // examined, the comparison is skipped and the offer stands.
    if (best && !labelPath.empty() && modified(labelPath, labels) && !newer(best->written, labels))
        return std::nullopt;
    return best;
}

bool read(const std::string& path, int npts, std::vector<int>& ids, std::string& why)
{
    using ptxtext::status;
    // After a failure ids may hold the pairs read so far, so the result must be checked before
    // they are used.
    ids.clear();
    const std::string refusal = ptxtext::not_replaceable(path);
    if (!refusal.empty()) {
        why = path + " " + refusal;
        return false;
    }
    ptxtext::source in;
    if (!in.open(path.c_str())) {
        why = path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    // Swapped for a fifo since it was looked at: reading would wait for a
    // writer that never comes.
    if (!in.random_access()) {
        why = path + " is not a regular file";
        return false;
    }
    std::string header;
    if (in.next_token(header) != status::ok) {
        why = path + ": the file is empty";
        return false;
    }
    // A negative npts would turn into a huge size here; it is treated as zero.
    ids.reserve(static_cast<std::size_t>(npts > 0 ? npts : 0));
    for (int j = 0; j < npts; ++j) {
        long long pair[2];
        // Both numbers are read and checked to keep the pairs in step, though only the first is
        // kept.
        for (long long& v : pair) {
            const status st = in.next_int32(v);
            if (st == status::end) {
                why = path + ": it ends after " + std::to_string(j) + " of the scan's " + std::to_string(npts) +
                      " grid positions";
                return false;
            }
            if (st == status::bad) {
                why = path + ", line " + std::to_string(in.line()) + ": \"" + ptxtext::printable(in.last_token()) +
                      (in.too_long() ? "...\" is a token longer than 65536 bytes" : "\" is not a label");
                return false;
            }
        }
        ids.push_back(static_cast<int>(pair[0]));
    }
    std::string extra;
    // With 2 grid positions the file must end after the header and 4 numbers; a fifth token is
    // refused.
    if (in.next_token(extra) != status::end) {
        why = path + ": it holds more than the scan's " + std::to_string(npts) + " grid positions (line " +
              std::to_string(in.line()) + ")";
        return false;
    }
    return true;
}

std::string setAside(const std::string& path)
{
    const std::string bad = path + ".bad";
    return std::rename(path.c_str(), bad.c_str()) == 0 ? bad : std::string();
}

void classIndices(const std::vector<int>& ids, const ShownMap& grid, const classify& classes, int32_t* classIdx,
                  int numShown)
{
    // Ids repeat: each is looked up once (and an unknown one reported once).
    std::unordered_map<int, int> index;
    // Runs of the same id skip even the map. haveLast is needed because a first id of 0 equals the
    // initial lastId and would take -1 without a lookup.
    int lastId = 0, lastIdx = -1;
    bool haveLast = false;
    grid.forEachShown([&](std::size_t j, int32_t k) {
        // Keeps the read of ids and the write to classIdx in bounds when the grid is larger than
        // either.
        if (j >= ids.size() || k >= numShown)
            return;
        const int id = ids[j];
        if (!haveLast || id != lastId) {
            auto it = index.find(id);
            // For ids 0, 0, 7, 0 the catalogue is asked twice: the second 0 is still the last id,
            // and the last one is found in the map. Failed lookups are stored too.
            if (it == index.end())
                it = index.emplace(id, classes.getIdxById(id)).first;
            lastId = id;
            lastIdx = it->second;
            haveLast = true;
        }
        if (lastIdx >= 0)
            classIdx[k] = lastIdx;
    });
}

bool removeAll(const std::string& scanPath, const std::string& appData)
{
    bool ok = true;
    // Goes on after a failure, so one stubborn file does not keep the other.
    for (const std::string& c : candidates(scanPath, appData))
        if (!removeOwn(c))
            ok = false;
    return ok;
}

bool removeOwn(const std::string& path)
{
    if (!ownFile(path))
        return true;
    // A file that vanished since the check counts as removed.
    return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

void removeStaleTemporaries(const std::string& scanPath, const std::string& appData)
{
    for (const std::string& c : candidates(scanPath, appData))
        ptxtext::remove_stale_temporaries(c);
}

}  // namespace recovery
