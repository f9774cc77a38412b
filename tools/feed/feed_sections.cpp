/*
 * Application side of a channel's virtual camera: builds the two section names, sends custom
 * property requests to a filter, and creates and fills shared sections laid out as an 80-byte
 * header followed by the payload. A new section records the creator's process id in the header, so
 * a later Create can take over a name left behind by a dead feeder. The generators produce the
 * numbered YV12 test picture, which ReadPatternNumber decodes again, and a continuous stereo tone.
 */
#include "tools/feed/feed_sections.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>

#include "shared/custom_property_contract.h"

namespace feed {

namespace {

// The pattern's moving luma stays within 48-207, so the block values 16 and 235 never occur in it;
// this lets ReadPatternNumber tell a block apart from the background.
constexpr unsigned kCounterBits = 24;
constexpr unsigned kBlock = 16;
constexpr std::uint8_t kWhite = 235;
constexpr std::uint8_t kBlack = 16;

}  // namespace

// The index becomes its last two decimal digits: 2 gives "02" and 123 gives "23". The options
// limit channels to 0-99.
std::u16string SectionName(bool video, unsigned index) {
  std::u16string name = video ? u"\\BaseNamedObjects\\ORBA.VCAM.V.SHARE.MEMORY." : u"\\BaseNamedObjects\\ORBA.VCAM.A.SHARE.MEMORY.";
  name += static_cast<char16_t>(u'0' + index / 10 % 10);
  name += static_cast<char16_t>(u'0' + index % 10);
  return name;
}

namespace {

// Copies the set GUID field by field into a Windows GUID and sends one property request, with
// `value` as the in/out buffer. A result other than S_OK is cut down to its low 16 bits, which for
// an HRESULT wrapping a Win32 error is that error code.
DWORD CustomWord(HANDLE filter, ULONG id, ULONG flags, ULONG* value) {
  const auto& set = custom_property::kSetGuid;
  KSPROPERTY request{GUID{set.Data1, set.Data2, set.Data3, {set.Data4[0], set.Data4[1], set.Data4[2], set.Data4[3],
                                                            set.Data4[4], set.Data4[5], set.Data4[6], set.Data4[7]}},
                     id, flags};
  ULONG returned = 0;
  HRESULT result = KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, value,
                                              sizeof *value, &returned);
  return result == S_OK ? ERROR_SUCCESS : static_cast<DWORD>(result & 0xFFFF);
}

}  // namespace

DWORD SetVirtualCamera(HANDLE filter, ULONG id, ULONG value) {
  return CustomWord(filter, id, KSPROPERTY_TYPE_SET, &value);
}

DWORD GetVirtualCameraSetting(HANDLE filter, ULONG* value) {
  *value = 0;
  return CustomWord(filter, kSettingProperty, KSPROPERTY_TYPE_GET, value);
}

bool FeedSection::Create(bool video, unsigned index, std::size_t payload) {
  const std::u16string name = SectionName(video, index);
  section_ = ksim::CreateNamedSection(name, kHeaderSize + payload);
  // The name exists already; the header's owner word decides whether it belongs to a live feeder.
  if (section_.ok() && !section_.created()) {
    // A feeder that died leaves its section's name behind; one that runs is still there.
    std::uint32_t owner = 0;
    if (section_.size() >= kOwnerOffset + sizeof owner)
      std::memcpy(&owner, section_.data() + kOwnerOffset, sizeof owner);
    // Signal 0 only probes the process. The name counts as abandoned only when an owner was
    // recorded and the probe says no such process (ESRCH); an owner of 0 or a permission error
    // counts as live.
    const bool gone = owner != 0 && ::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH;
    // The host name is kept before the mapping is dropped, because the unlink below still needs
    // it.
    const std::string host_name = section_.host_name();
    section_ = ksim::NamedSection();
    if (!gone) {
      error_ = "the section of this channel exists already: another feeder is running" +
               (owner != 0 ? " (process " + std::to_string(owner) + ")" : std::string());
      return false;
    }
    ::shm_unlink(host_name.c_str());
    // A second attempt under the freed name; another feeder that creates it first in between is
    // reported rather than taken over.
    section_ = ksim::CreateNamedSection(name, kHeaderSize + payload);
    if (section_.ok() && !section_.created()) {
      error_ = "the section of this channel was created again by another feeder";
      section_ = ksim::NamedSection();
      return false;
    }
  }
  if (!section_.ok()) {
    error_ = section_.error();
    return false;
  }
  // Records this process as owner for the next feeder's check in Create.
  SetHeaderWord(kOwnerOffset, static_cast<std::uint32_t>(::getpid()));
  return true;
}

