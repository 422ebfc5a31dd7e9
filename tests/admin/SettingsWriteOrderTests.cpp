// The order in which "set" writes a source, in process through the write-fault hook: the
// source's values that change, "ReplFmtType", then "Type", with "Type" deleted first when the
// identifier group replaces other identifiers it names; a failure stops the writes where it
// happens and puts back what was written.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "macro/SettingsStore.h"
#include "macro/SettingsWriter.h"
#include "settings/RegistrySnapshot.h"
#include "support/TestSupport.h"

using TestSupport::ScratchKey;

namespace {

std::vector<std::string> g_calls;
std::string g_failOn;

LONG Record(const char* name) {
  g_calls.emplace_back(name);
  return g_failOn == name ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

class FaultScope {
 public:
  explicit FaultScope(const std::string& failOn) {
    g_calls.clear();
    g_failOn = failOn;
    m_previous = Settings::SetRegistryWriteFault(&Record);
  }
  ~FaultScope() { Settings::SetRegistryWriteFault(m_previous); }

 private:
  Settings::RegistryWriteFault m_previous;
};

bool HasValue(const CRegKey& key, const char* name) {
  return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

const BYTE kOldStore[] = {1, 2, 3, 4}, kOldMessage[] = {5, 6, 7, 8}, kNewMessage[] = {9, 9, 9, 9};

// An instance whose "Type" names a message (or a file) through the old identifiers.
void StoreOldSource(const ScratchKey& key, DWORD type) {
  key.SetDword("Type", type);
  key.SetDword("ReplFmtType", 0);
  key.SetString("Path", "C:\\old.rtf");
  key.SetDword("StoreID.cb", 4);
  key.SetBinary("StoreID.lpb", kOldStore, 4);
  key.SetDword("MsgID.cb", 4);
  key.SetBinary("MsgID.lpb", kOldMessage, 4);
}

using Names = std::vector<std::string>;

TEST(SettingsWriteOrder, MessageSourceWritesTheGroupBeforeFormatAndType) {
  struct Case {
    const char* label;
    DWORD storedType;
    const BYTE* message;
    Names calls;
  } cases[] = {
      // Only what changes is written: the store and the counts stay.
      {"other identifiers named by Type", 1, kNewMessage, {"Type", "MsgID.lpb", "Folder", "ReplFmtType", "Type"}},
      {"the same identifiers", 1, kOldMessage, {"Folder", "ReplFmtType"}},
      {"Type names a file", 0, kNewMessage, {"MsgID.lpb", "Folder", "ReplFmtType", "Type"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey scratch;
    StoreOldSource(scratch, c.storedType);
    CRegKey key;
    ASSERT_EQ(Settings::OpenInstanceKey(key, scratch.Path().c_str()), ERROR_SUCCESS);
    FaultScope record("");
    const Settings::WriteResult result = Settings::WriteMessageSource(key, CEntryIdBuffer(4, kOldStore),
                                                                      CEntryIdBuffer(4, c.message),
                                                                      CStringA("\\\\Mailbox\\Inbox"), 1);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(g_calls, c.calls);
    DWORD type = 9;
    EXPECT_TRUE(Settings::ReadDword(key, "Type", type));
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(Settings::ReadReplacementFormat(key), 1u);
  }
}

TEST(SettingsWriteOrder, AFailurePartWayPutsBackWhatWasWritten) {
  struct Case {
    const char* failOn;
    Names calls;  // the refused one, then the values put back, last written first
  } cases[] = {
      {"Type", {"Type"}},  // the delete fails: nothing else is touched
      {"MsgID.lpb", {"Type", "MsgID.lpb", "Type"}},
      {"Folder", {"Type", "MsgID.lpb", "Folder", "MsgID.lpb", "Type"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failOn);
    ScratchKey scratch;
    StoreOldSource(scratch, 1);
    const SettingsTest::Snapshot before = SettingsTest::ReadKey(scratch.Path());
    CRegKey key;
    ASSERT_EQ(Settings::OpenInstanceKey(key, scratch.Path().c_str()), ERROR_SUCCESS);
    Settings::WriteResult result;
    {
      FaultScope fail(c.failOn);
      result = Settings::WriteMessageSource(key, CEntryIdBuffer(4, kOldStore), CEntryIdBuffer(4, kNewMessage),
                                            CStringA("F"), 1);
    }
    EXPECT_EQ(result.error, ERROR_ACCESS_DENIED);
    EXPECT_STREQ(result.name, c.failOn);
    EXPECT_TRUE(result.restored);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(SettingsTest::ReadKey(scratch.Path()), before);
  }
}

TEST(SettingsWriteOrder, FileSourceWritesPathThenFormatThenType) {
  ScratchKey scratch;
  StoreOldSource(scratch, 1);
  CRegKey key;
  ASSERT_EQ(Settings::OpenInstanceKey(key, scratch.Path().c_str()), ERROR_SUCCESS);
  {
    FaultScope record("");
    EXPECT_TRUE(Settings::WriteFileSource(key, "C:\\new.rtf", 1).ok());
    EXPECT_EQ(g_calls, (Names{"Path", "ReplFmtType", "Type"}));
  }
  EXPECT_TRUE(HasValue(key, "MsgID.lpb")) << "the other source's values stay";
  {
    FaultScope fail("Path");
    const Settings::WriteResult result = Settings::WriteFileSource(key, "C:\\other.rtf", 0);
    EXPECT_STREQ(result.name, "Path");
    EXPECT_EQ(g_calls, Names{"Path"});
  }
  CStringA path;
  ASSERT_TRUE(Settings::ReadString(key, "Path", path));
  EXPECT_EQ(path.str(), "C:\\new.rtf");
}

TEST(SettingsWriteOrder, FolderIsFittedToWhatReadsBack) {
  ScratchKey scratch;
  CRegKey key;
  ASSERT_EQ(Settings::OpenInstanceKey(key, scratch.Path().c_str()), ERROR_SUCCESS);
  const std::string longFolder = "\\\\Mailbox\\" + std::string(600, 'f');
  ASSERT_TRUE(Settings::WriteMessageSource(key, CEntryIdBuffer(4, kOldStore), CEntryIdBuffer(4, kNewMessage),
                                           CStringA(longFolder), 0)
                  .ok());
  CStringA folder;
  ASSERT_TRUE(Settings::ReadString(key, "Folder", folder));
  EXPECT_EQ(folder.str(), longFolder.substr(0, Settings::kMaxStringChars));
}

}  // namespace
