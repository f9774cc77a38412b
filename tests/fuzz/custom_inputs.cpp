// Writes the door fuzzer's inputs for the custom property set from the shared contract table: the
// libFuzzer dictionary (door_fuzz.dict) and the seeds corpus/custom-* and corpus/vcam-*. Ids and
// record sizes come from the table, so a new id reaches the fuzzer when the table grows.
//
//   door_fuzz_custom_inputs DIR          writes DIR/door_fuzz.dict and DIR/corpus/...
//   door_fuzz_custom_inputs --check DIR  exits 1 naming each file that differs from what it would write
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "shared/custom_property_contract.h"

namespace {

using custom_property::kProperties;
using custom_property::PropertyInfo;
using Bytes = std::string;

// The player's codes (door_player.cpp, door_sections.h).
enum Handle : std::uint8_t { kVideo = 0, kAudio = 1, kCrossbar = 2, kFourth = 3, kFifth = 4 };
// Every command built here begins with one of these bytes.
enum Op : std::uint8_t { kProperty = 0, kCreatePin = 1, kState = 2, kRead = 3, kClose = 4, kWait = 6, kOpen = 7, kSection = 8 };
// Set selector written as the third byte of every Custom request.
constexpr std::uint8_t kCustomSet = 13;
enum Flag : std::uint8_t { kGet = 0, kSet = 1, kBasicSupport = 2 };
// kLengthU16 is followed by an explicit 16-bit length in Custom; the other codes are sent on their
// own as the request length code.
enum Length : std::uint8_t { kLength0 = 0, kLength23 = 6, kLength24 = 7, kLength32 = 9, kLengthU16 = 14 };
enum Format : std::uint8_t { kYv12 = 0, kH264 = 1, kX264 = 2, kPcm = 3, kVirtualYv12 = 4, kVirtualPcm = 5 };
enum Kind : std::uint8_t { kVirtualVideoFilter = 3, kVirtualAudioFilter = 4 };
enum SectionSize : std::uint8_t { kSize16 = 2, kSize79 = 3, kSize80 = 4, kSize4096 = 6, kSizeFrame = 8, kSize4MiB = 11 };
enum HeaderValue : std::uint8_t { kDeclareNone = 0, kDeclarePayload = 1, kDeclareMore = 2, kDeclareHuge = 4, kDeclareU32 = 7 };
enum Camera : std::uint8_t { kPush = 0, kMap = 1, kUnmap = 2 };
// 72 / 4 is 18, the index of the four-byte word that starts at byte 72; Declare sends it just
// before the value code.
constexpr std::uint8_t kPayloadSizeWord = 72 / 4;

// Little-endian: 0x1234 becomes the bytes 34 12.
Bytes U16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Low half first, so 0x03020100 becomes the bytes 00 01 02 03.
Bytes U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v)) + U16(static_cast<std::uint16_t>(v >> 16)); }
// Keeps only the low byte of each value, so 0xFF and -1 both give FF.
Bytes Of(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}
// Copies the record's in-memory bytes, in the host's byte order and layout, with sizeof as the
// length.
template <class T>
Bytes Raw(const T& record) {
  return Bytes(reinterpret_cast<const char*>(&record), sizeof record);
}

// The id's row number in kProperties, which the request carries in place of the id; an id the
// table lacks exits with status 2, so every id named in Seeds must be in the table for generation
// to finish.
std::uint8_t Row(std::uint32_t id) {
  const PropertyInfo* info = custom_property::FindProperty(id);
  if (info == nullptr) {
    std::fprintf(stderr, "door_fuzz_custom_inputs: id %u is not in the contract table\n", id);
    std::exit(2);
  }
  return static_cast<std::uint8_t>(info - kProperties);
}

