#include "tests/fuzz/door_sections.h"

#include <cstring>
#include <string>

namespace door_fuzz {

namespace {

constexpr std::size_t kHeaderSize = 80;
constexpr std::size_t kMostHeld = 4;
constexpr std::size_t kYv12Frame = 704 * 480 * 3 / 2;

// The names the driver opens (the channel or stream index in two digits), and near misses: another
// direction letter, three digits, other case (the object directory ignores case, so it is the same
// section), a trailing character, and a name too long for the host.
std::u16string SectionName(std::uint8_t direction, std::uint8_t code) {
  const std::u16string prefix = direction & 1 ? u"\\BaseNamedObjects\\ORBA.VCAM.A.SHARE.MEMORY."
                                              : u"\\BaseNamedObjects\\ORBA.VCAM.V.SHARE.MEMORY.";
  auto twoDigits = [](unsigned n) {
    return std::u16string{static_cast<char16_t>(u'0' + n / 10 % 10), static_cast<char16_t>(u'0' + n % 10)};
  };
  switch (code < 0xF0 ? 0 : code - 0xF0) {
    case 1: return u"\\BaseNamedObjects\\ORBA.VCAM.X.SHARE.MEMORY.00";
    case 2: return prefix + u"000";
    case 3: return u"\\basenamedobjects\\orba.vcam.v.share.memory.00";
    case 4: return prefix + u"00 ";
    case 5: return prefix + std::u16string(300, u'9');
    case 6: return prefix.substr(0, prefix.size() - 1);
    default: return prefix + twoDigits(code % 20);
  }
}

std::size_t SectionSize(Input& in) {
  static constexpr std::size_t kSizes[] = {0, 1, 16, 79, kHeaderSize, kHeaderSize + 1, 4096,
                                           kHeaderSize + 352 * 240 * 3 / 2, kHeaderSize + kYv12Frame,
                                           kHeaderSize + 704 * 576 * 3 / 2, kHeaderSize + 614400, 4u << 20};
  constexpr std::size_t kCount = sizeof kSizes / sizeof kSizes[0];
  std::uint8_t code = in.Byte() % (kCount + 1);
  return code == kCount ? in.U16() : kSizes[code];
}

}  // namespace

std::optional<CameraRequest> Sections::Play(Input& in) {
  switch (in.Byte() % 5) {
    case 0: Create(in); break;
    case 1:
      if (ksim::NamedSection* section = Pick(in)) WriteHeaderWord(in, *section);
      break;
    case 2:
      if (ksim::NamedSection* section = Pick(in)) {
        std::uint8_t value = in.Byte();
        if (section->size() > kHeaderSize) std::memset(section->data() + kHeaderSize, value, section->size() - kHeaderSize);
      }
      break;
    case 3:
      if (ksim::NamedSection* section = Pick(in)) section->Close();
      break;
    case 4: return Request(in);
  }
  return std::nullopt;
}

void Sections::Create(Input& in) {
  std::uint8_t direction = in.Byte();
  std::u16string name = SectionName(direction, in.Byte());
  ksim::NamedSection section = ksim::CreateNamedSection(name, SectionSize(in));
  if (!section.ok()) return;
  if (held_.size() == kMostHeld) held_.erase(held_.begin());
  held_.push_back(std::move(section));
}

ksim::NamedSection* Sections::Pick(Input& in) {
  std::size_t choice = in.Byte() % (held_.size() + 1);
  if (choice == held_.size() || !held_[choice].ok()) return nullptr;
  return &held_[choice];
}

// The payload size word gets the edges of the view: none, exact, one more, the whole view, huge.
void Sections::WriteHeaderWord(Input& in, ksim::NamedSection& section) {
  const std::size_t offset = in.Byte() % (kHeaderSize / 4) * 4;
  const auto payload = static_cast<std::uint32_t>(section.size() > kHeaderSize ? section.size() - kHeaderSize : 0);
  std::uint32_t value = 0;
  switch (in.Byte() % 8) {
    case 0: value = 0; break;
    case 1: value = payload; break;
    case 2: value = payload + 1; break;
    case 3: value = static_cast<std::uint32_t>(section.size()); break;
    case 4: value = 0xFFFFFFFF; break;
    case 5: value = 0x80000000; break;
    case 6: value = static_cast<std::uint32_t>(kYv12Frame); break;
    case 7: value = in.U32(); break;
  }
  if (offset + sizeof value <= section.size()) std::memcpy(section.data() + offset, &value, sizeof value);
}

// The setting (600) is only read here: switched off, it would stay off for every later input.
CameraRequest Sections::Request(Input& in) {
  static constexpr ULONG kIds[] = {601, 602, 600};
  const ULONG id = kIds[in.Byte() % 3];
  const std::uint8_t value = in.Byte();
  switch (id == 600 ? 4 : value % 5) {
    case 0: return {id, KSPROPERTY_TYPE_SET, 0};  // push
    case 1: return {id, KSPROPERTY_TYPE_SET, 1};  // map
    case 2: return {id, KSPROPERTY_TYPE_SET, 2};  // unmap
    case 3: return {id, KSPROPERTY_TYPE_SET, in.U32()};
    default: return {id, KSPROPERTY_TYPE_GET, 0};
  }
}

}  // namespace door_fuzz
