/*
 * Keeps one ViewTable per process id in a global mutex-guarded map, and in each table the mapped
 * views keyed by base address. ForProcess answers only for the current-process pseudo handle and
 * creates the table on first use. Add, Remove and Find take the table's own mutex, and Find and
 * Remove pick the view with the greatest base not above the address.
 */
#include "platform/kernel/section/view_table.h"

#include <sstream>

#include "platform/kernel/object_manager.h"
#include "platform/kernel/process/process_context.h"

namespace ksim::section {

namespace {

struct Tables {
  std::mutex mutex;
  std::map<ULONG, std::unique_ptr<ViewTable>> by_process;
};

Tables& tables() {
  static Tables* instance = new Tables;  // never destroyed: views may be unmapped during exit
  return *instance;
}

}  // namespace

ViewTable* ViewTable::ForProcess(HANDLE process) {
  if (process != NtCurrentProcess()) return nullptr;
  Tables& t = tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::unique_ptr<ViewTable>& table = t.by_process[ksim::CurrentProcessId()];
  if (!table) table = std::make_unique<ViewTable>();
  return table.get();
}

std::size_t ViewTable::CountAll() {
  Tables& t = tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::size_t count = 0;
  for (const auto& [process, table] : t.by_process) count += table->Count();
  return count;
}

std::string ViewTable::ReportAll() {
  Tables& t = tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::string report;
  for (const auto& [process, table] : t.by_process) {
    std::string lines = table->Report();
    if (!lines.empty()) report += "process " + std::to_string(process) + ": " + lines;
  }
  return report;
}

void ViewTable::Add(View view) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uintptr_t base = view.base;
  // A view at a base already present replaces the old entry instead of adding a second one.
  views_.insert_or_assign(base, std::move(view));
}

std::optional<View> ViewTable::Remove(std::uintptr_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  // upper_bound gives the first base above the address, so the one before it is the only view that
  // can hold it; with bases 0x1000 and 0x5000, address 0x5800 selects 0x5000 and Contains decides.
  auto it = views_.upper_bound(address);
  if (it == views_.begin()) return std::nullopt;
  --it;
  if (!it->second.Contains(address, 1)) return std::nullopt;
  View view = std::move(it->second);
  views_.erase(it);
  return view;
}

std::optional<View> ViewTable::Find(std::uintptr_t start, std::size_t length) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = views_.upper_bound(start);
  if (it == views_.begin()) return std::nullopt;
  --it;
  if (!it->second.Contains(start, length)) return std::nullopt;
  return it->second;
}

std::size_t ViewTable::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return views_.size();
}

std::string ViewTable::Report() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::ostringstream out;
  for (const auto& [base, view] : views_) {
    out << "view 0x" << std::hex << base << std::dec << " (" << view.size << " bytes at offset " << view.offset
        << ") of section \"";
    // Code units at or above 0x80 print as '?' so the report stays single-byte text.
    for (char16_t unit : view.name) out << (unit < 0x80 ? static_cast<char>(unit) : '?');
    out << "\"\n";
  }
  return out.str();
}

}  // namespace ksim::section