// A custom-set request with a data buffer of exactly `length` bytes starting with `data`.
Bytes Custom(std::uint8_t handle, std::uint32_t id, std::uint8_t flag, std::uint16_t length, const Bytes& data = {},
             std::uint8_t requestLength = kLength24) {
  // Eight header bytes {kProperty, handle, kCustomSet, row, flag, request length code, 0, 0}, then
  // kLengthU16 with the buffer's 16-bit length, then one byte giving the size of the initial data
  // and the data itself; the buffer may be longer than the data. Word(kVideo, id, 1) therefore
  // ends 0E 04 00 04 01 00 00 00.
  return Of({kProperty, handle, kCustomSet, Row(id), flag, requestLength, 0, 0}) + Of({kLengthU16}) + U16(length) +
         Of({static_cast<int>(data.size())}) + data;
}
Bytes Word(std::uint8_t handle, std::uint32_t id, std::uint32_t value) { return Custom(handle, id, kSet, 4, U32(value)); }
// Any selector bytes are sent as the start of the get's buffer.
Bytes Get(std::uint8_t handle, std::uint32_t id, std::uint16_t length, const Bytes& selector = {}) {
  return Custom(handle, id, kGet, length, selector);
}
Bytes Pin(std::uint8_t filter, std::uint8_t format) { return Of({kCreatePin, filter, format, 0, 0, 0, 0, 0}); }
// Steps the pin through states 1, 2 and 3, in that order, as three state commands.
Bytes Run(std::uint8_t pin) { return Of({kState, pin, 1, kState, pin, 2, kState, pin, 3}); }
Bytes Read(std::uint8_t pin, std::uint8_t quarterMs) { return Of({kRead, pin, 3, 4, 0, quarterMs}); }
Bytes Open(std::uint8_t kind) { return Of({kOpen, kind, 0}); }
Bytes CreateSection(bool audio, std::uint8_t name, std::uint8_t size) { return Of({kSection, 0, audio ? 1 : 0, name, size}); }
// Five bytes, or nine when the value code is kDeclareU32 and the 32-bit value follows.
Bytes Declare(std::uint8_t section, std::uint8_t value, std::uint32_t any = 0) {
  return Of({kSection, 1, section, kPayloadSizeWord, value}) + (value == kDeclareU32 ? U32(any) : Bytes());
}
Bytes Fill(std::uint8_t section, std::uint8_t value) { return Of({kSection, 2, section, value}); }
Bytes CloseSection(std::uint8_t section) { return Of({kSection, 3, section}); }
Bytes CameraRequest(bool audio, std::uint8_t value, std::uint8_t handle) { return Of({kSection, 4, audio ? 1 : 0, value, handle}); }

// MinData raised to at least 4, so every buffer fits the 32-bit word the every-id sets carry and
// length - 1 in Seeds cannot wrap; MinData 0 gives 4, MinData 26 stays 26.
std::uint16_t DataLength(const PropertyInfo& info) { return static_cast<std::uint16_t>(info.MinData < 4 ? 4 : info.MinData); }

// The records, in their edge forms.
custom_property::TimingEntry Timing(std::uint16_t table, std::uint16_t entry) {
  custom_property::TimingEntry record{};
  // Table and Entry are stored as signed 16-bit values, so 0xFFFF is kept as -1 and 0x8001 as
  // -32767; the other fields stay fixed across the seeds.
  record.Table = static_cast<std::int16_t>(table);
  record.Entry = static_cast<std::int16_t>(entry);
  record.ActiveX = 1920;
  record.ActiveY = 1080;
  record.TotalX = 2200;
  record.TotalY = 1125;
  record.RefreshRate = 60;
  return record;
}
custom_property::Kt771Command Kt771(std::uint8_t command, std::uint8_t flags, std::uint16_t length) {
  custom_property::Kt771Command record{};
  record.Command = command;
  record.Flags = flags;
  record.Length = length;
  // Data holds 0, 7, 14 and so on, each taken mod 256, rather than zeros, whatever Length claims.
  for (std::size_t i = 0; i < sizeof record.Data; ++i) record.Data[i] = static_cast<std::uint8_t>(i * 7);
  return record;
}
custom_property::CropRecord Crop(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) { return {x, y, w, h}; }
// Pads the text with NULs to kTextPieceBytes, or cuts it there if it is longer.
Bytes Piece(std::string_view text) {
  Bytes piece(text);
  piece.resize(custom_property::kTextPieceBytes, '\0');
  return piece;
}
// Two-byte characters of the OSD font (0xA1-0xFE) and the bytes just outside it.
Bytes WidePiece() { return Of({0xA1, 0xA1, 0xFE, 0xFE, 0xB0, 0xA1, 0xA0, 0xA1, 0xFF, 0xFF, 0xA1, 0xFF, 0x80, 0x80, 0xFE, 0xA0}); }

