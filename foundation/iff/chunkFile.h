// The chunk-file library: the plain CK function interface through which IFF files are read and
// written. A handle hides where the bytes live (a file, a standard stream, caller memory, a mapped
// file, a descriptor, a pipe to a command, a compression filter or a file on another host),
// keeps a stack of open groups, pads and patches sizes on writing and checks the structure on
// reading. Failures are reported through the global code `ckerrno`; nothing here throws.
#pragma once

#include <foundation/core/api.h>

#include <cstddef>
#include <cstdint>

/// An open chunk file; made by CKopen and released by CKclose. Every call checks its handle
/// against the handles the library holds open: a null, closed or foreign handle is answered with
/// 42 ("bad function call") and never followed. The record of a closed handle is kept back from
/// reuse for the next 64 closes, so that a handle opened meanwhile never has the address of a
/// closed one.
struct CKfile;

/// An identifier packed from four characters, first character most significant:
/// `CKid("FORM")` is 0x464F524D. Usable in constant expressions and `case` labels.
constexpr int32_t CKid(char a, char b, char c, char d) {
    return int32_t((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
                   (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d)));
}
/// The same from a four-character literal: `CKid("CAT ")`.
constexpr int32_t CKid(const char (&s)[5]) {
    return CKid(s[0], s[1], s[2], s[3]);
}

/// The group identifiers, each with the alignment (2, 4 or 8) its data are padded to. FORM, CAT
/// and LIST families may stand at the top level; a PROP family group only directly in a LIST
/// family group.
constexpr int32_t kCKFORM = CKid("FORM"), kCKFOR4 = CKid("FOR4"), kCKFOR8 = CKid("FOR8");
constexpr int32_t kCKCAT = CKid("CAT "), kCKCAT4 = CKid("CAT4"), kCKCAT8 = CKid("CAT8");
constexpr int32_t kCKLIST = CKid("LIST"), kCKLIS4 = CKid("LIS4"), kCKLIS8 = CKid("LIS8");
constexpr int32_t kCKPROP = CKid("PROP"), kCKPRO4 = CKid("PRO4"), kCKPRO8 = CKid("PRO8");
/// The structure markers: the chunk that ends a group of unknown length on a stream, and the
/// marker that ends an ordinary chunk of unknown length there.
constexpr int32_t kCKGEND = CKid("GEND"), kCKEOVC = CKid("EOVC");

/// Size words with the top bit set are markers, seen as negative sizes through the int32_t of
/// CKbgnget. On a seekable file a chunk of unknown length carries the placeholder until its end
/// patches it (a reader meeting it on an ordinary chunk answers 27, "file in use"); on a stream
/// it carries the stream marker and ends with the EOVC marker (a group: with GEND). CKbgnput
/// takes any negative size for "unknown" and writes the right one.
constexpr int32_t kCKsizePlaceholder = int32_t(0x80000001u);
constexpr int32_t kCKsizeStream = int32_t(0x80000002u);
/// The size word of the EOVC marker.
constexpr int32_t kCKsizeEndMarker = int32_t(0x80000000u);

/// The code of the last failure (0 when none); see CKstrerror for the texts. Some calls leave a
/// code that tells where a reader stands even when they succeed: CKbgnget, CKbgnrgroup and
/// CKskipgroup leave 31 ("group header read") after a group header, and CKbgnget leaves 1 ("end
/// of group or file") at an end, which CKendrgroup and the parse loops of the object layer
/// meet on their way. These codes (0, 1, 2 and 31) are not failures: CKperror and CKprgerror
/// print nothing for them. Check the result of each call, not `ckerrno` alone. Each thread has
/// its own code: a failure in one thread never shows in another.
FOUNDATION_API extern thread_local constinit int ckerrno;

/// A sentence that says more about the last failure than its code, or "" when there is nothing
/// to add: why a name was taken as a command or a host ("shot:1.iff": a host "shot"), which
/// compression a refused file carries ("compressed with bzip2, not supported"). Forgotten at the
/// next failure and at the next CKopen of the same thread; valid until then. Per thread, like
/// `ckerrno`.
FOUNDATION_API const char* CKerrordetail();

