// "set": writes an instance through the settings dialog's writer (the whole source, or nothing
// changed), after checking that the source gives text.
#include <objbase.h>

#include "admin/Commands.h"
#include "admin/Console.h"
#include "admin/Profile.h"
#include "errors/ComError.h"
#include "errors/MAPIErrorName.h"
#include "macro/Diagnosis.h"
#include "macro/SettingsStore.h"
#include "macro/SettingsWriter.h"
#include "macro/SourceReader.h"
#include "mapi/MAPISession.h"

namespace Admin {
namespace {

// The instance's format when none is asked for, by the component's own rule.
DWORD FormatToWrite(const std::string& keyPath, std::optional<DWORD> format) {
  if (format) return *format;
  CRegKey key;
  if (key.Open(HKEY_CURRENT_USER, keyPath.c_str(), KEY_READ) != ERROR_SUCCESS) return Settings::kFormatPlainText;
  return Settings::ReadReplacementFormat(key);
}

std::string Code(LONG error) {
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(error));
  return code;
}

int WriteFailure(const Settings::WriteResult& result) {
  std::string text = std::string("the values cannot be written: \"") + (result.name ? result.name : "") +
                     "\" failed (error " + Code(result.error) + ")";
  if (result.restored)
    text += "; the instance is as it was";
  else
    text += std::string(", and putting \"") + (result.restoreName ? result.restoreName : "") +
            "\" back failed (error " + Code(result.restoreError) + "): the instance may be incomplete";
  return Fail(text);
}

// What GetText gives after the write. Unchecked, a source without text here is what was
// asked for (a path that exists only on the target machines): written, with a warning.
int Report(const std::string& keyPath, bool checked) {
  const Diagnosis::InstanceDiagnosis diagnosis = Diagnosis::DiagnoseInstance(keyPath.c_str());
  if (diagnosis.finding.reason != Diagnosis::Reason::TextDelivered) {
    if (checked) return Fail("written, but GetText gives no text: " + Diagnosis::Describe(diagnosis.finding));
    Out("written\n");
    Warn("GetText gives no text here: " + Diagnosis::Describe(diagnosis.finding));
    return kOk;
  }
  Out("written: GetText gives " + std::to_string(diagnosis.length) + " characters of " +
      (diagnosis.rtf ? "RTF" : "plain text") + "\n");
  return kOk;
}

// Finds a folder by its path below the store ("Inbox\Legal"; "/" separates too).
const ProfileFolder* FindFolder(const std::vector<ProfileFolder>& folders, const std::string& path) {
  for (const ProfileFolder& folder : folders) {
    if (folder.path == path) return &folder;
    if (path.compare(0, folder.path.size() + 1, folder.path + "\\") == 0)
      if (const ProfileFolder* found = FindFolder(folder.folders, path)) return found;
  }
  return nullptr;
}

std::string FolderPaths(const std::vector<ProfileFolder>& folders) {
  std::string list;
  for (const ProfileFolder& folder : folders) {
    list += (list.empty() ? "" : ", ") + ("\"" + folder.path + "\"");
    const std::string below = FolderPaths(folder.folders);
    if (!below.empty()) list += ", " + below;
  }
  return list;
}

}  // namespace

int SetFile(const std::string& keyPath, const std::string& quotedPath, std::optional<DWORD> format, bool check) {
  const std::string path = Utils::WithoutQuotes(quotedPath);
  if (path.empty()) return Fail("the file path is empty");
  if (path.size() >= Settings::kStringBufferBytes)
    return Fail("the file path has " + std::to_string(path.size()) + " characters; the component reads at most 519");
  // The host opens the file from its own current folder, not this one: only a path that
  // names the same file from anywhere can be checked here, and works for every host.
  if (!Diagnosis::IsAbsolutePath(path))
    return Fail("not written: \"" + path + "\" is not absolute; give the drive (C:\\...) or the share (\\\\server\\...)");
  const DWORD replacement = FormatToWrite(keyPath, format);
  if (check) {
    try {
      const SourceText source = Utils::ReadFileSource(CStringA(path), replacement);
      if (Diagnosis::TextLength(source) == 0) {
        Diagnosis::Finding why = source.why;
        if (source.kind != SourceText::Kind::None) why = {Diagnosis::Reason::NoText, "\"" + path + "\""};
        return Fail("not written: " + Diagnosis::Describe(why) + "; --no-check writes it anyway");
      }
    } catch (...) {
      return Fail("not written: the file cannot be read");
    }
  }
  CRegKey key;
  if (const LONG error = Settings::OpenInstanceKey(key, keyPath.c_str()); error != ERROR_SUCCESS)
    return Fail("not written: " + Diagnosis::Describe(Diagnosis::KeyFailure(error)));
  if (const Settings::WriteResult written = Settings::WriteFileSource(key, path.c_str(), replacement); !written.ok())
    return WriteFailure(written);
  key.DeleteValue(Settings::kFirstTime);  // configured: the dialog proposes no file over it
  key.Close();
  return Report(keyPath, check);
}