// Each entry is one seed file, a run of commands joined into one byte string under its corpus
// name. References taken from the map stay valid as entries are added, since std::map insertion
// never moves existing elements.
std::map<std::string, Bytes> Seeds() {
  using namespace custom_property;
  std::map<std::string, Bytes> seeds;
  Bytes& gets = seeds["custom-every-id-get"];
  Bytes& sets = seeds["custom-every-id-set"];
  Bytes& sizes = seeds["custom-every-id-size-and-support"];
  Bytes& shorts = seeds["custom-every-id-short"];
  // Each table row adds a get when the row allows one, a set of the word 1 when it allows that, a
  // zero-length get on the audio handle plus a basic-support query on the video handle, and two
  // requests one byte shorter than DataLength, one with the kLength23 request code and one with
  // the default.
  for (const PropertyInfo& info : kProperties) {
    const std::uint16_t length = DataLength(info);
    if (info.CanGet()) gets += Get(kVideo, info.Id, length);
    // Word 1 everywhere: a 0 would switch the virtual camera off for the inputs after this one.
    if (info.CanSet()) sets += Custom(kVideo, info.Id, kSet, length, U32(1));
    sizes += Custom(kAudio, info.Id, kGet, 0) + Custom(kVideo, info.Id, kBasicSupport, length);
    shorts += Custom(kVideo, info.Id, info.CanGet() ? kGet : kSet, static_cast<std::uint16_t>(length - 1), {}, kLength23) +
              Custom(kVideo, info.Id, info.CanGet() ? kGet : kSet, static_cast<std::uint16_t>(length - 1));
  }
  // Scope: the same ids on each filter kind and on a pin streaming 'X264' (stream index + 8).
  Bytes& scope = seeds["custom-scope-per-filter-kind"];
  // Each of the 11 ids gets a 4-byte get and a set of 30 on each of the five handles, 55 pairs in
  // all; every id goes through Row, so each must be in the table.
  scope = Open(kVirtualVideoFilter) + Pin(kVideo, kX264);
  for (std::uint8_t handle : {kVideo, kAudio, kCrossbar, kFourth, kFifth}) {
    for (std::uint32_t id : {0u, 20u, 201u, 230u, 300u, 350u, 404u, 405u, 430u, 890u, 942u}) {
      scope += Get(handle, id, 4) + Word(handle, id, 30);
    }
  }
  // Table and Entry reach the signed extremes; sets go out at 26 and 24 bytes and gets at 26, 25
  // and 4096, two of the gets carrying a record as selector.
  seeds["custom-timing-table"] =
      Custom(kVideo, 372, kSet, 26, Raw(Timing(5, 0xFFFF))) + Custom(kVideo, 372, kSet, 26, Raw(Timing(0x7FFF, 0x8009))) +
      Custom(kVideo, 372, kSet, 26, Raw(Timing(0x8001, 0x8003))) + Get(kVideo, 372, 26, Raw(Timing(1, 3))) +
      Get(kVideo, 372, 26, Raw(Timing(0xFFFF, 0xFFFF))) + Custom(kVideo, 372, kSet, 24, Raw(Timing(1, 12))) +
      Get(kVideo, 372, 25) + Get(kVideo, 372, 4096);
  Bytes& kt771 = seeds["custom-kt771"];
  // Five commands set at 74 bytes for each of five Length values, with the same five get sizes
  // repeated after each: 25 sets and 25 gets, then one set one byte short at 73.
  for (std::uint16_t length : {0, 1, 64, 65, 0xFFFF}) {
    for (std::uint8_t command : {0, 1, 2, 4, 0xFF}) kt771 += Custom(kVideo, 995, kSet, 74, Raw(Kt771(command, 0x80, length)));
    for (std::uint16_t buffer : {8, 12, 68, 260, 4096}) kt771 += Get(kVideo, 996, buffer);
  }
  kt771 += Custom(kVideo, 995, kSet, 73, Raw(Kt771(0, 0x80, 64)));
  // 700 + 100 runs past the 704 x 480 of the full crop, and the all-ones and all-zero records are
  // the extremes, all set before the pin runs and is read.
  seeds["custom-crop"] = Pin(kVideo, kH264) + Custom(kFourth, 390, kSet, 16, Raw(Crop(0, 0, 704, 480))) +
                         Custom(kFourth, 423, kSet, 16, Raw(Crop(700, 470, 100, 100))) +
                         Custom(kVideo, 390, kSet, 16, Raw(Crop(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF))) +
                         Custom(kVideo, 423, kSet, 16, Raw(Crop(0, 0, 0, 0))) + Run(kFourth) + Read(kFourth, 60) +
                         Get(kFourth, 423, 16) + Get(kVideo, 390, 16);
  Bytes& osd = seeds["custom-osd-text"];
  osd = Pin(kVideo, kH264) + Word(kVideo, 914, 1) + Word(kVideo, 920, 0) + Word(kVideo, 917, 0x00100010);
  // pieces[k] and pieces[3 - k] stay in range only while kTextPieces is at most four; ids 921 + k
  // get the pieces in order and 971 + k in reverse.
  const Bytes pieces[] = {Piece("CAM 0 entrance "), WidePiece(), Bytes(16, '\xFF'), Bytes(16, '\x7F')};
  for (std::uint32_t k = 0; k < kTextPieces; ++k) osd += Custom(kVideo, 921 + k, kSet, 16, pieces[k]) + Custom(kVideo, 971 + k, kSet, 16, pieces[3 - k]);
  // Then 920 goes to all ones, 970 gets a record of four words, and gets on 970 and 890 carry an
  // all-ones selector before the pin runs and is read.
  osd += Word(kVideo, 920, 0xFFFFFFFF) + Custom(kVideo, 970, kSet, 16, U32(3) + U32(8) + U32(8) + U32(1)) +
         Get(kVideo, 970, 16, U32(0xFFFFFFFF)) + Get(kVideo, 890, 16, U32(0xFFFFFFFF)) + Run(kFourth) + Read(kFourth, 80);
  // 958 is written after 959 holds 1 and again after it holds kDefaultBoardMemoryWriteCode, then
  // read back on the video and audio handles.
  seeds["custom-board-memory"] = Word(kVideo, 959, 1) + Custom(kVideo, 958, kSet, 16, Bytes(16, '\x5A')) +
                                 Word(kVideo, 959, kDefaultBoardMemoryWriteCode) + Custom(kVideo, 958, kSet, 16, Bytes(16, '\x5A')) +
                                 Custom(kVideo, 958, kSet, 16, Bytes(16, '\x5A')) + Get(kVideo, 958, 16) +
                                 Word(kVideo, 957, 0xB8) + Get(kVideo, 957, 4) + Get(kAudio, 958, 16);
  // Words 0, 255 and all ones are the edges sent here, followed by reads on both handles.
  seeds["custom-multi-sync"] = Word(kVideo, 620, 0) + Word(kVideo, 621, 5) + Word(kVideo, 620, 255) + Word(kVideo, 622, 7) +
                               Word(kVideo, 610, 0xFFFFFFFF) + Get(kVideo, 621, 4) + Get(kAudio, 622, 4);
  // Buffers longer than their data (8 bytes in 1024), sets with no data at all, a zero-length set
  // and get, and 12-byte records of mixed and all-ones bytes.
  seeds["custom-byte-records"] = Custom(kVideo, 723, kSet, 1024, Bytes(8, '\x11')) + Custom(kVideo, 723, kSet, 2000) +
                                 Custom(kVideo, 800, kSet, 512) + Custom(kVideo, 983, kSet, 512, Bytes("NAME")) +
                                 Get(kVideo, 983, 512) + Custom(kVideo, 802, kSet, 0) + Custom(kVideo, 802, kGet, 0) +
                                 Custom(kVideo, 802, kSet, 3, Of({1, 2, 3})) +
                                 Custom(kVideo, 206, kSet, 12, U32(0xFFFFFFFF) + U32(0x03020100) + U32(0x80808080)) +
                                 Get(kVideo, 206, 12) + Custom(kVideo, 207, kSet, 12, Bytes(12, '\xFF'));

  // The virtual camera: sections, map, push, unmap (filter handle 3 is input 0's virtual video
  // filter, 4 its pin or the virtual audio filter).
  const Bytes videoPin = Open(kVirtualVideoFilter) + Pin(kFourth, kVirtualYv12) + Run(kFifth);
  // Section 0 is created, declared and filled before the pin exists; after map, push and reads it
  // is unmapped twice and then pushed while unmapped.
  seeds["vcam-map-push-unmap"] = CreateSection(false, 0, kSizeFrame) + Declare(0, kDeclarePayload) + Fill(0, 0x80) + videoPin +
                                 Read(kFifth, 4) + CameraRequest(false, kMap, kFourth) + Read(kFifth, 4) +
                                 CameraRequest(false, kPush, kFourth) + Read(kFifth, 20) + CameraRequest(false, kUnmap, kFourth) +
                                 CameraRequest(false, kUnmap, kFourth) + CameraRequest(false, kPush, kFourth) + Read(kFifth, 4);
  // Map and push against sections of 79, 80 and 4096 bytes, with payloads declared huge, larger
  // than what is there and 614400, ending with one more map.
  seeds["vcam-hostile-sizes"] = videoPin + CreateSection(false, 0, kSize79) + CameraRequest(false, kMap, kFourth) +
                                CameraRequest(false, kPush, kFourth) + CloseSection(0) + CreateSection(false, 0, kSize80) +
                                CameraRequest(false, kMap, kFourth) + CameraRequest(false, kPush, kFourth) + Read(kFifth, 4) +
                                CreateSection(false, 0, kSize4096) + Declare(1, kDeclareHuge) + CameraRequest(false, kMap, kFourth) +
                                CameraRequest(false, kPush, kFourth) + Read(kFifth, 4) + Declare(1, kDeclareMore) +
                                CameraRequest(false, kPush, kFourth) + Declare(1, kDeclareU32, 614400) +
                                CameraRequest(false, kPush, kFourth) + Read(kFifth, 4) + CameraRequest(false, kMap, kFourth);
  // Names 0xF1 to 0xF5 and 7, one section at the 4 MiB size code; the last map targets the card's
  // video handle instead of the virtual filter.
  seeds["vcam-big-section-and-names"] = CreateSection(false, 0xF1, kSizeFrame) + CreateSection(false, 0xF2, kSizeFrame) +
                                        CreateSection(false, 0xF3, kSize4MiB) + Declare(0, kDeclareHuge) + videoPin +
                                        CameraRequest(false, kMap, kFourth) + CameraRequest(false, kPush, kFourth) +
                                        Read(kFifth, 8) + CreateSection(false, 0xF5, kSize16) +
                                        CreateSection(false, 7, kSizeFrame) + CameraRequest(false, kMap, kVideo);
  // Audio map and push come before the virtual PCM pin exists and again after it runs, then with a
  // declared payload of all ones and once more after unmap.
  seeds["vcam-audio"] = CreateSection(true, 0, kSize4096) + Declare(0, kDeclarePayload) + Fill(0, 0x40) +
                        Open(kVirtualAudioFilter) + CameraRequest(true, kMap, kFourth) + CameraRequest(true, kPush, kFourth) +
                        Pin(kFourth, kVirtualPcm) + Run(kFifth) + Read(kFifth, 10) + CameraRequest(true, kPush, kFourth) +
                        Declare(0, kDeclareU32, 0xFFFFFFFF) + CameraRequest(true, kPush, kFourth) + Read(kFifth, 10) +
                        CameraRequest(true, kUnmap, kFourth) + CameraRequest(true, kPush, kFourth);
  // The section is closed while mapped and then pushed; handle 3 is closed, a push goes to the
  // video handle, and the seed ends with a wait command of 40.
  seeds["vcam-close-while-mapped"] = CreateSection(false, 0, kSizeFrame) + Declare(0, kDeclarePayload) + videoPin +
                                     CameraRequest(false, kMap, kFourth) + CloseSection(0) + CameraRequest(false, kPush, kFourth) +
                                     Read(kFifth, 10) + Of({kClose, kFourth}) + CameraRequest(false, kPush, kVideo) +
                                     Of({kWait, 40});
  // Map and push on the card's own video and audio handles while the H.264 pin streams, then a map
  // and push on handle 3.
  seeds["vcam-on-card-filters"] = CreateSection(false, 0, kSizeFrame) + CreateSection(true, 0, kSize4096) +
                                  CameraRequest(false, kMap, kVideo) + CameraRequest(true, kMap, kAudio) +
                                  Pin(kVideo, kH264) + Run(kFourth) + CameraRequest(false, kPush, kVideo) +
                                  CameraRequest(true, kPush, kAudio) + Read(kFourth, 20) + CameraRequest(false, kMap, kFourth) +
                                  CameraRequest(false, kPush, kFourth);
  return seeds;
}

