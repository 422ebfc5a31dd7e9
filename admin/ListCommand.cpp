// "list": the profile's stores and folders, with the values to give "StoreID.lpb" and
// "MsgID.lpb" by hand; "set --message" finds the same objects by name.
#include "admin/Commands.h"
#include "admin/Console.h"
#include "admin/Profile.h"
#include "errors/ComError.h"
#include "errors/MAPIErrorName.h"
#include "macro/Diagnosis.h"
#include "mapi/MAPISession.h"

namespace Admin {
namespace {

void PrintFolders(const std::vector<ProfileFolder>& folders, const std::string& indent) {
  for (const ProfileFolder& folder : folders) {
    Out(indent + "folder \"" + folder.path + "\"\n");
    for (const ProfileMessage& message : folder.messages)
      Out(indent + "  message \"" + message.subject + "\" class=" + message.messageClass +
          " MsgID.cb=" + std::to_string(message.id.size()) + " MsgID.lpb=" + Hex(message.id) + "\n");
    PrintFolders(folder.folders, indent + "  ");
  }
}

}  // namespace

int List(bool withMessages) {
  try {
    COrvMAPISession session;
    std::vector<ProfileStore> stores;
    const HRESULT hr = ReadProfile(session.Session(), withMessages, stores);
    if (FAILED(hr)) return Fail("the message stores cannot be listed (" + GetMAPIErrorName(hr) + ")");
    for (const ProfileStore& store : stores) {
      Out("store \"" + store.name + "\"" + (store.isDefault ? " (default)" : "") +
          " StoreID.cb=" + std::to_string(store.id.size()) + " StoreID.lpb=" + Hex(store.id) + "\n");
      if (FAILED(store.hr)) Out("  does not open: " + GetMAPIErrorName(store.hr) + "\n");
      PrintFolders(store.folders, "  ");
    }
    return kOk;
  } catch (const CComError& error) {
    return Fail(Diagnosis::Describe(Diagnosis::LogonFailure(error.Error())));
  } catch (...) {
    return Fail("the profile cannot be read");
  }
}

}  // namespace Admin
