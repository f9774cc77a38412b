/*
 * Translates between the text a user types, the bytes a custom KS property carries, and the text
 * or JSON shown back. Each property's Layout decides the field width and sign (ShapeOf) and the
 * starting buffer size (BufferSize). ParseCustomValue builds the bytes that SetCustom sends.
 * GetCustom fills a buffer that FormatCustomValue and CustomValueJson read back. Fields are stored
 * and read little-endian.
 */
#include "tools/ctl/custom_values.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/ctl/json_text.h"

namespace ctl {

namespace {

using custom_property::Layout;

constexpr std::string_view kSetPrefix = "CUSTOM.";
// The reply of the KT771 interface: its length word and at most the device's reply buffer.
constexpr std::size_t kReplyBufferBytes = sizeof(custom_property::Kt771ReplyHeader) + custom_property::kKt771ReplyBytes;
// The largest block any id takes (723).
constexpr std::size_t kLargestBlock = 1024;

// Case-insensitive match through tolower on unsigned char, so "custom.x" matches "CUSTOM.X".
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Copies the custom set's identifier field by field into a Windows GUID for the property request.
GUID SetGuid() {
  const custom_property::SetGuid& g = custom_property::kSetGuid;
  GUID guid{};
  guid.Data1 = g.Data1;
  guid.Data2 = g.Data2;
  guid.Data3 = g.Data3;
  std::memcpy(guid.Data4, g.Data4, sizeof guid.Data4);
  return guid;
}

// How the fields of a layout are written: their width in bytes and whether they are signed.
struct FieldShape {
  std::size_t width;
  bool is_signed;
};

// Timing entries use 16-bit signed fields, the three byte-based layouts single unsigned bytes, and
// every other layout 32-bit unsigned words.
FieldShape ShapeOf(Layout layout) {
  switch (layout) {
    case Layout::kTimingEntry: return {2, true};
    case Layout::kBytes:
    case Layout::kKt771Command:
    case Layout::kTextPiece: return {1, false};
    default: return {4, false};
  }
}

// Records have exactly their fields; byte blocks take up to their largest size.
bool IsBlock(Layout layout) { return layout == Layout::kBytes || layout == Layout::kKt771Command; }

// The KT771 reply takes its length word plus the device's whole reply buffer; every other layout
// starts from its MinData.
std::size_t BufferSize(const CustomInfo& info) {
  if (info.Shape == Layout::kKt771Reply) return kReplyBufferBytes;
  return info.MinData;
}

// strtoll with base 0 reads "0x1F" as hex and a leading 0 as octal, so "010" is 8. The range
// admits both the signed and unsigned reading: one byte takes -128 to 255, so "-1" and "255" give
// the same byte.
bool ParseField(const std::string& text, FieldShape shape, long long* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  const int bits = static_cast<int>(8 * shape.width);
  const long long lowest = -(1LL << (bits - 1));
  const long long highest = (1LL << bits) - 1;
  return *value >= lowest && *value <= highest;
}

// Empty text gives one empty field, and "1,,2" gives an empty middle field; both then fail
// ParseField.
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

std::string Describe(const CustomInfo& info) {
  switch (info.Shape) {
    case Layout::kWord: return "one number";
    case Layout::kTextPiece: return "a text of at most 16 characters";
    case Layout::kTimingEntry: return "13 comma-separated numbers (I,J,active X,Y,front porch X,Y,sync X,Y,total X,Y,polarity X,Y,fps)";
    case Layout::kCrop: return "4 comma-separated numbers (X,Y,W,H)";
    case Layout::kSwitchTable: return "3 comma-separated numbers (A,B,C)";
    case Layout::kFourWords: return "4 comma-separated numbers";
    default: return "comma-separated byte values";
  }
}

// Little-endian: the bytes {0x34, 0x12} at width 2 give 0x1234.
std::uint64_t FieldAt(const std::vector<std::uint8_t>& data, std::size_t offset, FieldShape shape) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < shape.width; ++i) value |= std::uint64_t{data[offset + i]} << (8 * i);
  return value;
}

// Only whole fields between from and to are listed, so a trailing part shorter than a field is
// dropped; only 16-bit signed fields are shown with a sign.
std::string NumberList(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t to, FieldShape shape) {
  std::string text;
  for (std::size_t offset = from; offset + shape.width <= to; offset += shape.width) {
    if (!text.empty()) text += ",";
    const std::uint64_t raw = FieldAt(data, offset, shape);
    if (shape.is_signed && shape.width == 2) {
      text += std::to_string(static_cast<std::int16_t>(raw));
    } else {
      text += std::to_string(raw);
    }
  }
  return text;
}

}  // namespace