void FeedSection::Write(const std::uint8_t* data, std::size_t size) {
  // Data beyond the capacity is cut off. The size word is written every time, even for 0 bytes.
  size = std::min(size, capacity());
  if (size != 0) std::memcpy(section_.data() + kHeaderSize, data, size);
  SetDeclaredSize(static_cast<std::uint32_t>(size));
}

void FeedSection::SetDeclaredSize(std::uint32_t size) {
  if (section_.ok()) std::memcpy(section_.data() + kPayloadSizeOffset, &size, sizeof size);
}

void FeedSection::SetHeaderWord(std::size_t offset, std::uint32_t value) {
  // Writes that would reach past the header are ignored, so these setters cannot touch the
  // payload.
  if (section_.ok() && offset + sizeof value <= kHeaderSize)
    std::memcpy(section_.data() + offset, &value, sizeof value);
}

void FeedSection::SetHeaderQuad(std::size_t offset, std::uint64_t value) {
  if (section_.ok() && offset + sizeof value <= kHeaderSize)
    std::memcpy(section_.data() + offset, &value, sizeof value);
}

// Fills the whole buffer with 128 (both chroma planes too), then a diagonal luma ramp that shifts
// 4 steps per frame number. Counter blocks are drawn only while a whole block fits: width 200
// gives (bit+1)*16 <= 200, so only bits 0-11 appear.
void MakePatternFrame(std::uint32_t number, unsigned width, unsigned height, std::vector<std::uint8_t>* yv12) {
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  yv12->assign(luma * 3 / 2, 128);
  std::uint8_t* y = yv12->data();
  for (unsigned row = 0; row < height; ++row) {
    for (unsigned x = 0; x < width; ++x) y[row * width + x] = static_cast<std::uint8_t>(48 + (x + row + number * 4) % 160);
  }
  for (unsigned bit = 0; bit < kCounterBits && (bit + 1) * kBlock <= width && kBlock <= height; ++bit) {
    const std::uint8_t value = (number >> bit & 1) != 0 ? kWhite : kBlack;
    for (unsigned row = 0; row < kBlock; ++row) std::memset(y + row * width + bit * kBlock, value, kBlock);
  }
}

long ReadPatternNumber(const std::uint8_t* yv12, unsigned width, unsigned height) {
  // Needs all 24 blocks, so width at least 384 and height at least 16.
  if (width < kCounterBits * kBlock || height < kBlock) return -1;
  long number = 0;
  for (unsigned bit = 0; bit < kCounterBits; ++bit) {
    // The centre pixel of each block, row 8, column bit*16+8. Frame 5 has blocks 0 and 2 white and
    // reads back as 5.
    const std::uint8_t sample = yv12[(kBlock / 2) * width + bit * kBlock + kBlock / 2];
    if (sample == kWhite) {
      number |= 1L << bit;
    } else if (sample != kBlack) {
      return -1;
    }
  }
  return number;
}

// Four bytes per frame: the same 16-bit sample for left and right, at amplitude 12000. Time comes
// from the absolute frame index `first + f`, so consecutive calls join without a phase jump; block
// 2 of 1024 frames starts at `first` 2048.
void MakeTone(double hertz, unsigned rate, std::uint64_t first, unsigned frames, std::vector<std::uint8_t>* pcm) {
  pcm->resize(static_cast<std::size_t>(frames) * 4);
  for (unsigned f = 0; f < frames; ++f) {
    const double t = static_cast<double>(first + f) / rate;
    const auto sample = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2 * std::numbers::pi * hertz * t)));
    std::memcpy(pcm->data() + f * 4, &sample, 2);
    std::memcpy(pcm->data() + f * 4 + 2, &sample, 2);
  }
}

}  // namespace feed
