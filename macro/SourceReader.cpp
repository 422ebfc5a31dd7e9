#include "macro/SourceReader.h"

SourceText ReadFileSource(const CStringA& path, DWORD format) { return SourceText(); }

SourceText ReadMessageSource(IMAPISession* session, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                             DWORD format) {
  return SourceText();
}
