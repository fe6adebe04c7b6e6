// Loader of the original executables, plain MZ or LZEXE 0.91: parsing,
// placing the image with its PSP in DOS memory, and finding DGROUP and stack.
#pragma once
#include <cstdint>
#include <cstddef>

// A parsed executable (host memory, released by exe_free).
struct MzImage {
  uint8_t *image;          // load module, unpacked for LZEXE files
  uint32_t image_len;
  uint16_t cs, ip, ss, sp; // relative to the image start (the unpacked program's)
  uint16_t minalloc;       // extra paragraphs beyond the image
  uint32_t reloc_count;
  uint32_t *relocs;        // segment << 16 | offset, relative to the image start
};

// Result of loading, six words in this order.
struct LoadedProgram {
  uint16_t psp;
  uint16_t load_seg;       // psp + 10h
  uint16_t dgroup;         // load_seg + the DGROUP paragraph of the start-up code
  uint16_t stack_top;      // DGROUP offset, the initial SP
  uint16_t stack_bottom;   // DGROUP offset
  uint16_t paras;          // size of the program's block
};

// Why the last exe_parse or prog_image_load failed.
enum ExeError : int32_t {
  EXE_OK = 0,
  EXE_MISSING,             // no such file in the game folder
  EXE_UNREADABLE,          // cannot be opened or read
  EXE_EMPTY,
  EXE_TOO_LARGE,           // larger than any image the machine can hold
  EXE_NOT_MZ,              // too short for its header or no MZ signature
  EXE_BAD_IMAGE,           // image end before the header's end
  EXE_BAD_RELOCS,          // relocation table past the end of the file
  EXE_LZ_BAD_HEADER,       // unpacker header outside the file
  EXE_LZ_BAD_RELOCS,       // packed relocation table runs past the file
  EXE_LZ_TRUNCATED,        // packed data runs past the end of the file
  EXE_LZ_BAD_MATCH,        // a match reaches before the output start
  EXE_LZ_TOO_LARGE,        // unpacked data over 4 MB
  EXE_NO_DGROUP,           // no DGROUP pattern at the entry
  EXE_NEEDS_TOO_MUCH,      // more than FFFFh paragraphs
  EXE_NO_MEMORY,           // the DOS allocation failed
  EXE_HOST_MEMORY,         // host memory for the image ran out
  EXE_FOLDER,              // a folder in the file's place
  EXE_NOT_REGULAR,         // a FIFO, a device or a socket in its place
  EXE_CUT,                 // shorter than its MZ header says
};
ExeError exe_last_error();
const char *exe_error_text(ExeError e);
// The last failure in words, with the figures where it has them (a cut
// file's length and the length its header gives).
const char *exe_last_error_text();

constexpr uint32_t LZ91_MAX_OUTPUT = 0x400000;

bool exe_parse(const uint8_t *file, size_t len, MzImage *out);
void exe_free(MzImage *img);

// A driver file: an MZ header, then the driver's bytes. The file must be a
// regular file longer than DRIVER_MIN_FILE_BYTES and at most max_file_bytes.
struct DriverFileRules {
  size_t max_file_bytes;
  bool mz_signature;       // the file must begin with "MZ"
  uint32_t skip;           // bytes after the header that are not wanted
};
constexpr size_t DRIVER_MIN_FILE_BYTES = 64;
// Reads the file whole; *module gets the bytes behind the header and skip
// (host memory, freed with std::free), *len their count, at least 1. False
// (exe_last_error says why, both outputs untouched) when the file breaks a
// rule or the header and skip reach its end.
bool exe_read_driver(const char *path, const DriverFileRules &rules, uint8_t **module, uint32_t *len);

// Loads program id's file (prog_table) from the game folder.
bool prog_image_load(int id, const char *tail, LoadedProgram *out);
// The same for a file given by its path.
bool prog_image_load_file(const char *path, const char *tail, LoadedProgram *out);
// Frees every block owned by the program's PSP; dos_owner back to the loader.
void prog_image_free(const LoadedProgram *lp);
