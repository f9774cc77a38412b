// The KT771 interface pair: a command with up to 64 data bytes, and the reply it prepared. A
// data length beyond the record is refused; a reply never runs past the caller's buffer.
#include <algorithm>
#include <cstring>

#include "driver/ks/custom/custom_handler_table.h"
#include "platform/kernel/wdm.h"

namespace {

using custom_property::Kt771Command;
using custom_property::Kt771ReplyHeader;

constexpr UCHAR kTransfer0 = 0;
constexpr UCHAR kTransfer1 = 1;
constexpr UCHAR kStart = 2;
constexpr UCHAR kPowerReferenceQuery = 4;

NTSTATUS SetCommand(const CustomRequest& r) {
  Kt771Command command;
  std::memcpy(&command, r.Value, sizeof command);
  if (command.Length > custom_property::kKt771DataBytes) return STATUS_INVALID_PARAMETER;
  CustomPropertyState& state = r.Device->m_Custom;
  std::memcpy(state.Kt771Reply, command.Data, command.Length);
  switch (command.Command) {
    case kTransfer0:
    case kTransfer1:
      StoreSetting(state.Kt771ReplyLength,
                   (command.Flags & custom_property::kKt771ReplyExpected) != 0 ? ULONG{command.Length} : 0);
      break;
    case kStart:
      DbgPrint("OnSetCustomKT771Interface() Start Thread \n");
      StoreSetting(state.Kt771Stop, 0);
      break;
    case kPowerReferenceQuery: {
      const auto reference = static_cast<UCHAR>(ReadSetting(state.StreamPowerReference));
      DbgPrint("OnSetCustomKT771Interface() Get  m_nDigitalCaptureStreamPowerReference = %d \n", reference);
      const UCHAR reply[4] = {0xAA, 0x55, reference, static_cast<UCHAR>(~reference)};
      std::memcpy(state.Kt771Reply, reply, sizeof reply);
      StoreSetting(state.Kt771ReplyLength, ULONG{sizeof reply});
      break;
    }
    default:
      break;
  }
  return STATUS_SUCCESS;
}

// The length word, then as many reply bytes as the caller's buffer holds.
NTSTATUS GetReply(const CustomRequest& r) {
  const CustomPropertyState& state = r.Device->m_Custom;
  const ULONG length = std::min<ULONG>(ReadSetting(state.Kt771ReplyLength), kKt771ReplyBufferBytes);
  const ULONG room = r.Length - sizeof(Kt771ReplyHeader);
  ULONG copied = 0;
  if (length == 0) {
    // The zeroed data bytes go back too, so the caller sees no stale bytes.
    std::memset(r.Value + sizeof(Kt771ReplyHeader), 0, room);
    copied = room;
  } else {
    copied = std::min(length, room);
    std::memcpy(r.Value + sizeof(Kt771ReplyHeader), state.Kt771Reply, copied);
  }
  r.PutWord(length);
  DbgPrint("OnGetCustomKT771Data(), size = 0x%x, structure size 0x%x, data 0x%x, 0x%x\n", length, r.Length,
           state.Kt771Reply[0], state.Kt771Reply[1]);
  r.Returned(sizeof(Kt771ReplyHeader) + copied);
  return STATUS_SUCCESS;
}

constexpr CustomHandlerEntry kEntries[] = {
    CP_HANDLERS(995, nullptr, SetCommand),
    CP_HANDLERS(996, GetReply, nullptr),
};

}  // namespace

const CustomHandlerGroup g_Kt771Handlers = GroupOf(kEntries);
