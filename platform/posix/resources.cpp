// Resources of the running program, from the table it publishes (platform/posix/resources.h).
#include "platform/posix/resources.h"

#include "platform/posix/internal.h"

// No table unless the program provides one.
extern "C" __attribute__((weak)) const PosixResource* LfPosixResources(size_t* count) {
  *count = 0;
  return nullptr;
}

namespace {

// Only a to z are folded. The loop stops at the first terminator, and the last comparison holds
// only if both names end there: STAGE against stage2 leaves 0 against '2' and fails.
bool SameName(const wchar_t* a, const wchar_t* b) {
  auto fold = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (fold(*a) != fold(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

HRSRC WINAPI FindResourceW(HMODULE /*module*/, LPCWSTR name, LPCWSTR type) {
  size_t count = 0;
  const PosixResource* table = LfPosixResources(&count);
  if (table == nullptr) count = 0;
  bool typeSeen = false;
  for (size_t i = 0; i < count && IS_INTRESOURCE(type); ++i) {
    const PosixResource& entry = table[i];
    if (entry.typeId != static_cast<int>(reinterpret_cast<ULONG_PTR>(type))) continue;
    typeSeen = true;
    const bool match =
        IS_INTRESOURCE(name)
            ? entry.name == nullptr && entry.nameId == static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(name))
            : entry.name != nullptr && SameName(entry.name, name);
    // The handle is the address of the table entry itself, which SizeofResource and LoadResource
    // cast back, so the table must outlive it.
    if (match) return const_cast<PosixResource*>(&entry);
  }
  // A type that some entry has gives the name error; an absent type, a string type or an empty
  // table gives the type error.
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

DWORD WINAPI SizeofResource(HMODULE /*module*/, HRSRC resource) {
  if (resource == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<const PosixResource*>(resource)->size;
}

HGLOBAL WINAPI LoadResource(HMODULE /*module*/, HRSRC resource) {
  if (resource == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The table's own bytes, not a copy; LockResource hands the same pointer on.
  return const_cast<unsigned char*>(static_cast<const PosixResource*>(resource)->data);
}

LPVOID WINAPI LockResource(HGLOBAL resourceData) { return resourceData; }
