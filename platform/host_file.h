// Files from outside the program (the game folder, reference folders, the
// Mac art): opened only when they are regular files, read with a cap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// What is wrong with a file; host_file_error_text puts it in words that
// follow the file's name ("FLAG.PIC: is a folder").
enum HostFileError : int32_t {
  HOST_FILE_OK = 0,
  HOST_FILE_MISSING,      // no such file
  HOST_FILE_DANGLING,     // a link to nothing
  HOST_FILE_FOLDER,       // a folder where a file is read
  HOST_FILE_NOT_FOLDER,   // a file where a folder is read
  HOST_FILE_UNREADABLE,   // no permission, or a read error
  HOST_FILE_NOT_REGULAR,  // a FIFO, a device, a socket
  HOST_FILE_EMPTY,
  HOST_FILE_TOO_SHORT,    // shorter than its format's smallest file
  HOST_FILE_TOO_LARGE,    // larger than its format's largest file
  HOST_FILE_NO_MEMORY,    // host memory for its bytes ran out
};
const char *host_file_error_text(HostFileError e);

// Whether path is a readable, non-empty regular file (it is not opened).
HostFileError host_file_check(const char *path);
// Whether path is a folder whose names can be read.
HostFileError host_dir_check(const char *path);

// host_file_check of a file of the game folder, its name found in any
// letter case (host_game_path).
HostFileError host_game_file_fault(const char *name);

// Opens path as a C stream when it is a regular file. mode is fopen's; a
// mode that writes ("w", "a", "r+") creates a missing file, but never opens
// anything other than a regular file. Null with the reason otherwise.
std::FILE *host_file_open(const char *path, const char *mode, HostFileError *why);

// Reads a regular file of min_bytes..max_bytes bytes whole into host memory
// (freed with std::free), with one zero byte past the end. Null with the
// reason (and *out_len 0) otherwise.
uint8_t *host_file_read(const char *path, size_t min_bytes, size_t max_bytes, size_t *out_len,
                        HostFileError *why);
