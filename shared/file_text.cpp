// Opening only regular files by their UTF-8 path (Windows by its wide form),
// and reading a whole small one.
#include "file_text.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "utf8_path.hpp"

namespace shared {

namespace {

#ifdef _WIN32
// Win32 errors become errno values so that callers test one set of codes on both platforms;
// open_for_reading relies on ENOENT to tell a missing file from a failure. A code not listed here
// turns into EIO.
int errno_of_windows_error(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EIO;
  }
}

DWORD creation_of(int flags) {
  // The pairs are tested before the single flags, so the order decides: _O_CREAT with both _O_EXCL
  // and _O_TRUNC gives CREATE_NEW, which fails on an existing file instead of emptying it.
  if ((flags & _O_CREAT) && (flags & _O_EXCL)) return CREATE_NEW;
  if ((flags & _O_CREAT) && (flags & _O_TRUNC)) return CREATE_ALWAYS;
  if (flags & _O_CREAT) return OPEN_ALWAYS;
  if (flags & _O_TRUNC) return TRUNCATE_EXISTING;
  return OPEN_EXISTING;
}

DWORD access_of(int flags) {
  // _O_RDONLY is 0 and so can't be tested as a bit; a read-only request is what remains and falls
  // to the default.
  switch (flags & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
    case _O_WRONLY: return GENERIC_WRITE;
    case _O_RDWR: return GENERIC_READ | GENERIC_WRITE;
    default: return GENERIC_READ;
  }
}
#endif

}  // namespace

int open_regular_file(const std::filesystem::path& path, int flags, int mode) {
#ifdef _WIN32
  (void)mode;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused
  // below like a pipe or a device; a folder fails to open without
  // FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE handle = ::CreateFileW(path.c_str(), access_of(flags), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, creation_of(flags), FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_of_windows_error(::GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // The attributes are asked for only once the handle is known to be a disk file; if either call
  // fails, `disk_file` is false and the handle is refused.
  const bool disk_file = ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info);
  if (!disk_file || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    const bool link = disk_file && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    ::CloseHandle(handle);
    errno = link ? ELOOP : ENODEV;
    return -1;
  }
  // On success the descriptor owns the handle, and closing the descriptor closes both. Only when
  // this call fails must the handle be closed by hand.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   (flags & (_O_WRONLY | _O_RDWR | _O_APPEND)) | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EIO;
  }
  return fd;
#else
  // O_NONBLOCK: opening a pipe that has no other end must not wait for one.
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == ENXIO) errno = ENODEV;  // a pipe with no reader, opened for writing
    return -1;
  }
  struct stat info {};
  // The check is made on the open descriptor, not on the path, so the file examined is the one
  // that will be used even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // Chosen before close(), which may overwrite errno. If fstat failed, `info` is still all
    // zeros, so the reason is ENODEV.
    const int reason = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
    ::close(fd);
    errno = reason;
    return -1;
  }
  // Back to ordinary blocking writes: a short write to a regular file is then a real failure.
  const int status = ::fcntl(fd, F_GETFL);
  // Only the O_NONBLOCK bit is cleared; the other status flags, such as O_APPEND, stay as they
  // were opened.
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
#endif
}

std::string file_error_text(int error_number) {
  switch (error_number) {
    case ELOOP: return "it is a link, not a regular file";
    case ENODEV: return "it is not a regular file";
    case EISDIR: return "it is a folder, not a regular file";
    default: return std::generic_category().message(error_number);
  }
}

OpenedFile open_for_reading(const std::string& path) {
  const int fd = open_regular_file(path_from_utf8(path), O_RDONLY);
  if (fd < 0) {
    // Both members stay empty, which is how a missing file is told apart from a failure; a caller
    // must therefore test `file` before using it, even when there is no `error`.
    if (errno == ENOENT) return {};
    return {nullptr, "cannot open \"" + path + "\": " + file_error_text(errno)};
  }
#ifdef _WIN32
  ReadFile file(::_fdopen(fd, "rb"));
#else
  ReadFile file(::fdopen(fd, "rb"));
#endif
  // A failed fdopen doesn't take over the descriptor, so it is closed here, after errno has been
  // saved. On success the FILE owns it, and FileCloser's fclose closes both.
  if (!file) {
    const int reason = errno;
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
    return {nullptr, "cannot open \"" + path + "\": " + file_error_text(reason)};
  }
  return {std::move(file), std::nullopt};
}

std::optional<std::string> read_whole_file(const std::string& path, std::string& out, std::size_t limit) {
  OpenedFile opened = open_for_reading(path);
  // For a missing file `error` is empty, so this returns success with `out` untouched.
  if (!opened.file) return opened.error;
  // `out` may already hold text. Its first `kept` bytes don't count towards the limit, and each
  // failure below cuts back to them, so a caller never sees part of a file.
  const std::size_t kept = out.size();
  char buffer[16384];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, opened.file.get())) {
    // Tested before appending, so a file of exactly `limit` bytes passes. With a limit of 1048576,
    // 64 full buffers of 16384 fit, and one more byte makes 1048577 and is refused.
    if (out.size() - kept + got > limit) {
      out.resize(kept);
      return "cannot read \"" + path + "\": larger than " + std::to_string(limit) + " bytes";
    }
    out.append(buffer, got);
  }
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  if (std::ferror(opened.file.get()) != 0) {
    const int reason = errno;
    out.resize(kept);
    return "cannot read \"" + path + "\": " + file_error_text(reason);
  }
  return std::nullopt;
}

}  // namespace shared
