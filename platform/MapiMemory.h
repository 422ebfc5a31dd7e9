#pragma once
// Owners of MAPI memory: a block from MAPIAllocateBuffer (or a provider's GetProps,
// HrGetOneProp, ...) freed with MAPIFreeBuffer, and a row set freed with FreeProws.
#include <windows.h>
#include <mapix.h>
#include <mapiutil.h>

#include <memory>

namespace Platform {

struct MapiBufferFree {
  void operator()(void* block) const noexcept {
    if (block) MAPIFreeBuffer(block);
  }
};
template <class T>
using MapiBuffer = std::unique_ptr<T, MapiBufferFree>;

struct RowSetFree {
  void operator()(SRowSet* rows) const noexcept {
    if (rows) FreeProws(rows);
  }
};
using RowSet = std::unique_ptr<SRowSet, RowSetFree>;

}  // namespace Platform
