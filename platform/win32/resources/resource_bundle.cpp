/*
 * Converts a ResourceBundle to and from a flat little-endian byte format and loads it from a
 * module's .res file. Serialize writes the magic, the version flag and eight version words, then a
 * count and the string entries, then a count and each dialog followed by its own controls.
 * Deserialize reads the same fields in the same order through a bounds-checked Reader and rejects
 * short input, impossible counts and trailing bytes. Texts are a 32-bit length in UTF-16 units
 * followed by the units.
 */
#include "platform/win32/resources/resource_bundle.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace win32::resources {

namespace {

// Every file starts with these eight bytes; Deserialize rejects anything else before parsing.
constexpr char kMagic[8] = {'W', '3', '2', 'R', 'E', 'S', '0', '1'};

class Writer {
 public:
  void U32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void I16(short value) {
    auto bits = static_cast<std::uint16_t>(value);
    bytes_.push_back(static_cast<std::uint8_t>(bits));
    bytes_.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  // The length counts UTF-16 units, not bytes: u"OK" becomes 02 00 00 00 4F 00 4B 00.
  void Text(const std::u16string& text) {
    U32(static_cast<std::uint32_t>(text.size()));
    for (char16_t c : text) I16(static_cast<short>(c));
  }
  std::vector<std::uint8_t> bytes_;
};

class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  // U32 and I16 check the bytes left before reading and consume nothing on a short read. No
  // increment of offset_ takes it past the size, so the subtraction cannot wrap.
  bool U32(std::uint32_t* value) {
    if (bytes_.size() - offset_ < 4) return false;
    *value = 0;
    for (int i = 0; i < 4; ++i) *value |= static_cast<std::uint32_t>(bytes_[offset_ + i]) << (8 * i);
    offset_ += 4;
    return true;
  }
  bool I16(short* value) {
    if (bytes_.size() - offset_ < 2) return false;
    *value = static_cast<short>(bytes_[offset_] | (bytes_[offset_ + 1] << 8));
    offset_ += 2;
    return true;
  }
  // Rejects a count whose smallest possible encoding already exceeds the bytes left, before any
  // resize, so a corrupt count cannot request a huge allocation; the product is taken in 64 bits.
  // The 12 used for a string entry is its id, language and text length.
  bool Count(std::uint32_t* count, std::size_t smallest_item) {
    return U32(count) && static_cast<std::uint64_t>(*count) * smallest_item <= bytes_.size() - offset_;
  }
  bool Text(std::u16string* text) {
    std::uint32_t length;
    if (!Count(&length, 2)) return false;
    text->resize(length);
    for (auto& c : *text) {
      short unit;
      if (!I16(&unit)) return false;
      c = static_cast<char16_t>(unit);
    }
    return true;
  }
  bool Skip(std::size_t count) {
    if (bytes_.size() - offset_ < count) return false;
    offset_ += count;
    return true;
  }
  bool AtEnd() const { return offset_ == bytes_.size(); }

 private:
  // Only a reference is held, so the vector must outlive the Reader.
  const std::vector<std::uint8_t>& bytes_;
  std::size_t offset_ = 0;
};

}  // namespace

// A linear search that returns the first match; the pointer stays valid only while dialogs is
// unchanged.
const DialogTemplate* ResourceBundle::FindDialog(int id) const {
  for (const DialogTemplate& dialog : dialogs)
    if (dialog.id == id) return &dialog;
  return nullptr;
}

const StringEntry* ResourceBundle::FindString(UINT id) const {
  for (const StringEntry& entry : strings)
    if (entry.id == id) return &entry;
  return nullptr;
}