/// Opens `name` with `mode` "r", "r+", "w" or "w+". Names:
/// - "stdin", "stdout", "stderr"; a file name (a relative one opened for reading is looked up
///   through the CKsetpath list; a ':' in second position is a drive letter, not a prefix);
/// - "|COMMAND" or "pipe:COMMAND": a child process reading what is written or writing what is
///   read (run through /bin/sh -c when it holds '<', '>' or '|' or begins with "more" or "dir");
/// - "fd:N": an open descriptor, owned by the handle once the open succeeds (0 to 2 are never
///   closed; a failed open leaves it with the caller);
/// - "mem:ADDRESS[,SIZE]" (decimal): caller memory; writing past SIZE is cut short with code 13;
/// - "mmap:PATH": the file mapped into memory ("r" a private copy, otherwise written in place and
///   bounded by the file's size);
/// - "[USER@]HOST:PATH": a file on another host, through a driver program or remote copy.
/// Files starting with the compress or the gzip signature are read through "zcat"; a file
/// compressed otherwise (bzip2, xz, zstd) fails with 23 ("compressed with X, not supported" in
/// CKerrordetail). Names with the extension "Z" are written through "compress". A name with a
/// ':' past its second character and no '/' before it names a host: write "./shot:1.iff" for a
/// file of that name. Non-seekable handles opened "r+" or "w+" go through an unlinked temporary
/// file. Returns null and sets `ckerrno` on failure: 24 a bad mode, 21 a malformed name, 11 not
/// a file, 17 an empty command or commands refused (CKrefusecommands; CKerrordetail says which
/// form ran a command), 7 nothing to copy, 41 an unknown host, 43 no filter program, 23 an
/// unsupported compression, 40 a system error.
FOUNDATION_API CKfile* CKopen(const char* name, const char* mode);

/// Finishes every chunk and group still open for writing (patching sizes), copies a temporary
/// file to its destination, closes the stream (never a standard stream or memory), waits for the
/// commands of pipes and filters, removes a file marked by CKsettmp and frees the handle. 0 on
/// success, -1 when an error arose while closing (7 when a command the handle wrote to went away
/// or failed) or when the file written is unsound: 6 when an earlier write or chunk end failed
/// (a chunk left claiming a size it does not hold, bytes missing), since finishing cannot make
/// such a file readable. A null handle gives 0; a handle not open gives -1 with 42. `ckerrno`
/// keeps its value when closing succeeds.
FOUNDATION_API int CKclose(CKfile* file);

/// Flushes pending written data: 0, or 40 when the system refuses.
FOUNDATION_API int CKflush(CKfile* file);

/// Reads up to `n` raw bytes (no chunk bookkeeping); returns the count read (0 with 42 for a bad
/// handle, a negative count or a null buffer).
FOUNDATION_API int32_t CKread(CKfile* file, void* buffer, int32_t n);
/// Writes `n` raw bytes; returns the count written (short when a memory bound is met: code 13;
/// 0 with 42 for a bad handle, a negative count or a null buffer).
FOUNDATION_API int32_t CKwrite(CKfile* file, const void* buffer, int32_t n);
/// Moves the position: whence 0 absolute, 1 relative, 2 to the end minus `offset`. 0 or a code
/// (20 backwards on a stream, 28 from the end of a file of unknown size, 13 past the data).
FOUNDATION_API int CKseek(CKfile* file, int64_t offset, int whence);
/// The current position in the file; -1 with 42 for a bad handle.
FOUNDATION_API int64_t CKtell(CKfile* file);
/// Writes `text`: inside a chunk with its terminating zero byte, outside without. 0 or a code.
FOUNDATION_API int CKputs(CKfile* file, const char* text);