// Writes each byte, printable or not, as a backslash, x and two upper-case hex digits, so the
// bytes FF 01 come out as "\xFF\x01" with the quotes.
std::string Quoted(const Bytes& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  }
  return out + "\"";
}

// libFuzzer's dictionary: the set's GUID, each id as the player's 32-bit id escape, each MinData
// as an exact length code, and the records.
std::string Dictionary() {
  using namespace custom_property;
  // The text depends only on the table and the constants here, so --check can compare it byte for
  // byte.
  std::string out = "# The custom property set, written by door_fuzz_custom_inputs from the shared contract table.\n";
  out += "custom_set_guid=" + Quoted(Raw(kSetGuid)) + "\n";
  // Used as an ordered set: each distinct MinData gets one entry, in ascending order.
  std::map<std::uint32_t, bool> lengths;
  for (const PropertyInfo& info : kProperties) {
    // 0xFF followed by the id in little-endian order.
    out += std::string("id_") + std::to_string(info.Id) + "=" + Quoted(Of({0xFF}) + U32(info.Id)) + "\n";
    lengths[info.MinData] = true;
  }
  for (const auto& [length, unused] : lengths) {
    // Each length is cut to 16 bits, the width the kLengthU16 code carries.
    out += "length_" + std::to_string(length) + "=" + Quoted(Of({kLengthU16}) + U16(static_cast<std::uint16_t>(length))) + "\n";
  }
  // Record forms that also appear in the seeds, plus camera requests cut off right after the map
  // or push code.
  const std::pair<const char*, Bytes> records[] = {
      {"timing_table_5", Raw(Timing(5, 0xFFFF))},
      {"timing_select_only", Raw(Timing(0x8001, 0x8003))},
      {"kt771_data_64", Raw(Kt771(0, kKt771ReplyExpected, 64))},
      {"kt771_data_65", Raw(Kt771(1, kKt771ReplyExpected, 65))},
      {"kt771_start", Raw(Kt771(2, 0, 0))},
      {"kt771_power", Raw(Kt771(4, 0, 0xFFFF))},
      {"crop_full", Raw(Crop(0, 0, 704, 480))},
      {"crop_past", Raw(Crop(0xFFFFFFF0, 0xFFFFFFF0, 0x20, 0x20))},
      {"switch_table", U32(0x03020100) + U32(0xFFFFFFFF) + U32(0x80808080)},
      {"osd_text_ascii", Piece("CAM 0 entrance ")},
      {"osd_text_wide", WidePiece()},
      {"board_memory_code", U32(kDefaultBoardMemoryWriteCode)},
      {"changed_flag", U32(kChangedFlag)},
      {"eeprom_eight_inputs", U32(0xB8)},
      {"payload_frame", U32(704 * 480 * 3 / 2)},
      {"payload_all", U32(0xFFFFFFFF)},
      {"section_create_video_frame", CreateSection(false, 0, kSizeFrame)},
      {"section_map_video", Of({kSection, 4, 0, kMap})},
      {"section_push_video", Of({kSection, 4, 0, kPush})},
      {"section_map_audio", Of({kSection, 4, 1, kMap})},
  };
  for (const auto& [name, bytes] : records) out += std::string(name) + "=" + Quoted(bytes) + "\n";
  return out;
}

