// What the writers need to put a file in place safely in a folder others
// may write too: whether what stands at a path the program names itself may
// be replaced, temporary files created without following links under a
// name that fits beside any target, the temporaries a killed save left, and
// syncing a folder after a rename. The umask is never read or changed:
// files are created with mode 0666 and the kernel applies it.
#pragma once

#include <string>

namespace ptxtext {

// Empty when a file the program names itself may be put at path: nothing
// is there, or a regular file of this user. Otherwise why it is left alone
// ("is a symbolic link", "is a named pipe", "belongs to another user", ...).
std::string not_replaceable(const std::string& path);

// Where the temporary files of target go: target's folder and a stem, to
// which create_temporary adds six letters or digits. NAME.tmp where
// NAME.tmpXXXXXX fits in a file name, else a shortened NAME with a hash of
// the whole, so that every name the folder can hold can be written.
std::string temporary_stem(const std::string& target);

// Creates a new file stem + six letters or digits, never through a link
// (O_EXCL, O_NOFOLLOW), with mode 0666 less the umask. The descriptor, and
// the name in path; -1 with errno set when none could be made.
int create_temporary(const std::string& stem, std::string& path);

// Removes what an earlier, killed save to target left: regular files of
// this user named after target's temporary stem and last changed before
// this process started. The number removed.
int remove_stale_temporaries(const std::string& target);

// Syncs the folder that holds path, so that a file renamed into it is
// still there after a power cut. false (errno set) when it could not be.
bool sync_folder_of(const std::string& path);

// The folder part of path ("." when it has none).
std::string folder_of(const std::string& path);

}  // namespace ptxtext
