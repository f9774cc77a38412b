// One request of the custom property set as its handler sees it: the card, the filter's channel
// and stream settings index, and the value buffer with its length. Helpers for the word rules
// every accessor shares (changed flag, read mask) and for the state of the chip.
#pragma once

#include <cstring>

#include "driver/core/device.h"
#include "driver/ks/dispatch_context.h"
#include "shared/custom_property_contract.h"

struct CustomRequest {
  PIRP Irp;
  CDevice* Device;
  FilterContext* Filter;
  ULONG Channel;        // the filter's input (no + 8 rule)
  ULONG SettingsIndex;  // the channel, + 8 when the filter's pin streams 'X264'
  PUCHAR Value;         // the value buffer (null with length 0)
  ULONG Length;         // its length, at least the item's MinData
  bool IsTunerFilter;   // reference GUID of a digital tuner filter

  // The value buffer as words; the class driver has checked the length against MinData.
  ULONG Word(ULONG index = 0) const {
    ULONG word;
    std::memcpy(&word, Value + 4 * index, sizeof word);
    return word;
  }
  void PutWord(ULONG word, ULONG index = 0) const { std::memcpy(Value + 4 * index, &word, sizeof word); }
  // The bytes the request reports returned (IoStatus.Information).
  void Returned(ULONG_PTR bytes) const { Irp->IoStatus.Information = bytes; }
};

using CustomHandler = NTSTATUS (*)(const CustomRequest& Request);

constexpr ULONG kChangedFlag = custom_property::kChangedFlag;
constexpr ULONG kReadMask = custom_property::kReadMask;
constexpr ULONG kStreamIndexes = 16;
constexpr ULONG kEncoderStreamIndexes = 32;

inline ULONG ReadSetting(const ULONG& Word) { return ReadULongAcquire(&Word); }
inline void StoreSetting(ULONG& Word, ULONG Value) { WriteULongRelease(&Word, Value); }

// Registers and the serial bus are reachable only while the card runs at full power: stopped or
// asleep, the uninitialisation holds the service lock and the registers may be unmapped.
bool ChipAccessible(const CDevice* Device);
