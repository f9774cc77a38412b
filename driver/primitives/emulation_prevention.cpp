#include "driver/primitives/emulation_prevention.h"

#include <cstring>

#include "driver/primitives/emulation_prevention_with.h"

namespace {

constexpr UCHAR kEmulationPreventionByte = 0x03;

// Where the copy stands: source bytes read, destination bytes written, and how many zero bytes
// end the output (0-2).
struct EMULATION_PREVENTION_COPY {
  PUCHAR pDestination;
  const UCHAR* pSource;
  ULONG nCount;
  ULONG nLimit;
  ULONG nRead;
  ULONG nWritten;
  ULONG nTrailingZeros;
};

bool IsFinished(const EMULATION_PREVENTION_COPY& Copy) {
  return Copy.nRead == Copy.nCount || Copy.nWritten == Copy.nLimit;
}

// One source byte, with the prevention byte in front of it when the rule asks for one. False when
// the limit stopped the copy.
bool CopyOneByte(EMULATION_PREVENTION_COPY& Copy) {
  UCHAR nByte = Copy.pSource[Copy.nRead];
  if (Copy.nTrailingZeros == 2 && nByte <= 3) {
    if (Copy.nWritten == Copy.nLimit) return false;
    Copy.pDestination[Copy.nWritten++] = kEmulationPreventionByte;
    Copy.nTrailingZeros = 0;
  }
  if (Copy.nWritten == Copy.nLimit) return false;
  Copy.pDestination[Copy.nWritten++] = nByte;
  ++Copy.nRead;
  Copy.nTrailingZeros = nByte == 0 ? Copy.nTrailingZeros + 1 : 0;
  return true;
}

// After a zero pair, every further pair of zero bytes becomes 03 00 00 and leaves a zero pair
// behind: long zero runs go 32 source bytes at a time.
constexpr ULONG kZeroRunBytes = 32;
constexpr ULONG kZeroRunOutputBytes = kZeroRunBytes / 2 * 3;

struct ZERO_RUN_OUTPUT {
  UCHAR Bytes[kZeroRunOutputBytes];
};

constexpr ZERO_RUN_OUTPUT MakeZeroRunOutput() {
  ZERO_RUN_OUTPUT Output = {};
  for (ULONG i = 0; i < kZeroRunOutputBytes; i += 3) Output.Bytes[i] = kEmulationPreventionByte;
  return Output;
}

constexpr ZERO_RUN_OUTPUT kZeroRunOutput = MakeZeroRunOutput();

bool IsZeroRun(const UCHAR* pBytes) {
  ULONG64 nWords[kZeroRunBytes / 8];
  std::memcpy(nWords, pBytes, sizeof nWords);
  return (nWords[0] | nWords[1] | nWords[2] | nWords[3]) == 0;
}

void CopyZeroRuns(EMULATION_PREVENTION_COPY& Copy) {
  while (Copy.nCount - Copy.nRead >= kZeroRunBytes && Copy.nLimit - Copy.nWritten >= kZeroRunOutputBytes &&
         IsZeroRun(Copy.pSource + Copy.nRead)) {
    std::memcpy(Copy.pDestination + Copy.nWritten, kZeroRunOutput.Bytes, kZeroRunOutputBytes);
    Copy.nRead += kZeroRunBytes;
    Copy.nWritten += kZeroRunOutputBytes;
  }
}

// Copies in bulk up to the next zero pair; the bulk copy only runs when no zero ends the output,
// so the rule cannot fire inside it.
void CopyUpToZeroPair(COPY_UNTIL_ZERO_PAIR_ROUTINE CopyUntilZeroPair, EMULATION_PREVENTION_COPY& Copy) {
  ULONG nSourceLeft = Copy.nCount - Copy.nRead;
  ULONG nRoomLeft = Copy.nLimit - Copy.nWritten;
  SIZE_T nCopied = CopyUntilZeroPair(Copy.pDestination + Copy.nWritten, Copy.pSource + Copy.nRead,
                                     nSourceLeft < nRoomLeft ? nSourceLeft : nRoomLeft);
  Copy.nRead += static_cast<ULONG>(nCopied);
  Copy.nWritten += static_cast<ULONG>(nCopied);
  if (nCopied > 0 && Copy.pSource[Copy.nRead - 1] == 0) Copy.nTrailingZeros = 1;
}

}  // namespace

ULONG InsertEmulationPreventionWith(COPY_UNTIL_ZERO_PAIR_ROUTINE CopyUntilZeroPair, PUCHAR pDestination,
                                    const UCHAR* pSource, ULONG nCount, ULONG nLimit) {
  if (pDestination == nullptr || pSource == nullptr) return 0;
  EMULATION_PREVENTION_COPY Copy = {pDestination, pSource, nCount, nLimit, 0, 0, 0};
  while (!IsFinished(Copy)) {
    if (Copy.nTrailingZeros == 0) {
      CopyUpToZeroPair(CopyUntilZeroPair, Copy);
      if (IsFinished(Copy)) break;
    }
    if (Copy.nTrailingZeros == 2) {
      CopyZeroRuns(Copy);
      if (IsFinished(Copy)) break;
    }
    if (!CopyOneByte(Copy)) break;
  }
  return Copy.nWritten;
}

ULONG TW5864_InsertEmulationPrevention(PUCHAR pDestination, const UCHAR* pSource, ULONG nCount, ULONG nLimit) {
  static const COPY_UNTIL_ZERO_PAIR_ROUTINE CopyUntilZeroPair = ChooseCopyUntilZeroPair();
  return InsertEmulationPreventionWith(CopyUntilZeroPair, pDestination, pSource, nCount, nLimit);
}

ULONG TW5864_InsertEmulationPreventionPlain(PUCHAR pDestination, const UCHAR* pSource, ULONG nCount, ULONG nLimit) {
  if (pDestination == nullptr || pSource == nullptr) return 0;
  ULONG nWritten = 0;
  ULONG nTrailingZeros = 0;
  for (ULONG nRead = 0; nRead < nCount; ++nRead) {
    UCHAR nByte = pSource[nRead];
    if (nTrailingZeros == 2 && nByte <= 3) {
      if (nWritten == nLimit) break;
      pDestination[nWritten++] = kEmulationPreventionByte;
      nTrailingZeros = 0;
    }
    if (nWritten == nLimit) break;
    pDestination[nWritten++] = nByte;
    nTrailingZeros = nByte == 0 ? nTrailingZeros + 1 : 0;
  }
  return nWritten;
}
