#pragma once
// Folder entry IDs that share a folder key. The key is a CRC-32, so for any store and
// folder entry ID another folder entry ID of the same length has the same key: change one
// byte, then set the last four bytes so that the CRC register comes back to its value.
#include <windows.h>

#include <vector>

namespace TreeTesting {

// The CRC-32 (zlib's) of a followed by b.
ULONG Crc32Of(const std::vector<BYTE>& a, const std::vector<BYTE>& b);

// A folder entry ID of folder's length (at least 5 bytes) that differs from it in byte
// `changed` (not one of the last four) and in its last four bytes, with the same key
// under `store`.
std::vector<BYTE> CollidingFolderId(const std::vector<BYTE>& store, const std::vector<BYTE>& folder, size_t changed);

}  // namespace TreeTesting
