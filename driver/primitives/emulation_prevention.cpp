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

// Copies in bulk up to the next byte that needs the prevention byte, or as far as the source and
// the room allow.
void CopyUpToEscape(COPY_UNTIL_ESCAPE_ROUTINE CopyUntilEscape, EMULATION_PREVENTION_COPY& Copy) {
  ULONG nSourceLeft = Copy.nCount - Copy.nRead;
  ULONG nRoomLeft = Copy.nLimit - Copy.nWritten;
  const UCHAR* pFrom = Copy.pSource + Copy.nRead;
  SIZE_T nCopied = CopyUntilEscape(Copy.pDestination + Copy.nWritten, pFrom,
                                   nSourceLeft < nRoomLeft ? nSourceLeft : nRoomLeft, Copy.nTrailingZeros);
  Copy.nRead += static_cast<ULONG>(nCopied);
  Copy.nWritten += static_cast<ULONG>(nCopied);
  // The zeros now ending the output: from the copied bytes, or carried over when fewer than two.
  for (SIZE_T i = nCopied > 2 ? nCopied - 2 : 0; i < nCopied; ++i) {
    Copy.nTrailingZeros = pFrom[i] == 0 ? Copy.nTrailingZeros + 1 : 0;
  }
  if (Copy.nTrailingZeros > 2) Copy.nTrailingZeros = 2;
}

}  // namespace

ULONG InsertEmulationPreventionWith(COPY_UNTIL_ESCAPE_ROUTINE CopyUntilEscape, PUCHAR pDestination,
                                    const UCHAR* pSource, ULONG nCount, ULONG nLimit) {
  if (pDestination == nullptr || pSource == nullptr) return 0;
  EMULATION_PREVENTION_COPY Copy = {pDestination, pSource, nCount, nLimit, 0, 0, 0};
  while (!IsFinished(Copy)) {
    // Inside a zero run the bytes go one at a time; the bulk copy resumes after it.
    if (Copy.nTrailingZeros == 0) {
      CopyUpToEscape(CopyUntilEscape, Copy);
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
  static const COPY_UNTIL_ESCAPE_ROUTINE CopyUntilEscape = ChooseCopyUntilEscape();
  return InsertEmulationPreventionWith(CopyUntilEscape, pDestination, pSource, nCount, nLimit);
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