std::vector<std::uint8_t> Serialize(const ResourceBundle& bundle) {
  Writer out;
  out.bytes_.assign(std::begin(kMagic), std::end(kMagic));
  out.U32(bundle.version.present ? 1 : 0);
  for (WORD part : bundle.version.file) out.I16(static_cast<short>(part));
  for (WORD part : bundle.version.product) out.I16(static_cast<short>(part));
  out.U32(static_cast<std::uint32_t>(bundle.strings.size()));
  for (const StringEntry& entry : bundle.strings) {
    out.U32(entry.id);
    out.U32(entry.language);
    out.Text(entry.text);
  }
  out.U32(static_cast<std::uint32_t>(bundle.dialogs.size()));
  for (const DialogTemplate& dialog : bundle.dialogs) {
    out.U32(static_cast<std::uint32_t>(dialog.id));
    out.U32(dialog.style);
    out.Text(dialog.caption);
    for (short value : {dialog.x, dialog.y, dialog.cx, dialog.cy}) out.I16(value);
    out.U32(static_cast<std::uint32_t>(dialog.controls.size()));
    for (const ControlTemplate& control : dialog.controls) {
      out.Text(control.class_name);
      out.U32(static_cast<std::uint32_t>(control.id));
      out.Text(control.text);
      out.U32(control.style);
      out.U32(control.ex_style);
      for (short value : {control.x, control.y, control.cx, control.cy}) out.I16(value);
    }
  }
  return std::move(out.bytes_);
}

std::optional<ResourceBundle> Deserialize(const std::vector<std::uint8_t>& bytes, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<ResourceBundle> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return fail("not a resource file of this format");
  Reader in(bytes);
  // The magic was already compared above, so this Skip cannot fail.
  in.Skip(sizeof kMagic);
  ResourceBundle bundle;
  std::uint32_t flag, count;
  if (!in.U32(&flag)) return fail("truncated version");
  bundle.version.present = flag != 0;
  for (WORD& part : bundle.version.file) {
    short value;
    if (!in.I16(&value)) return fail("truncated version");
    part = static_cast<WORD>(value);
  }
  for (WORD& part : bundle.version.product) {
    short value;
    if (!in.I16(&value)) return fail("truncated version");
    part = static_cast<WORD>(value);
  }
  if (!in.Count(&count, 12)) return fail("truncated string table");
  bundle.strings.resize(count);
  for (StringEntry& entry : bundle.strings) {
    std::uint32_t language;
    if (!in.U32(&entry.id) || !in.U32(&language) || !in.Text(&entry.text)) return fail("truncated string");
    entry.language = static_cast<LANGID>(language);
  }
  // 24 is the smallest dialog: id, style, caption length, four 16-bit coordinates and the control
  // count. The 28 for a control likewise counts five 32-bit fields and four coordinates.
  if (!in.Count(&count, 24)) return fail("truncated dialog list");
  bundle.dialogs.resize(count);
  for (DialogTemplate& dialog : bundle.dialogs) {
    std::uint32_t id, controls;
    if (!in.U32(&id) || !in.U32(&dialog.style) || !in.Text(&dialog.caption) || !in.I16(&dialog.x) ||
        !in.I16(&dialog.y) || !in.I16(&dialog.cx) || !in.I16(&dialog.cy) || !in.Count(&controls, 28))
      return fail("truncated dialog");
    dialog.id = static_cast<int>(id);
    dialog.controls.resize(controls);
    for (ControlTemplate& control : dialog.controls) {
      std::uint32_t control_id;
      if (!in.Text(&control.class_name) || !in.U32(&control_id) || !in.Text(&control.text) ||
          !in.U32(&control.style) || !in.U32(&control.ex_style) || !in.I16(&control.x) || !in.I16(&control.y) ||
          !in.I16(&control.cx) || !in.I16(&control.cy))
        return fail("truncated control");
      // Ids are stored as unsigned 32-bit values, so a control id of -1 is written as 0xFFFFFFFF
      // and cast back to -1 here.
      control.id = static_cast<int>(control_id);
    }
  }
  // Bytes after the last dialog make the whole file invalid; they are not ignored.
  if (!in.AtEnd()) return fail("trailing bytes after the last dialog");
  return bundle;
}

std::optional<ResourceBundle> LoadBundle(const std::filesystem::path& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error != nullptr) *error = "cannot open " + path.string();
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return Deserialize(bytes, error);
}

// Only the extension changes: dir/foo.so becomes dir/foo.res, and a path without an extension just
// gets .res appended.
std::filesystem::path BundlePathFor(const std::filesystem::path& module_path) {
  std::filesystem::path path = module_path;
  path.replace_extension(".res");
  return path;
}

}  // namespace win32::resources
