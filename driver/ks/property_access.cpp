/*
 * Builds a UlongValues table: a two-list values block whose range list and default list point at
 * the object's own fields.
 */
#include "driver/ks/property_access.h"

UlongValues::UlongValues(ULONG Minimum, ULONG Maximum, ULONG DefaultValue) : Default(DefaultValue) {
  Range.SteppingDelta = 1;
  Range.Bounds.UnsignedMinimum = Minimum;
  Range.Bounds.UnsignedMaximum = Maximum;
  Lists[0] = {{KSPROPERTY_MEMBER_RANGES, sizeof(KSPROPERTY_STEPPING_LONG), 1, 0}, &Range};
  Lists[1] = {{KSPROPERTY_MEMBER_VALUES, sizeof(ULONG), 1, KSPROPERTY_MEMBER_FLAG_DEFAULT}, &Default};
  Values = {{KSPROPTYPESETID_General, VT_UI4, 0}, 2, Lists};
}
