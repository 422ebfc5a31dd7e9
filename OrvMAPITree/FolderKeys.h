#pragma once
// Folder keys and folder types.
//
// The key of a folder is the CRC-32 (zlib's) of its store entry ID's bytes followed
// directly by its folder entry ID's bytes. It is the fast index of the control's tables,
// not an identity: two folders can share a key, so a record is found by its key and then
// told apart from the others under that key by the bytes of its two entry IDs.
#include <windows.h>
#include <mapidefs.h>

#include <vector>

namespace OrvTree {

// CRC-32 of ISO-HDLC over the two byte runs, one after the other.
ULONG FolderKey(const SBinary& storeEntryId, const SBinary& folderEntryId) noexcept;

// The same bytes in the same count.
bool SameBytes(const SBinary& a, const SBinary& b) noexcept;
bool SameBytes(const std::vector<BYTE>& a, const SBinary& b) noexcept;

// The folder type of a container class: the first prefix that matches from the first
// character, case-sensitive, in the order IPF.Note, IPF.Task, IPF.StickyNote,
// IPF.Appointment, IPF.Contact, IPF.Journal; ftOther for anything else.
ULONG FolderTypeOfClass(const char* containerClass) noexcept;

}  // namespace OrvTree
