// The kernel object behind a section handle.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/kernel/object_manager.h"
#include "platform/kernel/section/shared_memory.h"

namespace ksim::section {

// Holds the host memory behind a section handle, shared with every other holder of the same
// pointer, together with the NT name and the access mask fixed when the object was made; none of
// them changes afterwards.
class SectionObject : public KernelObject {
 public:
  SectionObject(std::shared_ptr<shm::SharedMemory> memory, std::u16string name, ACCESS_MASK access)
      : KernelObject(ObjectType::kSection), memory_(std::move(memory)), name_(std::move(name)), access_(access) {}

  const std::shared_ptr<shm::SharedMemory>& memory() const { return memory_; }
  const std::u16string& name() const { return name_; }
  ACCESS_MASK granted_access() const { return access_; }

 private:
  std::shared_ptr<shm::SharedMemory> memory_;
  std::u16string name_;
  ACCESS_MASK access_;
};

}  // namespace ksim::section
