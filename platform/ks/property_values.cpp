// Basic support and default values, answered from an item's values table: a KSPROPERTY_DESCRIPTION
// followed by each member list (its header, then its members). Basic support describes the
// lists of ranges and values, default values the lists flagged as defaults. A buffer of one ULONG
// receives the access flags only; a buffer that holds the description but not every list
// receives the description and the lists that fit.
#include <cstring>
#include <vector>

#include "platform/ks/property_dispatch.h"

namespace ksim::ks {

namespace {

ULONG AccessFlags(const KSPROPERTY_ITEM& item) {
  ULONG flags = KSPROPERTY_TYPE_BASICSUPPORT;
  if (item.GetPropertyHandler != nullptr) flags |= KSPROPERTY_TYPE_GET;
  if (item.SetPropertyHandler != nullptr) flags |= KSPROPERTY_TYPE_SET;
  return flags;
}

ULONG MembersBytes(const KSPROPERTY_MEMBERSLIST& list) {
  return list.MembersHeader.MembersSize * list.MembersHeader.MembersCount;
}

NTSTATUS Describe(const KSPROPERTY_ITEM& item, bool defaults, PVOID data, ULONG length, ULONG_PTR* information) {
  std::vector<const KSPROPERTY_MEMBERSLIST*> lists;
  KSIDENTIFIER type{KSPROPTYPESETID_General, VT_ILLEGAL, 0};
  if (item.Values != nullptr) {
    type = item.Values->PropTypeSet;
    for (ULONG i = 0; i < item.Values->MembersListCount; ++i) {
      const KSPROPERTY_MEMBERSLIST& list = item.Values->MembersList[i];
      bool is_default = (list.MembersHeader.Flags & KSPROPERTY_MEMBER_FLAG_DEFAULT) != 0;
      if (is_default == defaults) lists.push_back(&list);
    }
  }
  if (defaults && lists.empty()) return STATUS_NOT_FOUND;
  ULONG total = sizeof(KSPROPERTY_DESCRIPTION);
  for (const auto* list : lists) total += sizeof(KSPROPERTY_MEMBERSHEADER) + MembersBytes(*list);

  if (length == 0) {
    *information = total;
    return STATUS_BUFFER_OVERFLOW;
  }
  if (length == sizeof(ULONG) && !defaults) {
    ULONG flags = AccessFlags(item);
    std::memcpy(data, &flags, sizeof flags);
    *information = sizeof flags;
    return STATUS_SUCCESS;
  }
  if (length < sizeof(KSPROPERTY_DESCRIPTION)) return STATUS_BUFFER_TOO_SMALL;
  KSPROPERTY_DESCRIPTION description{AccessFlags(item), total, type, static_cast<ULONG>(lists.size()), 0};
  auto* out = static_cast<char*>(data);
  std::memcpy(out, &description, sizeof description);
  ULONG offset = sizeof description;
  for (const auto* list : lists) {
    ULONG bytes = MembersBytes(*list);
    if (length - offset < sizeof(KSPROPERTY_MEMBERSHEADER) + bytes) break;
    std::memcpy(out + offset, &list->MembersHeader, sizeof(KSPROPERTY_MEMBERSHEADER));
    offset += sizeof(KSPROPERTY_MEMBERSHEADER);
    if (bytes != 0) std::memcpy(out + offset, list->Members, bytes);
    offset += bytes;
  }
  *information = offset;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS AnswerBasicSupport(const KSPROPERTY_ITEM& item, PVOID data, ULONG length, ULONG_PTR* information) {
  return Describe(item, false, data, length, information);
}

NTSTATUS AnswerDefaultValues(const KSPROPERTY_ITEM& item, PVOID data, ULONG length, ULONG_PTR* information) {
  return Describe(item, true, data, length, information);
}

}  // namespace ksim::ks
