/*
 * Keeps one process-wide table from handle values to kernel objects, with each entry tagged by the
 * process id that inserted it. Insert hands out a fresh value. Lookup and Remove find nothing when
 * the handle belongs to another process, and RemoveProcessHandles takes out everything a process
 * holds. Objects are held by shared_ptr, so a looked-up object stays alive for its caller even
 * after its handle is removed. The File destructors release the underlying filter, pin or clock.
 */
#include "platform/ks/door/handle_table.h"

#include <map>
#include <mutex>

#include "platform/ks/clock_impl.h"
#include "platform/ks/filter.h"
#include "platform/ks/pin.h"

namespace ksim::ks::door {

namespace {

struct Entry {
  std::uint32_t process;
  std::shared_ptr<KernelFile> file;
};

struct Table {
  std::mutex mutex;
  std::map<std::uint64_t, Entry> entries;
  // Handle values start here and grow by four, so no value is given out twice.
  std::uint64_t next = 0x104;
};

Table& table() {
  static Table instance;
  return instance;
}

}  // namespace

FilterFile::~FilterFile() { filter->Release(); }
PinFile::~PinFile() { pin->Release(); }

EventFile::EventFile(bool manual_reset, bool initial_state) : KernelFile(Kind::kEvent) {
  // A manual-reset event becomes a notification event, and any other becomes a synchronization
  // event.
  KeInitializeEvent(&event, manual_reset ? NotificationEvent : SynchronizationEvent, initial_state ? TRUE : FALSE);
}

ClockFile::ClockFile() : KernelFile(Kind::kClock), clock(new ClockImpl()) {}
ClockFile::~ClockFile() { clock->Release(); }

std::uint64_t InsertHandle(std::uint32_t process, std::shared_ptr<KernelFile> file) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::uint64_t handle = t.next;
  t.next += 4;  // handle values are multiples of four, as on Windows
  t.entries.emplace(handle, Entry{process, std::move(file)});
  return handle;
}

std::shared_ptr<KernelFile> LookupHandle(std::uint32_t process, std::uint64_t handle) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.entries.find(handle);
  if (it == t.entries.end() || it->second.process != process) return nullptr;
  return it->second.file;
}

std::shared_ptr<KernelFile> RemoveHandle(std::uint32_t process, std::uint64_t handle) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.entries.find(handle);
  if (it == t.entries.end() || it->second.process != process) return nullptr;
  // The entry is moved out under the lock. If this was the last reference, the object's destructor
  // runs when the caller drops it, after the table mutex has been released.
  std::shared_ptr<KernelFile> file = std::move(it->second.file);
  t.entries.erase(it);
  return file;
}

std::vector<std::shared_ptr<KernelFile>> RemoveProcessHandles(std::uint32_t process) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::vector<std::shared_ptr<KernelFile>> files;
  for (auto it = t.entries.begin(); it != t.entries.end();) {
    if (it->second.process == process) {
      // The same holds here: the File destructors, and with them the Release calls, run only when
      // the caller drops the returned vector, outside the lock.
      files.push_back(std::move(it->second.file));
      it = t.entries.erase(it);
    } else {
      ++it;
    }
  }
  return files;
}

ClockImpl* ReferenceClock(std::uint32_t process, std::uint64_t handle) {
  std::shared_ptr<KernelFile> file = LookupHandle(process, handle);
  if (file == nullptr || file->kind() != KernelFile::Kind::kClock) return nullptr;
  // The kind check above makes this downcast valid. The caller owns the reference taken by AddRef
  // here and must release it.
  ClockImpl* clock = static_cast<ClockFile*>(file.get())->clock;
  clock->AddRef();
  return clock;
}

std::size_t OpenHandleCount() {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.entries.size();
}

}  // namespace ksim::ks::door
