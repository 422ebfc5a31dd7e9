// Times GetText through COM under Wine: a 100 KB disclaimer from a stored message against
// the same RTF from a file, in one run, and prints the ratio.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/MacroExt.h"
#include "standins/mapi32/StandinMapi.h"

namespace {

constexpr int kRounds = 7;
constexpr int kCallsPerRound = 40;

std::string RealisticRtf(size_t size) {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Tahoma;}{\\f1\\froman Georgia;}}"
      "{\\colortbl;\\red31\\green78\\blue121;\\red89\\green89\\blue89;}\\pard\\f0\\fs16\\cf2 ";
  const std::string paragraph =
      "This e-mail and any attachments are confidential and intended solely for the addressee. "
      "{\\b If you have received it in error\\b0}, please notify the sender and delete it. "
      "Vertraulichkeit: ausschlie\\u223?lich f\\u252?r den Empf\\u228?nger bestimmt.\\par\n";
  while (rtf.size() + paragraph.size() + 1 < size) rtf += paragraph;
  return rtf + "}";
}

void SetValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
  RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
}

HKEY Instance(const char* path) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return key;
}

double MedianMillisPerCall(IMacroExt2* macro, const wchar_t* keyPath) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  BSTR key = SysAllocString(keyPath), empty = SysAllocString(L"");
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < kCallsPerRound; ++i) {
      BSTR text = nullptr;
      macro->GetText(nullptr, empty, empty, key, &text);
      SysFreeString(text);
    }
    QueryPerformanceCounter(&end);
    rounds.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                     static_cast<double>(frequency.QuadPart) / kCallsPerRound);
  }
  SysFreeString(key);
  SysFreeString(empty);
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::string rtf = RealisticRtf(100 * 1024);

  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string file = std::string(temp) + "halvern-bench.rtf";
  std::ofstream(file, std::ios::binary).write(rtf.data(), static_cast<std::streamsize>(rtf.size()));

  CLSID clsid;
  IMacroExt2* macro = nullptr;
  if (FAILED(CLSIDFromProgID(L"Brevan.DisclaimerMacro", &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMacroExt2, reinterpret_cast<void**>(&macro)))) {
    fputs("bench: the component is not registered\n", stderr);
    return 1;
  }
  StandinMapiApi mapi;
  std::string escaped;
  for (char c : rtf) {
    if (c == '\\' || c == '"') escaped += '\\';
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  const std::string storeId = "0000000011223344556677889900AABBCCDDEEFF0102030405060708";
  const std::string messageId = "0000000011223344556677889900AABBCCDDEEFF0000000000000001";
  const std::string fixture = "{\"stores\":[{\"name\":\"Bench\",\"default\":true,\"entryId\":\"" + storeId +
                              "\",\"folders\":[{\"name\":\"Inbox\",\"messages\":[{\"entryId\":\"" + messageId +
                              "\",\"subject\":\"bench\",\"body\":\"" + escaped + "\"}]}]}]}";
  if (!mapi.ok() || FAILED(mapi.LoadFixture(fixture))) {
    fprintf(stderr, "bench: fixture not loaded: %s\n", mapi.LastLoadError().c_str());
    return 1;
  }

  const DWORD file0 = 0, message1 = 1, rtfFormat = 1;
  HKEY fileKey = Instance("Software\\HalvernBench\\File");
  SetValue(fileKey, "Type", REG_DWORD, &file0, 4);
  SetValue(fileKey, "ReplFmtType", REG_DWORD, &rtfFormat, 4);
  SetValue(fileKey, "Path", REG_SZ, file.c_str(), static_cast<DWORD>(file.size() + 1));
  RegCloseKey(fileKey);
  std::vector<BYTE> store, message;
  for (size_t i = 0; i < storeId.size(); i += 2) store.push_back(static_cast<BYTE>(std::stoi(storeId.substr(i, 2), nullptr, 16)));
  for (size_t i = 0; i < messageId.size(); i += 2) message.push_back(static_cast<BYTE>(std::stoi(messageId.substr(i, 2), nullptr, 16)));
  const DWORD storeCb = static_cast<DWORD>(store.size()), messageCb = static_cast<DWORD>(message.size());
  HKEY messageKey = Instance("Software\\HalvernBench\\Message");
  SetValue(messageKey, "Type", REG_DWORD, &message1, 4);
  SetValue(messageKey, "ReplFmtType", REG_DWORD, &rtfFormat, 4);
  SetValue(messageKey, "StoreID.cb", REG_DWORD, &storeCb, 4);
  SetValue(messageKey, "StoreID.lpb", REG_BINARY, store.data(), storeCb);
  SetValue(messageKey, "MsgID.cb", REG_DWORD, &messageCb, 4);
  SetValue(messageKey, "MsgID.lpb", REG_BINARY, message.data(), messageCb);
  RegCloseKey(messageKey);

  BSTR check = nullptr, key = SysAllocString(L"Software\\HalvernBench\\Message"), empty = SysAllocString(L"");
  macro->GetText(nullptr, empty, empty, key, &check);
  const bool same = check && SysStringLen(check) == rtf.size();
  SysFreeString(check);
  SysFreeString(key);
  SysFreeString(empty);
  if (!same) {
    fputs("bench: the message body did not arrive whole\n", stderr);
    return 1;
  }

  const double fromFile = MedianMillisPerCall(macro, L"Software\\HalvernBench\\File");
  const double fromMessage = MedianMillisPerCall(macro, L"Software\\HalvernBench\\Message");
  printf("GetText, 100 KB RTF disclaimer (median of %d rounds of %d calls, under Wine)\n", kRounds, kCallsPerRound);
  printf("  from a file:            %8.3f ms per call\n", fromFile);
  printf("  from a stored message:  %8.3f ms per call\n", fromMessage);
  printf("  message / file:         %8.2fx\n", fromMessage / fromFile);

  macro->Release();
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\HalvernBench");
  DeleteFileA(file.c_str());
  CoUninitialize();
  return 0;
}