int SetMessage(const std::string& keyPath, const std::string& storeName, const std::string& folderPath,
               const std::string& subject, std::optional<DWORD> format, bool check) {
  std::string folderWanted = folderPath;
  for (char& c : folderWanted)
    if (c == '/') c = '\\';
  while (!folderWanted.empty() && folderWanted.front() == '\\') folderWanted.erase(0, 1);
  while (!folderWanted.empty() && folderWanted.back() == '\\') folderWanted.pop_back();

  Bytes storeId, messageId;
  std::string folderValue;
  const DWORD replacement = FormatToWrite(keyPath, format);
  try {
    COrvMAPISession session;
    std::vector<ProfileStore> stores;
    const HRESULT hr = ReadProfile(session.Session(), true, stores);
    if (FAILED(hr)) return Fail("the message stores cannot be listed (" + GetMAPIErrorName(hr) + ")");
    const ProfileStore* store = nullptr;
    std::string names;
    for (const ProfileStore& s : stores) {
      names += (names.empty() ? "\"" : ", \"") + s.name + "\"";
      if (s.name == storeName) store = &s;
    }
    if (!store) return Fail("no store \"" + storeName + "\" in the profile; it has " + names);
    if (FAILED(store->hr))
      return Fail("the store \"" + storeName + "\" does not open (" + GetMAPIErrorName(store->hr) + ")");
    const ProfileFolder* folder = FindFolder(store->folders, folderWanted);
    if (!folder)
      return Fail("no folder \"" + folderWanted + "\" in \"" + storeName + "\"; it has " + FolderPaths(store->folders));
    const ProfileMessage* message = nullptr;
    int matches = 0;
    for (const ProfileMessage& m : folder->messages)
      if (m.subject == subject) {
        message = &m;
        ++matches;
      }
    if (matches == 0) {
      std::string subjects;
      for (const ProfileMessage& m : folder->messages)
        subjects += (subjects.empty() ? "\"" : ", \"") + m.subject + "\"";
      return Fail("no message \"" + subject + "\" in \"" + folder->path + "\"; " +
                  (subjects.empty() ? std::string("it has no messages") : "it has " + subjects));
    }
    if (matches > 1)
      return Fail(std::to_string(matches) + " messages \"" + subject + "\" in \"" + folder->path +
                  "\"; give each a subject of its own");
    storeId = store->id;
    messageId = message->id;
    folderValue = "\\\\" + store->name + "\\" + folder->path;  // as the folder tree shows the path

    if (check) {
      CEntryIdBuffer storeBuffer(static_cast<ULONG>(storeId.size()), storeId.data());
      CEntryIdBuffer messageBuffer(static_cast<ULONG>(messageId.size()), messageId.data());
      const SourceText source = Utils::ReadMessageSource(session.Session(), storeBuffer, messageBuffer, replacement);
      if (Diagnosis::TextLength(source) == 0) {
        Diagnosis::Finding why = source.why;
        if (source.kind != SourceText::Kind::None) why = {Diagnosis::Reason::NoText, "\"" + subject + "\""};
        return Fail("not written: " + Diagnosis::Describe(why) + "; --no-check writes it anyway");
      }
    }
  } catch (const CComError& error) {
    return Fail(Diagnosis::Describe(Diagnosis::LogonFailure(error.Error())));
  } catch (...) {
    return Fail("the profile cannot be read");
  }

  CRegKey key;
  if (const LONG error = Settings::OpenInstanceKey(key, keyPath.c_str()); error != ERROR_SUCCESS)
    return Fail("not written: " + Diagnosis::Describe(Diagnosis::KeyFailure(error)));
  const CEntryIdBuffer store(static_cast<ULONG>(storeId.size()), storeId.data());
  const CEntryIdBuffer message(static_cast<ULONG>(messageId.size()), messageId.data());
  if (const Settings::WriteResult written =
          Settings::WriteMessageSource(key, store, message, CStringA(folderValue), replacement);
      !written.ok())
    return WriteFailure(written);
  key.DeleteValue(Settings::kFirstTime);
  key.Close();
  return Report(keyPath, check);
}

}  // namespace Admin
