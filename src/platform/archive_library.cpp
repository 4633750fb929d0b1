// libarchive, opened the first time a program unpacks or packs a release (an update) instead of
// linked: linked, it and the compression and XML libraries it pulls in were mapped by every run of
// every program. Without libarchive these functions fail as libarchive does (no handle,
// ARCHIVE_FATAL), and its error text says why.
#include <sys/types.h>

#include "platform/shared_library.h"

#pragma GCC visibility push(hidden)
#include <archive.h>
#include <archive_entry.h>
#pragma GCC visibility pop

namespace {

// The functions below share this one LazyLibrary. A function-local static is set up once, on the
// first call, even when several threads arrive together. The number in the file name is part of
// the library's binary interface: the headers this file is compiled against must describe that
// same interface.
qv::platform::LazyLibrary& libarchive() {
  // Never destroyed: a thread may still unpack while the process exits.
  static auto* const library = new qv::platform::LazyLibrary("libarchive.so.13");
  return *library;
}

}  // namespace

extern "C" {

QV_LAZY_FUNCTION(libarchive(), nullptr, struct archive*, archive_read_new, (), ())
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_read_free, (struct archive * a), (a))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_read_support_filter_gzip, (struct archive * a), (a))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_read_support_format_tar, (struct archive * a), (a))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_read_open_filename,
                 (struct archive * a, const char* file, size_t block), (a, file, block))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_read_next_header,
                 (struct archive * a, struct archive_entry** entry), (a, entry))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_read_data_block,
                 (struct archive * a, const void** buffer, size_t* size, la_int64_t* offset),
                 (a, buffer, size, offset))
QV_LAZY_FUNCTION(libarchive(), nullptr, struct archive*, archive_write_new, (), ())
QV_LAZY_FUNCTION(libarchive(), nullptr, struct archive*, archive_write_disk_new, (), ())
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_write_free, (struct archive * a), (a))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_write_close, (struct archive * a), (a))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_write_disk_set_options, (struct archive * a, int flags),
                 (a, flags))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_write_add_filter_gzip, (struct archive * a), (a))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_write_set_format_pax_restricted, (struct archive * a), (a))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_write_open_filename, (struct archive * a, const char* file),
                 (a, file))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_write_header,
                 (struct archive * a, struct archive_entry* entry), (a, entry))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, la_ssize_t, archive_write_data,
                 (struct archive * a, const void* data, size_t size), (a, data, size))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, la_ssize_t, archive_write_data_block,
                 (struct archive * a, const void* data, size_t size, la_int64_t offset), (a, data, size, offset))
QV_LAZY_FUNCTION(libarchive(), ARCHIVE_FATAL, int, archive_write_finish_entry, (struct archive * a), (a))
QV_LAZY_FUNCTION(libarchive(), nullptr, struct archive_entry*, archive_entry_new, (), ())
QV_LAZY_FUNCTION(libarchive(), , void, archive_entry_free, (struct archive_entry * e), (e))
QV_LAZY_FUNCTION(libarchive(), nullptr, const char*, archive_entry_pathname, (struct archive_entry * e), (e))
QV_LAZY_FUNCTION(libarchive(), nullptr, const char*, archive_entry_hardlink, (struct archive_entry * e), (e))
QV_LAZY_FUNCTION(libarchive(), nullptr, const char*, archive_entry_symlink, (struct archive_entry * e), (e))
QV_LAZY_FUNCTION(libarchive(), 0, __LA_MODE_T, archive_entry_filetype, (struct archive_entry * e), (e))
QV_LAZY_FUNCTION(libarchive(), 0, la_int64_t, archive_entry_size, (struct archive_entry * e), (e))
QV_LAZY_FUNCTION(libarchive(), , void, archive_entry_set_pathname, (struct archive_entry * e, const char* path),
                 (e, path))
QV_LAZY_FUNCTION(libarchive(), , void, archive_entry_set_hardlink, (struct archive_entry * e, const char* path),
                 (e, path))
QV_LAZY_FUNCTION(libarchive(), , void, archive_entry_set_symlink, (struct archive_entry * e, const char* path),
                 (e, path))
QV_LAZY_FUNCTION(libarchive(), , void, archive_entry_set_filetype, (struct archive_entry * e, unsigned int type),
                 (e, type))
QV_LAZY_FUNCTION(libarchive(), , void, archive_entry_set_perm, (struct archive_entry * e, __LA_MODE_T mode), (e, mode))
QV_LAZY_FUNCTION(libarchive(), , void, archive_entry_set_rdev, (struct archive_entry * e, dev_t dev), (e, dev))
QV_LAZY_FUNCTION(libarchive(), , void, archive_entry_set_size, (struct archive_entry * e, la_int64_t size), (e, size))

const char* archive_error_string(struct archive* a) {
  // Written out because its fallback is a text that depends on what failed, not a constant. The
  // lookup runs once and its result is kept, a null one included, so later calls do not try again.
  // decltype takes the signature from the header's declaration without calling anything.
  static auto* const real = reinterpret_cast<decltype(&archive_error_string)>(libarchive().symbol("archive_error_string"));
  // An empty why() means the library opened but lacks this function; otherwise why() tells what
  // went wrong in opening it. `a` is not read on this path, so the null handle that
  // archive_read_new gives without libarchive can be passed in to learn the reason.
  if (real == nullptr) return libarchive().why().empty() ? "libarchive has no archive_error_string" : libarchive().why().c_str();
  // Goes through the pointer, since the plain name would call this function again. libarchive
  // returns null when the handle has no error recorded, and its text belongs to the handle, so a
  // caller copies it before freeing `a`.
  return real(a);
}

}  // extern "C"
