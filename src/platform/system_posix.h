#pragma once
// What the POSIX files of the platform layer share: opening a path as the
// program takes files, the time of a status, directory handles and the
// walk along a chain of links. Not for use above the platform layer.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct tDirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using tDirHandle = std::unique_ptr<DIR, tDirCloser>;

// The directory part of a path: "." when it has none, "/" for the root.
std::string directoryOf(const std::string& path);

// Makes a new directory entry durable; failures are ignored.
void syncDirectory(const std::string& directory);

// A symbolic link the run follows: one of the run's own user or of root.
// A link another user made in a directory they can write is never
// followed, so it cannot lead a run as root to any file of the system (the
// kernel's protected_symlinks rule, but in every directory).
bool isOwnLink(const struct stat& link);

// A FIFO or socket that another user made: the report may go to a pipe,
// but not to one a stranger planted in a directory they can write, which
// could hold the run, and its locks, for as long as that user likes by
// never reading it.
bool isStrangersPipe(const struct stat& status);

// Where a chain of links in the last component ends, also when its last
// file does not exist yet, so that writing creates that file, as an open
// for writing through the link would. Stops at a link that is not the
// run's own (isOwnLink), and gives up after as many links as the system
// itself follows.
std::string followDanglingLink(const std::string& link);

std::int64_t modifiedNanosecondsOf(const struct stat& status);

// A run as root works for the node: a file it creates takes the owner and
// group of the directory it is created in (directory: an open descriptor of
// it, or AT_FDCWD with the file's path), so that a later run as the node's
// own user can still write and lock it. Where the system refuses (a file
// system without owners), the file stays root's. Nothing for other users.
void giveToDirectoryOwner(int fd, int directory, const char* path);

// Opens without waiting (a FIFO without a partner would hang the run) and
// takes only a regular file, or, when streams are accepted, a terminal, a
// pipe, a socket or a device too. A directory opens for reading here but
// is no file: the configuration would read as empty and the database as a
// wrong file, where the systems the program was made for refuse to open it.
// A file it creates is the directory owner's when the run is root
// (giveToDirectoryOwner). The descriptor, or -1 with the error number set.
int openChecked(const char* path, int flags, struct stat& status, bool acceptsStreams = false);

// Opens as openChecked does, without following a symbolic link in the last
// component (ELOOP), and takes only a file with one name (EMLINK): a hard
// link planted in a directory that others write would let that name stand
// for any file of the same file system. An emptying mode empties the file
// only once it is taken.
int openOnlyName(const char* path, int flags, struct stat& status);

}  // namespace platform
