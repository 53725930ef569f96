// Where the autosave of a scan's labels lives and how it is read back. The
// recovery file has the label export's format; it sits beside the scan
// (SCAN.ptx.autosave.lbl) or, where that folder cannot be written, in the
// user's application data folder under a name made from the scan's path.
// Only a regular file of this user counts as one: whatever else stands at
// those places (a link, a fifo) is neither read, nor replaced, nor removed.
#pragma once

#include "app/labelexport.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class classify;

namespace recovery {

// The application data folder of this program (Qt's standard paths).
std::string appDataFolder();

// Where an autosave of scanPath is written now: beside the scan when
// folderWritable says its folder can be written, otherwise in appData.
std::string pathFor(const std::string& scanPath, const std::string& appData,
                    const std::function<bool(const std::string& folder)>& folderWritable);
std::string pathFor(const std::string& scanPath, const std::string& appData);
// Creates folder and its parents as needed; false when it cannot be made.
bool makeFolder(const std::string& folder);
// Every place an autosave of scanPath may have been written.
std::vector<std::string> candidates(const std::string& scanPath, const std::string& appData);

struct Offer {
    std::string path;
    std::timespec written{};  // modification time
};
// The newest recovery file of scanPath that is newer than labelPath (or any,
// when labelPath is empty or does not exist).
std::optional<Offer> find(const std::string& scanPath, const std::string& appData, const std::string& labelPath);

// Reads a recovery file of a scan of npts grid positions: the header token,
// then exactly npts lines of two integers (32 bits each), then nothing. ids
// gets the first number of each line; false (why says what is wrong, naming
// the file) when the file does not fit.
bool read(const std::string& path, int npts, std::vector<int>& ids, std::string& why);

// Moves a recovery file that does not fit aside, to path + ".bad" (an older
// one of that name is replaced). The new name, or empty when it could not
// be moved (errno set).
std::string setAside(const std::string& path);

// The class index of every shown point from ids (one id per grid position,
// as read): classIdx[k] for the k-th shown position of grid; an id the
// catalogue lacks becomes "none" (and one with no "none" leaves classIdx[k]).
void classIndices(const std::vector<int>& ids, const ShownMap& grid, const classify& classes, int32_t* classIdx,
                  int numShown);

// Removes every recovery file of scanPath; false when one exists that could
// not be removed.
bool removeAll(const std::string& scanPath, const std::string& appData);
// Removes path when it is a regular file of this user; false when such a
// file could not be removed.
bool removeOwn(const std::string& path);
// Removes the temporary files that killed autosaves of scanPath left.
void removeStaleTemporaries(const std::string& scanPath, const std::string& appData);

}  // namespace recovery