// A missing file reads as empty, so it counts as differing unless the expected text is empty too.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Exactly one argument writes; two, with --check first, only compare. Anything else prints the
// usage and exits 2.
int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: door_fuzz_custom_inputs [--check] DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[argc - 1];
  // All contents are built before any file is touched, so an id missing from the table exits in
  // Row before anything is written.
  std::map<std::filesystem::path, std::string> files;
  files[dir / "door_fuzz.dict"] = Dictionary();
  for (const auto& [name, bytes] : Seeds()) files[dir / "corpus" / name] = bytes;

  int stale = 0;
  // Paths are visited in std::map order; only the files this program would write are compared, and
  // other files under DIR are ignored.
  for (const auto& [path, contents] : files) {
    if (check) {
      if (ReadFile(path) != contents) {
        std::fprintf(stderr, "%s is not what door_fuzz_custom_inputs writes from the contract table\n", path.c_str());
        ++stale;
      }
      continue;
    }
    // Nothing creates DIR or DIR/corpus, so if either is missing opening fails and the program
    // exits 2, possibly after earlier files were already written.
    std::ofstream out(path, std::ios::binary);
    out << contents;
    if (!out) {
      std::fprintf(stderr, "door_fuzz_custom_inputs: cannot write %s\n", path.c_str());
      return 2;
    }
  }
  if (check && stale != 0) std::fprintf(stderr, "run: door_fuzz_custom_inputs tests/fuzz\n");
  // In write mode stale stays 0, so a full write returns 0; --check returns 1 when any file
  // differs.
  return stale == 0 ? 0 : 1;
}
