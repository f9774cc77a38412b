// The application's side of the virtual camera: the two named sections of a channel, the custom
// property requests that map, push and unmap them, and the pictures and sound a feeder generates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/section/named_section.h"
#include "platform/ks/user/ks_user.h"

namespace feed {

constexpr std::size_t kHeaderSize = 80;
constexpr std::size_t kPayloadSizeOffset = 72;
// The header word (unused by the driver in both directions) where a feeder notes its process id,
// so the next feeder can tell a section left by a feeder that died from one still fed.
constexpr std::size_t kOwnerOffset = 16;
constexpr ULONG kVideoProperty = 601;
constexpr ULONG kAudioProperty = 602;
constexpr ULONG kPush = 0;
constexpr ULONG kMap = 1;
constexpr ULONG kUnmap = 2;

// "\BaseNamedObjects\ORBA.VCAM.V.SHARE.MEMORY.02" and its audio twin.
std::u16string SectionName(bool video, unsigned index);

// Sets id 601 or 602 on a filter handle; the door's Win32 result.
DWORD SetVirtualCamera(HANDLE filter, ULONG id, ULONG value);
// Reads CustomVirtualCaptureDeviceProperty (id 600) through a filter of the card.
constexpr ULONG kSettingProperty = 600;
DWORD GetVirtualCameraSetting(HANDLE filter, ULONG* value);

// One section with room for `payload` bytes after the header.
class FeedSection {
 public:
  // Fails when the section exists already and the feeder that created it still runs; the name of
  // one whose feeder died is taken over.
  bool Create(bool video, unsigned index, std::size_t payload);
  const std::string& error() const { return error_; }
  std::size_t capacity() const { return section_.ok() ? section_.size() - kHeaderSize : 0; }
  // Copies the payload (at most the capacity) and writes its size into the header.
  void Write(const std::uint8_t* data, std::size_t size);
  // Writes only the header's size word (a test may claim more than it wrote).
  void SetDeclaredSize(std::uint32_t size);
  // The header's description of the data, which the driver only logs at mapping time.
  void SetHeaderWord(std::size_t offset, std::uint32_t value);
  void SetHeaderQuad(std::size_t offset, std::uint64_t value);
  void Close() { section_.Close(); }

 private:
  ksim::NamedSection section_;
  std::string error_;
};

// A YV12 picture whose top rows carry the frame number as 24 blocks of 16 x 16 (white = 1), over
// a pattern that moves with the number.
void MakePatternFrame(std::uint32_t number, unsigned width, unsigned height, std::vector<std::uint8_t>* yv12);
// The number burned into such a picture, or -1 when the blocks are not clearly black or white.
long ReadPatternNumber(const std::uint8_t* yv12, unsigned width, unsigned height);

// Stereo 16-bit samples of a sine tone, continuing from frame `first`.
void MakeTone(double hertz, unsigned rate, std::uint64_t first, unsigned frames, std::vector<std::uint8_t>* pcm);

}  // namespace feed
