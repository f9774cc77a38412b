// A file written under a temporary name ("NAME.part") and given its real name only once it is
// complete, so a file under its real name is always a finished one.
#pragma once

#include <filesystem>
#include <string>

namespace capture {

class PendingFile {
 public:
  explicit PendingFile(std::filesystem::path final_path)
      : final_(std::move(final_path)), temp_(final_.string() + ".part") {}
  ~PendingFile() { Discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& final_path() const { return final_; }

  // Gives the file its real name; an empty result means success, else the reason.
  std::string Commit() {
    std::error_code error;
    std::filesystem::rename(temp_, final_, error);
    if (error) return "cannot name " + final_.filename().string() + ": " + error.message();
    committed_ = true;
    return "";
  }
  // Removes an unfinished file (nothing once committed).
  void Discard() {
    std::error_code error;
    if (!committed_) std::filesystem::remove(temp_, error);
  }

 private:
  std::filesystem::path final_;
  std::filesystem::path temp_;
  bool committed_ = false;
};

}  // namespace capture
