#pragma once
// The MAPI profile as the admin tool lists it: stores, their folders below the top of the
// information store, and (on request) the messages with their entry identifiers.
#include <windows.h>

#include <string>
#include <vector>

#include "mapi/MapiHeaders.h"

namespace Admin {

using Bytes = std::vector<BYTE>;

struct ProfileMessage {
  std::string subject, messageClass;
  Bytes id;
};

struct ProfileFolder {
  std::string name;
  std::string path;  // below the store, "Inbox\Legal"
  Bytes id;
  std::vector<ProfileFolder> folders;
  std::vector<ProfileMessage> messages;
};

struct ProfileStore {
  std::string name;
  bool isDefault = false;
  Bytes id;           // the store's own PR_ENTRYID, as the folder tree keeps it
  HRESULT hr = S_OK;  // a store that does not open keeps its failure here
  std::vector<ProfileFolder> folders;
};

// Reads every store of the session; a store or folder that fails is kept with what it gave.
HRESULT ReadProfile(IMAPISession* session, bool withMessages, std::vector<ProfileStore>& stores);

std::string Hex(const Bytes& bytes);

}  // namespace Admin
