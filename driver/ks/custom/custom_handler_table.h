// The driver's side of the custom property set: for every id of the contract, what a get and a
// set do. Most ids are accessors of one stored word described by a binding; the others name
// their handlers. Each concern keeps its own table; the property items are built from the
// contract and find their entry here.
#pragma once

#include <cstddef>

#include "driver/ks/custom/custom_request.h"

enum class WordHome : UCHAR {
  kNone,            // nothing stored: the buffer comes back as sent (or a handler answers)
  kSettings,        // a field of the registry settings (Offset within RegistrySettings)
  kCustomState,     // a field of CustomPropertyState (Offset within it)
};

enum class WordShape : UCHAR {
  kDevice,   // one word
  kStream,   // array indexed by the stream settings index
  kChannel,  // array indexed by the filter's channel
};

// Rules of an accessor, ORed.
enum AccessorRule : USHORT {
  kRuleNone = 0,
  kFlagOnSet = 1,       // store value OR 0x08000000
  kMaskOnGet = 2,       // return value AND 0x77FFFFFF
  kClear27OnGet = 4,    // return value without bit 27
  kLogValue = 8,        // the formats take the value
  kLogIndexValue = 16,  // the formats take the stream settings index and the value
  kLogPlain = 32,       // the formats take nothing
};

struct CustomHandlerEntry {
  ULONG Id;
  CustomHandler Get;  // null: the binding's accessor (or, for kNone, the buffer as sent)
  CustomHandler Set;
  WordHome Home;
  WordShape Shape;
  USHORT Rules;
  ULONG Offset;
  ULONG Elements;  // array length of kStream/kChannel words
  const char* GetLog;
  const char* SetLog;
};

struct CustomHandlerGroup {
  const CustomHandlerEntry* Entries;
  std::size_t Count;
};

template <std::size_t N>
constexpr CustomHandlerGroup GroupOf(const CustomHandlerEntry (&entries)[N]) {
  return {entries, N};
}

// The groups, one per concern.
extern const CustomHandlerGroup g_DeviceInfoHandlers;
extern const CustomHandlerGroup g_VideoInputHandlers;
extern const CustomHandlerGroup g_SizeHandlers;
extern const CustomHandlerGroup g_AudioHandlers;
extern const CustomHandlerGroup g_EncoderHandlers;
extern const CustomHandlerGroup g_MultiSyncHandlers;
extern const CustomHandlerGroup g_OsdHandlers;
extern const CustomHandlerGroup g_MotionHandlers;
extern const CustomHandlerGroup g_WatchdogGpioHandlers;
extern const CustomHandlerGroup g_BoardMemoryHandlers;
extern const CustomHandlerGroup g_DebugHandlers;
extern const CustomHandlerGroup g_TimingTableHandlers;
extern const CustomHandlerGroup g_Kt771Handlers;

const CustomHandlerEntry* FindCustomHandler(ULONG Id);

// The accessor behind an entry without handlers.
NTSTATUS CustomAccessorGet(const CustomHandlerEntry& Entry, const CustomRequest& Request);
NTSTATUS CustomAccessorSet(const CustomHandlerEntry& Entry, const CustomRequest& Request);
// The stored word an accessor entry names for this request, or null (index out of range).
ULONG* CustomAccessorWord(const CustomHandlerEntry& Entry, const CustomRequest& Request);

// Table helpers.
#define CP_SETTING(id, field, rules) \
  {id, nullptr, nullptr, WordHome::kSettings, WordShape::kDevice, rules, static_cast<ULONG>(offsetof(RegistrySettings, field)), 1, nullptr, nullptr}
#define CP_SETTING_LOG(id, field, rules, getlog, setlog) \
  {id, nullptr, nullptr, WordHome::kSettings, WordShape::kDevice, rules, static_cast<ULONG>(offsetof(RegistrySettings, field)), 1, getlog, setlog}
#define CP_ARRAY(id, field, shape, elements, rules) \
  {id, nullptr, nullptr, WordHome::kSettings, shape, rules, static_cast<ULONG>(offsetof(RegistrySettings, field)), elements, nullptr, nullptr}
#define CP_ARRAY_LOG(id, field, shape, elements, rules, getlog, setlog) \
  {id, nullptr, nullptr, WordHome::kSettings, shape, rules, static_cast<ULONG>(offsetof(RegistrySettings, field)), elements, getlog, setlog}
#define CP_STATE(id, field, rules) \
  {id, nullptr, nullptr, WordHome::kCustomState, WordShape::kDevice, rules, static_cast<ULONG>(offsetof(CustomPropertyState, field)), 1, nullptr, nullptr}
#define CP_HANDLERS(id, get, set) {id, get, set, WordHome::kNone, WordShape::kDevice, kRuleNone, 0, 0, nullptr, nullptr}
#define CP_UNCHANGED(id) CP_HANDLERS(id, nullptr, nullptr)