/// Reads the next chunk header at the current level. 0 for an ordinary chunk, 31 for a group
/// (its type word is then read too), 1 at the end of the group or file, else an error code.
/// The size is the size word as stored: a marker comes back negative (kCKsizeStream for a chunk
/// of unknown length written to a stream; a group declared with size 0 as kCKsizePlaceholder).
/// A file that ends inside a top-level header was cut: 9 (7 on a stream), not the end.
/// Called again while a chunk is current it reports that chunk again without reading.
FOUNDATION_API int CKbgnget(CKfile* file, int32_t* id, int32_t* size);
/// Reads at most what remains of the current chunk; returns the count read. Asking for more
/// sets 13 and reads the rest; a short read sets 8 (nothing read), 7 (stream) or 9 (file).
/// A chunk of unknown length (size kCKsizeStream) ends at its EOVC marker, found by the same
/// scan in 4-byte words as CKendget: its data come back without the marker, then 0 bytes (13).
/// The format records no length for them, so they include the zero bytes that padded them to
/// a multiple of 4 (8 in an 8-aligned group) before the marker. Data that end without a marker
/// set 9, 7 or 8 as a short read does, or 15 when their group ends first.
FOUNDATION_API int32_t CKget(CKfile* file, void* buffer, int32_t n);
/// Ends the current chunk, skipping what is unread and its padding. 0 or a code.
FOUNDATION_API int CKendget(CKfile* file);
/// Enters the group whose header is current (reading the header first when none is): 0 and
/// the group's identifier and type, 32 when an ordinary chunk stands there, or a code.
FOUNDATION_API int CKbgnrgroup(CKfile* file, int32_t* id, int32_t* type);
/// Leaves the group being read, skipping what is unread. 0 or a code.
FOUNDATION_API int CKendrgroup(CKfile* file);
/// Enters and leaves the next group. 0 or a code.
FOUNDATION_API int CKskipgroup(CKfile* file);
/// Inside a group: reads the next ordinary chunk whole into the handle's scratch buffer and ends
/// it. Returns the data (valid until the next call that uses the scratch buffer) or null: 25
/// outside a group, 1 at the group's end, 31 when a group stands there, 16 for a chunk of
/// unknown length.
FOUNDATION_API void* CKgetchunk(CKfile* file, int32_t* id, int32_t* size);
/// A pointer to the next `n` bytes: into the memory of a memory file, otherwise the handle's
/// scratch buffer filled from the stream. Null with 16 when `n` is negative or more than is left:
/// of the current chunk (up to its marker when its length is unknown), else of the group being
/// read, else of the file; nothing is consumed then. When a chunk or group declares more data
/// than the file holds (a cut file), null with 9 (file or memory), 7 (stream) or 8 (nothing
/// came), what there was being consumed.
FOUNDATION_API void* CKbgnread(CKfile* file, int32_t n);

/// Starts a chunk: writes its header (a negative size means "unknown") and makes it current.
/// 0 or a code: 12 a non-group at top level, 14 a PROP outside a LIST, 13 a size that does not
/// fit the enclosing chunk, 34 a reserved identifier, 29 when a chunk is already current.
FOUNDATION_API int CKbgnput(CKfile* file, int32_t id, int32_t size);
/// A writable area of `n` bytes for the caller to fill and then commit with CKendwrite: the
/// memory itself for a memory file, otherwise the handle's scratch buffer. Null with 16 when `n`
/// is negative or, on a memory file of known size, more than is left.
FOUNDATION_API void* CKbgnwrite(CKfile* file, int32_t n);
/// Commits the first `n` bytes of the area from CKbgnwrite (0 commits all of it) into the current
/// chunk, or raw when no chunk is current. 0 or a code: 16 for a count beyond the area plus 8 or
/// when no area was handed out, or the code of the write.
FOUNDATION_API int CKendwrite(CKfile* file, int32_t n);
/// Writes data into the current chunk; more than remains of a known size fails with 13 and
/// writes nothing. Returns 0 or a code.
FOUNDATION_API int CKput(CKfile* file, const void* buffer, int32_t n);
/// Ends the current chunk: pads it and patches or marks its size. 16 when a known size differs
/// from what was written; 0 or a code. The chunk stops being current either way.
FOUNDATION_API int CKendput(CKfile* file);
/// Starts a group of unknown length with `type` and enters it. 3 for a negative type.
FOUNDATION_API int CKbgngroup(CKfile* file, int32_t id, int32_t type);
/// Ends the group being written (a GEND chunk on a stream) and leaves it. 0 or a code.
FOUNDATION_API int CKendgroup(CKfile* file);