// The "CUSTOM." prefix is stripped only when something follows it; a property matches by its name
// or, when it has one, by its alias.
const CustomInfo* FindCustomProperty(std::string_view name) {
  if (name.size() > kSetPrefix.size() && SameText(name.substr(0, kSetPrefix.size()), kSetPrefix)) {
    name.remove_prefix(kSetPrefix.size());
  }
  for (const CustomInfo& info : custom_property::kProperties) {
    if (SameText(name, info.Name) || (info.Alias[0] != '\0' && SameText(name, info.Alias))) return &info;
  }
  return nullptr;
}

std::string CustomName(const CustomInfo& info) { return info.Alias[0] != '\0' ? info.Alias : info.Name; }

const char* DirectionText(const CustomInfo& info) {
  if (info.CanGet() && info.CanSet()) return "get/set";
  return info.CanGet() ? "get" : "set";
}

// On refusal the result is empty and error holds the line to show.
std::vector<std::uint8_t> ParseCustomValue(const CustomInfo& info, const std::string& text, std::string* error) {
  const FieldShape shape = ShapeOf(info.Shape);
  std::vector<std::uint8_t> data(BufferSize(info), 0);
  auto Refuse = [&]() {
    *error = "'" + text + "' is not a value of " + CustomName(info) + " (" + Describe(info) + ")";
    return std::vector<std::uint8_t>{};
  };
  // The text is copied without a terminator into a zeroed buffer, so a text of exactly the
  // buffer's size fills it completely.
  if (info.Shape == Layout::kTextPiece) {
    if (text.size() > data.size()) return Refuse();
    std::memcpy(data.data(), text.data(), text.size());
    return data;
  }
  const std::vector<std::string> fields = SplitFields(text);
  // Records need exactly enough fields to fill MinData. Byte blocks take any count up to the
  // larger of MinData and kLargestBlock, and the buffer never shrinks below MinData. For example,
  // a block with MinData 4 given "1,2" becomes {1, 2, 0, 0}.
  const std::size_t capacity = IsBlock(info.Shape) ? std::max<std::size_t>(data.size(), kLargestBlock) : data.size();
  const bool exact = !IsBlock(info.Shape);
  if (fields.size() * shape.width > capacity || (exact && fields.size() * shape.width != data.size())) return Refuse();
  data.resize(std::max(data.size(), fields.size() * shape.width), 0);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    long long value = 0;
    if (!ParseField(fields[i], shape, &value)) return Refuse();
    for (std::size_t b = 0; b < shape.width; ++b) {
      // Stores the two's-complement value little-endian, so -2 in a 16-bit field becomes {0xFE,
      // 0xFF}.
      data[i * shape.width + b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * b));
    }
  }
  return data;
}

std::string FormatCustomValue(const CustomInfo& info, const std::vector<std::uint8_t>& data) {
  if (info.Shape == Layout::kKt771Reply) {
    // Shows the length word, then the bytes it covers, clipped to what was returned: with 10 bytes
    // returned and a length of 20, six bytes follow.
    if (data.size() < 4) return "";
    const std::size_t length = FieldAt(data, 0, {4, false});
    const std::size_t end = std::min(data.size(), 4 + length);
    std::string text = std::to_string(length);
    const std::string bytes = NumberList(data, 4, end, {1, false});
    return bytes.empty() ? text : text + "," + bytes;
  }
  return NumberList(data, 0, data.size(), ShapeOf(info.Shape));
}

std::string CustomValueJson(const CustomInfo& info, const std::vector<std::uint8_t>& data) {
  switch (info.Shape) {
    // A word with fewer than four returned bytes becomes JSON null.
    case Layout::kWord: return data.size() >= 4 ? std::to_string(FieldAt(data, 0, {4, false})) : "null";
    case Layout::kTextPiece: {
      const auto* text = reinterpret_cast<const char*>(data.data());
      // The text ends at the first zero byte, or at the buffer's end when there is none.
      return JsonString(std::string_view(text, std::find(text, text + data.size(), '\0') - text));
    }
    default: return "[" + FormatCustomValue(info, data) + "]";
  }
}

HRESULT GetCustom(HANDLE filter, const CustomInfo& info, std::vector<std::uint8_t>* data) {
  // Asks the custom set for this id into a buffer of BufferSize zeros.
  KSPROPERTY request{SetGuid(), info.Id, KSPROPERTY_TYPE_GET};
  data->assign(BufferSize(info), 0);
  ULONG returned = 0;
  HRESULT hr = KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, data->data(),
                                          static_cast<ULONG>(data->size()), &returned);
  // Only what the driver returned is the value; the rest is the zeros the request started from.
  if (hr == S_OK && returned < data->size()) data->resize(returned);
  return hr;
}

HRESULT SetCustom(HANDLE filter, const CustomInfo& info, const std::vector<std::uint8_t>& data) {
  KSPROPERTY request{SetGuid(), info.Id, KSPROPERTY_TYPE_SET};
  // The call works on a copy, so the caller's vector stays as it was passed.
  std::vector<std::uint8_t> value = data;
  ULONG returned = 0;
  return KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, value.data(),
                                    static_cast<ULONG>(value.size()), &returned);
}

}  // namespace ctl
