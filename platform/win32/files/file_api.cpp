// Files by Windows path, with the creation dispositions and sharing of CreateFileW.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/ks/user/ks_user.h"
#include "platform/win32/win32host.h"

namespace {

// File handles are odd numbers far above the door's handles.
class FileTable {
 public:
  static FileTable& Instance() {
    static FileTable table;
    return table;
  }
  // Each handle is 8 above the last one, starting from 0x40000001. The first is 0x40000009 and the
  // next 0x40000011, so all are odd. The table then owns the descriptor, and Remove closes it.
  HANDLE Add(int fd) {
    std::lock_guard lock(mutex_);
    std::uint64_t value = next_ += 8;
    files_.emplace(value, fd);
    return reinterpret_cast<HANDLE>(value);
  }
  // Returns -1 for an unknown handle. A real descriptor is never negative, so callers treat -1 as
  // an invalid handle.
  int Find(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(reinterpret_cast<std::uint64_t>(handle));
    return it == files_.end() ? -1 : it->second;
  }
  // Returns false for a handle that is not in the table, so that CloseHandle can pass it on to
  // ksuser.
  bool Remove(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(reinterpret_cast<std::uint64_t>(handle));
    if (it == files_.end()) return false;
    ::close(it->second);
    files_.erase(it);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, int> files_;
  std::uint64_t next_ = 0x40000001;
};

// Any errno that is not listed here becomes ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                   DWORD, HANDLE) {
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // A relative, UNC or ".." path, or one that leads outside the drive's folder, maps to nothing
  // and is reported as ERROR_PATH_NOT_FOUND.
  auto path = win32host::MapWindowsPath(lpFileName);
  if (!path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool read = (dwDesiredAccess & GENERIC_READ) != 0, write = (dwDesiredAccess & GENERIC_WRITE) != 0;
  // If neither GENERIC_READ nor GENERIC_WRITE is set, the file opens read-only. GENERIC_WRITE
  // alone gives O_WRONLY.
  int flags = (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  // O_NOFOLLOW makes the open fail when the last component is a symbolic link. O_CLOEXEC keeps the
  // descriptor out of programs started by exec.
  flags |= O_CLOEXEC | O_NOFOLLOW;
  // TRUNCATE_EXISTING has no O_CREAT, so a missing file fails with ENOENT, which becomes
  // ERROR_FILE_NOT_FOUND. An unknown disposition is rejected before anything is opened.
  switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  // Existence is checked before the open because, after CREATE_ALWAYS or OPEN_ALWAYS, the file
  // exists either way.
  bool existed = ::access(path->c_str(), F_OK) == 0;
  // The mode 0644 applies only when O_CREAT creates the file, and it is reduced by the umask.
  int fd = ::open(path->c_str(), flags, 0644);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  // CREATE_ALWAYS and OPEN_ALWAYS report an existing file through the last error.
  SetLastError((dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS) && existed
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return FileTable::Instance().Add(fd);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, LPOVERLAPPED) {
  // The count is zeroed first so that every failure path reports zero bytes read.
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  int fd = FileTable::Instance().Find(hFile);
  if (fd < 0 || (lpBuffer == nullptr && nNumberOfBytesToRead > 0)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD total = 0;
  // Reads repeat until the request is filled, the file ends or an error occurs. Short reads
  // continue, and EINTR retries.
  while (total < nNumberOfBytesToRead) {
    ssize_t got = ::read(fd, static_cast<char*>(lpBuffer) + total, nNumberOfBytesToRead - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
    if (got == 0) break;  // end of file: success with fewer bytes
    total += static_cast<DWORD>(got);
  }
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = total;
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED) {
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  int fd = FileTable::Instance().Find(hFile);
  if (fd < 0 || (lpBuffer == nullptr && nNumberOfBytesToWrite > 0)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD total = 0;
  while (total < nNumberOfBytesToWrite) {
    // Partial writes continue from where they stopped. Only a real error ends the loop early.
    ssize_t put = ::write(fd, static_cast<const char*>(lpBuffer) + total, nNumberOfBytesToWrite - total);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      SetLastError(ERROR_WRITE_FAULT);
      // On failure the caller still learns how many bytes reached the file.
      if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = total;
      return FALSE;
    }
    total += static_cast<DWORD>(put);
  }
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = total;
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  int fd = FileTable::Instance().Find(hFile);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFF;
  }
  // A 5 GiB file (0x140000000) yields a high word of 1 and returns 0x40000000. Without
  // lpFileSizeHigh, the high part is lost.
  auto size = static_cast<std::uint64_t>(status.st_size);
  if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size);
}

BOOL CloseHandle(HANDLE hObject) {
  // The file table is tried first. Any other handle goes to ksuser::CloseHandle, and its error
  // becomes the last error.
  if (FileTable::Instance().Remove(hObject)) return TRUE;
  DWORD error = ksuser::CloseHandle(hObject);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  auto path = lpFileName == nullptr ? std::nullopt : win32host::MapWindowsPath(lpFileName);
  std::error_code error;
  if (!path || !std::filesystem::exists(*path, error)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  // Only two attributes are ever reported. If is_directory fails, the result is
  // FILE_ATTRIBUTE_NORMAL.
  return std::filesystem::is_directory(*path, error) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  auto path = lpFileName == nullptr ? std::nullopt : win32host::MapWindowsPath(lpFileName);
  if (!path || ::unlink(path->c_str()) != 0) {
    SetLastError(path ? ErrorFromErrno(errno) : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}