/// Sets the list of directories, separated by ';', under which CKopen looks for a relative name
/// opened for reading (names that are absolute or begin with '0' are used unchanged; an empty
/// list, the default, uses every name unchanged). A list replaces the current directory: it is
/// searched only when "." is in the list. Returns the previous list, valid until the next call.
FOUNDATION_API const char* CKsetpath(const char* list);

/// Refuses (non-zero) or allows again (0, the default) every name form that runs a command: pipes,
/// hosts and the compression filters then fail to open with code 17. Returns the previous setting.
/// For programs that open names they did not choose themselves.
FOUNDATION_API int CKrefusecommands(int on);

/// Marks the file of `file` to be removed when it is closed (`on` non-zero) or clears the mark.
/// 0, or -1 when ignored: memory and mapped files, non-seekable handles and handles not opened by
/// a file name.
FOUNDATION_API int CKsettmp(CKfile* file, int on);

/// Whether the descriptor of an "fd:" name, or of "stdin", "stdout" or "stderr", is a terminal;
/// 0 for every other name.
FOUNDATION_API int CKistty(const char* name);

/// Sets the environment variables GRAPH and PROJ (each only when its argument is not null). The
/// graph directory is part of the program search list of host drivers and filters.
FOUNDATION_API void CKsetwork(const char* graph, const char* proj);

/// Whether "." followed by `ext` occurs in `name` and is followed by the end of the name, a '.'
/// or a ','. Always 0 for pipe names ("|..." and "pipe:...") and null arguments.
FOUNDATION_API int CKcheckext(const char* name, const char* ext);

/// Splits the last component of `path` (after the last '/' or '\\') at its dots into a base and
/// extension fields: "dir/shot.0012.iff" gives "shot" and {"0012", "iff"}. A leading dot belongs
/// to the base (".profile" has no extension); empty fields are kept ("a..b" gives "a", {"", "b"}).
/// The component is copied into `buffer` (`bufferSize` bytes, dots replaced by zero bytes);
/// `*base` and up to `maxFields` entries of `fields` point into it. Returns the number of fields
/// (which may exceed `maxFields`; only the first ones are stored), or -1 with 42 for null
/// arguments and 16 when the buffer is too small.
FOUNDATION_API int CKgetext(const char* path, char* buffer, int bufferSize, const char** base,
                            const char** fields, int maxFields);

/// Writes into `out` the name `name` with its frame number replaced by `frame`. The frame number
/// is the last extension field of the last component made only of digits ("shot.0012.iff"), or
/// failing that the digits ending its base ("shot12.iff"); the new number is padded with zeros to
/// the width of the old one. Returns the length written, or -1: 21 when the name has no frame
/// number, 42 for a negative frame or null arguments, 16 when `out` is too small (left empty).
FOUNDATION_API int CKreplaceframe(const char* name, int frame, char* out, int outSize);

/// Allocates `n` bytes behind a 16-byte list header; when `list` is given the block is linked
/// into it, so that CKfreelist releases it. 0 bytes gives null; failure gives null and 33.
FOUNDATION_API void* CKmalloc(size_t n, void** list);
/// CKmalloc with the bytes set to zero.
FOUNDATION_API void* CKcalloc(size_t n, void** list);
/// Releases one block of CKmalloc or CKcalloc, unlinking it from `list` (the list it was
/// allocated in, or null when none). Null is accepted.
FOUNDATION_API void CKfree(void* block, void** list);
/// Releases every block linked into `list` and empties it.
FOUNDATION_API void CKfreelist(void** list);

/// Finishes and closes every open handle, as CKclose does, and ends the process with `status`.
[[noreturn]] FOUNDATION_API void CKexit(int status);

