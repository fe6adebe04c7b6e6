// DOS file services over the game folder: handles, run-time streams, the
// decoder buffer and the whole-file loader.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>

// 40 handle slots; slot i is DOS handle i + 5 (0..4 are the DOS devices).
constexpr int DOS_HANDLE_SLOTS = 40;
constexpr uint16_t DOS_HANDLE_FIRST = 5;
constexpr uint16_t DOS_HANDLE_NONE = 0xFFFF;   // the refusal of open and creat
// Longest program file name kept, as the original's path buffer.
constexpr size_t DOS_NAME_MAX = 299;
constexpr uint16_t DOS_DECODER_BYTES = 512;
constexpr uint16_t DOS_DECODER_EMPTY = 0x200;  // position word: buffer used up

// Original run-time library open flags.
constexpr int RTL_O_ACCESS = 0x0003;
constexpr int RTL_O_APPEND = 0x0008;
constexpr int RTL_O_CREAT = 0x0100;
constexpr int RTL_O_TRUNC = 0x0200;
constexpr int RTL_O_EXCL = 0x0400;
constexpr int RTL_O_TEXT = 0x4000;
constexpr int RTL_O_BINARY = 0x8000;

// --- DOS handle calls (the fatal errors end the run with exit code 3) ---
uint16_t dos_open(const char *name, uint8_t access);
uint16_t dos_creat(const char *name, uint16_t attribute);
int dos_close(uint16_t handle);
uint16_t dos_read(uint16_t handle, uint16_t count, void *buf);
uint16_t dos_read_far(uint16_t handle, uint16_t count, uint16_t off, uint16_t seg);
uint16_t dos_write_far(uint16_t handle, uint16_t count, uint16_t off, uint16_t seg,
                       uint16_t extra);
void dos_close_all();

// Decoder buffer of the running program (its ds_table row): 512 bytes, a
// position word at the handle offset - 2 and the handle word. Both return
// the count of bytes read into the buffer.
uint16_t dos_buf_setfd(uint16_t handle);
uint16_t dos_buf_fill();

// --- run-time library calls (errno as the original library's) ---
int rtl_open(const char *name, int flags);
int rtl_close(int handle);
int rtl_read(int handle, void *buf, uint16_t count);
int rtl_write(int handle, const void *data, uint16_t count);
int32_t lseek_fn(int handle, int32_t offset, int whence);
std::FILE *fopen_fn(const char *name, const char *mode);
size_t fread_fn(void *buf, size_t size, size_t n, std::FILE *f);
int unlink_fn(const char *name);

// --- whole-file loader ---
// Segment of a new DOS block holding the file (its length in *out_size), or 0.
uint16_t platform_load_file_paras(const char *name, uint32_t *out_size);

// Full game-folder path of a program's file name (caller frees it with
// host_free), or null when the name is refused or not found.
char *dos_game_path(const char *name, bool allow_missing);
