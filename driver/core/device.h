// The per-card device object: CPCIBaseDevice holds the PCI resource, DMA and interrupt state,
// CDevice everything about channels, streams and settings. One flat non-paged block per card.
#pragma once

#include "driver/core/chip_work_area.h"
#include "driver/core/custom_property_state.h"
#include "driver/core/registry_settings.h"
#include "platform/kernel/wdm.h"

struct KSDEVICE;  // the class driver's device
struct MDL;
struct EPROCESS;
struct KSPIN;
struct StreamSlotTable;

// Vendor, device and subsystem identifiers; chip initialisation replaces the subsystem fields by
// the identification EEPROM bytes.
struct PciIdentity {
  USHORT VendorId;
  USHORT DeviceId;
  USHORT SubsystemId;
  UCHAR SubVendorLow;
  UCHAR SubVendorHigh;
  UCHAR RevisionId;
};

constexpr int kRegisterWindows = 4;
constexpr int kFrameBufferGroups = 8;
constexpr int kFrameBuffersPerGroup = 32;
constexpr int kDpcRingSize = 256;
constexpr int kMotionInputs = 4;
constexpr int kMotionWordsPerInput = 6;
constexpr int kVideoPinTableSize = 32;
constexpr int kAudioPinTableSize = 9;
constexpr int kOsdInputs = 8;
constexpr int kOsdLines = 16;
constexpr int kOsdLineBytes = 65;

struct RegisterWindow {
  LONGLONG PhysicalAddress;
  PVOID VirtualAddress;
  ULONG Length;
};

struct FrameBuffer {
  PVOID VirtualAddress;
  LONGLONG PhysicalAddress;
  ULONG Size;
  ULONG InUse;
};

class CPCIBaseDevice {
 public:
  // Plug and Play links.
  PDEVICE_OBJECT m_pPhysicalDeviceObject;
  PDEVICE_OBJECT m_pFunctionalDeviceObject;
  PDEVICE_OBJECT m_pNextDeviceObject;

  StreamSlotTable* m_pStreamSlotTable;
  PciIdentity* m_pPciIdentity;
  PKINTERRUPT m_pInterruptObject;

  // DMA.
  PDMA_ADAPTER m_pDmaAdapter;
  ULONG m_nMapRegisters;
  PVOID m_pCommonBuffer;
  LONGLONG m_nCommonBufferPhysical;
  ULONG m_nCommonBufferSize;

  RegisterWindow m_Windows[kRegisterWindows];

  FrameBuffer m_FrameBuffers[kFrameBufferGroups][kFrameBuffersPerGroup];
  ULONG m_nFrameBufferSize[kFrameBufferGroups];

  KDPC m_Dpc[kDpcRingSize];
  KSPIN_LOCK m_DpcLock;
  KSPIN_LOCK m_StreamPointerLock;

  ULONG m_nDeviceNumber;
  DEVICE_POWER_STATE m_nPowerState;
};

// One direction of the virtual camera: the application's section as the driver holds it. All
// empty while nothing is mapped. The view lives in Owner's address space, so it is unmapped there;
// OwnerFilter is the filter instance whose handle carried the map request.
struct VirtualSection {
  HANDLE Section;
  PVOID View;
  SIZE_T ViewSize;
  MDL* Mdl;
  PVOID SystemAddress;
  EPROCESS* Owner;
  PVOID OwnerFilter;
};

// What start-up derives per board to create its filters.
struct ProductProfile {
  ULONG IndexedFilters;
  ULONG VideoFilterCount;
  ULONG HasTuner;
  ULONG HasEncoderFilter;
  ULONG AudioFilterCount;
};

class CDevice : public CPCIBaseDevice, public RegistrySettings {
 public:
  KSDEVICE* m_pKsDevice;

  // Low 32 bits of the functional device object's address: makes the card's mediums unique.
  ULONG m_nMediumId;
  ULONG m_nFirstVideoFilterIndex;
  ULONG m_nFirstAudioFilterIndex;
  ProductProfile m_Profile;

  ChipWorkArea* m_pChipWorkArea;
  ULONG m_nBoardIndex;

  // Service thread.
  PKTHREAD m_pServiceThread;
  BOOLEAN m_bServiceThreadStop;
  KSEMAPHORE m_hServiceLock;

  // Watchdog: the duration lives in m_nCustomSoftwareWatchdogDurationProperty.
  ULONG m_nWatchdogControl;

  ULONG m_nSignalPresentMask;
  ULONG m_nMotionStatus[kMotionInputs][kMotionWordsPerInput];
  ULONG m_nRunningStreams;

  // Capture pins by stream slot (video) and by audio channel (8 = the virtual audio pin); an entry
  // marks its slot as in use. Guarded by m_PinMutex, which also serialises stream create/destroy.
  KSPIN* m_pVideoPinTable[kVideoPinTableSize];
  KSPIN* m_pAudioPinTable[kAudioPinTableSize];
  FAST_MUTEX m_PinMutex;
  // The virtual video pin; it streams outside the slot table, fed by pushes.
  KSPIN* m_pVirtualVideoPin;

  // The virtual camera's sections; the lock (a semaphore of one, so section calls stay at passive
  // level) serialises map, push, unmap and release, and is taken before the pin mutex.
  KSEMAPHORE m_VirtualCameraLock;
  VirtualSection m_VirtualVideoSection;
  VirtualSection m_VirtualAudioSection;

  // The capture streams' operations and fill steps (the board's media pipeline).
  const struct StreamPipeline* m_pStreamPipeline;

  // On-screen display text per input: lines 0-6 are shown; a set update flag asks for a new render.
  CHAR m_szOsdText[kOsdInputs][kOsdLines][kOsdLineBytes];
  ULONG m_nOsdUpdate[kOsdInputs][kOsdLines];

  // State of the custom property set that is not a registry setting.
  CustomPropertyState m_Custom;
};

constexpr ULONG kDeviceTag = POOL_TAG("Wdm ");