/// Installs handlers: an interrupt closes every handle (without finishing writes) and exits with
/// status 1; an illegal instruction or a segmentation fault prints "\n%s : " with the base name
/// of `program` (a bare newline when null), then "(%d) %s - %s\n\n" with the signal's number,
/// name and "quitting", closes every handle the same way and exits with status 1. With the
/// environment variable CKDEBUG set the message always appears, ends in "core dumped", and the
/// process aborts instead.
FOUNDATION_API void CKcatchall(const char* program);
/// Suppresses (non-zero) or restores the fault messages of CKcatchall; returns the previous
/// setting.
FOUNDATION_API int CKsilentcatch(int on);

/// The part of `path` after its last '\\' or '/' (the whole path when it has none).
FOUNDATION_API const char* CKbasename(const char* path);
/// Remembers the program's name (the base name of `path`) for CKprgerror; null forgets it.
FOUNDATION_API void CKprgname(const char* path);
/// When `ckerrno` holds a failure (not 0, 1, 2 or 31, see `ckerrno`): prints the program's name
/// followed by ", file " (nothing when `file` is null), then CKperror with the base name of
/// `file`.
FOUNDATION_API void CKprgerror(const char* file);

/// The current `ckerrno`.
FOUNDATION_API int CKerror();
/// The message of `code`; "unknown error code" for one the table does not hold, and the system's
/// message for the current system error for 40.
FOUNDATION_API const char* CKstrerror(int code);
/// Prints "%s : (%d) %s\n" with `prefix`, `ckerrno` and its message to the error stream, or
/// "Error %d : %s\n" when the prefix is null or empty; nothing when `ckerrno` holds no failure
/// (0, 1, 2 or 31).
FOUNDATION_API void CKperror(const char* prefix);

// ---- Handle services for the object layer ----

/// Gives `n` bytes back to the stream, to be read again by the next read, and moves the position
/// back over them (so what has been consumed shrinks by `n`). A memory file, or a file that can
/// seek, moves back and reads its own bytes again: give back exactly the bytes that were read.
/// 0, 42 for a null handle or a negative count, 13 for more bytes than precede the position.
FOUNDATION_API int CKunread(CKfile* file, const void* bytes, int32_t n);
/// As CKunread inside the chunk being read: 26 without a current chunk, 13 for more bytes than
/// have been consumed of it.
FOUNDATION_API int CKunget(CKfile* file, const void* bytes, int32_t n);
/// Closes without finishing what is being written: no chunk is ended, no size patched, no GEND
/// written; the bytes already written stay. As CKclose otherwise.
FOUNDATION_API int CKquickclose(CKfile* file);
/// The bytes held in the scratch and push-back buffers of `file`, or of every open handle when
/// `file` is null; through `handleBytes` (when not null) the bytes of the handle records
/// themselves (their level stacks and names included).
FOUNDATION_API int64_t CKmemoryinfo(CKfile* file, int64_t* handleBytes);
/// Memory files only (24 otherwise): opens a gap of `n` zero bytes at the position, moving the
/// bytes behind it (up to the end of the data) further on, or closes a gap of -n bytes there,
/// moving them back. A chunk current at this level rounds the count up to its alignment. The
/// position stays. 13 when a gap would not fit memory of a given size, or more bytes would be
/// closed than lie behind the position.
FOUNDATION_API int CKinsert(CKfile* file, int32_t n);
/// Writes a whole chunk through one scratch area: returns room for `size` data bytes (with eight
/// more before it for the header) and remembers the identifier; CKendputchunk commits it. Null
/// with 29 when a chunk is already current, 16 for a negative size, or the codes of CKbgnput
/// (34, 12, 14) for an identifier that may not stand here.
FOUNDATION_API void* CKbgnputchunk(CKfile* file, int32_t id, int32_t size);
/// Commits the first `n` data bytes (0: all) of the area from CKbgnputchunk as a complete chunk of
/// that size, padded to its alignment. 16 for more than the area or without an area; else the
/// codes of writing the chunk.
FOUNDATION_API int CKendputchunk(CKfile* file, int32_t n);
