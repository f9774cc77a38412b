// Stream buffer memory: anonymous pages in this process, or pages shared with the machine service
// when the process uses one (the driver then fills them where the application reads them).
#include <sys/mman.h>

#include <map>
#include <mutex>

#include "platform/ks/user/client.h"
#include "platform/ks/user/ks_user.h"
#include "platform/ks/user/remote_door.h"

namespace ksuser {

namespace {
std::mutex g_blocks_mutex;
std::map<PVOID, SIZE_T> g_local_blocks;  // the process's own blocks and their sizes
}  // namespace

PVOID VirtualAlloc(PVOID address, SIZE_T size, DWORD allocation_type, DWORD protect) {
  if (address != nullptr || size == 0 || (allocation_type & kMemCommit) == 0 || protect != kPageReadWrite) {
    return nullptr;
  }
  if (client::RemoteDoor* remote = client::Remote()) return remote->AllocateShared(size);
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> lock(g_blocks_mutex);
  g_local_blocks.emplace(block, size);
  return block;
}

bool VirtualFree(PVOID address, SIZE_T size, DWORD free_type) {
  if (address == nullptr || size != 0 || free_type != kMemRelease) return false;
  {
    std::lock_guard<std::mutex> lock(g_blocks_mutex);
    auto it = g_local_blocks.find(address);
    if (it != g_local_blocks.end()) {
      munmap(it->first, it->second);
      g_local_blocks.erase(it);
      return true;
    }
  }
  client::RemoteDoor* remote = client::Remote();
  return remote != nullptr && remote->FreeShared(address);
}

}  // namespace ksuser
