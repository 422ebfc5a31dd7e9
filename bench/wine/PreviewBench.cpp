// The settings dialog choosing a 5 MB text-heavy RTF file under Wine, in both formats: how
// long the dialog takes to answer again (the click handled, the preview laid out to its end)
// beside the source read GetText does for the same file. In process, with the stand-in
// provider and the UI driver of the tests.
#include <windows.h>
#include <richedit.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/wine/Clock.h"
#include "mapi/MAPISession.h"
#include "macro/SourceReader.h"
#include "platform/FileDialog.h"
#include "res/DialogIds.h"
#include "standins/mapi32/StandinMapi.h"
#include "ui/HalvernDlg.h"
#include "uidriver/UiDriver.h"

namespace {

constexpr char kCaption[] = "Settings of %DISCLAIMER% macro";
constexpr int kRounds = 5;

// Many short paragraphs of formatted text, as a long legal notice is.
std::string TextHeavyRtf(size_t size) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Tahoma;}}\\pard\\f0\\fs16 ";
  const std::string paragraph =
      "This e-mail and any attachments are confidential. {\\b If you received it in error\\b0}, "
      "please tell the sender and delete it.\\par\n";
  while (rtf.size() + paragraph.size() + 1 < size) rtf += paragraph;
  return rtf + "}";
}

std::string g_answer;
bool Pick(OPENFILENAMEA& ofn) {
  lstrcpynA(ofn.lpstrFile, g_answer.c_str(), static_cast<int>(ofn.nMaxFile));
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Milliseconds from sending "Select..." until the dialog answers with the preview laid out.
double ChooseFileMs(HWND dialog) {
  HWND preview = GetDlgItem(dialog, IDC_PREVIEW);
  DWORD_PTR result = 0;
  const double start = Seconds();
  SendMessageTimeoutA(dialog, WM_COMMAND, MAKEWPARAM(IDC_SELECT_FILE, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_SELECT_FILE)), SMTO_NORMAL, 600000, &result);
  // The last line's position needs the whole text laid out.
  SendMessageTimeoutA(preview, EM_LINEINDEX, static_cast<WPARAM>(-1), 0, SMTO_NORMAL, 600000, &result);
  SendMessageTimeoutA(preview, WM_VSCROLL, SB_BOTTOM, 0, SMTO_NORMAL, 600000, &result);
  SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 600000, &result);
  return 1000.0 * (Seconds() - start);
}

}  // namespace

int main() {
  StandinMapiApi mapi;
  if (!mapi.ok() || FAILED(mapi.LoadFixture(""))) {
    std::fputs("bench: the stand-in provider is not loaded\n", stderr);
    return 1;
  }
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  g_answer = std::string(temp) + "halvern-preview-bench.rtf";
  const std::string rtf = TextHeavyRtf(5 * 1024 * 1024);
  std::ofstream(g_answer, std::ios::binary).write(rtf.data(), static_cast<std::streamsize>(rtf.size()));
  Platform::SetFileDialogHandler(&Pick);

  const char* keyPath = "Software\\HalvernBench\\Preview";
  std::printf("Settings dialog, choosing a %.1f MB text-heavy RTF file (median of %d, under Wine)\n",
              static_cast<double>(rtf.size()) / (1024.0 * 1024.0), kRounds);
  int status = 0;
  for (DWORD format : {1u, 0u}) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const DWORD file = 0;
    RegSetValueExA(key, "Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&file), 4);
    RegSetValueExA(key, "ReplFmtType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&format), 4);
    RegCloseKey(key);

    std::vector<double> read, dialog;
    for (int r = 0; r < kRounds; ++r) {
      const double start = Seconds();
      const SourceText text = Utils::ReadFileSource(CStringA(g_answer), format);
      read.push_back(1000.0 * (Seconds() - start));
      if (text.kind != SourceText::Kind::Narrow || text.narrow.IsEmpty()) {
        std::fputs("bench: the file gives no text\n", stderr);
        return 1;
      }
    }
    {
      UiDriver::UiThread ui([keyPath] {
        COrvMAPISession session;
        CHalvernDlg settings(session.Session(), CStringA(keyPath), nullptr);
        return settings.DoModal();
      });
      HWND dlg = UiDriver::WaitForDialog(ui.Id(), kCaption);
      for (int r = 0; r < kRounds; ++r) dialog.push_back(ChooseFileMs(dlg));
      ui.PressKey(dlg, VK_ESCAPE);
      ui.Join();
    }
    const double answer = Median(dialog);
    std::printf("  %-11s source read (GetText's) %8.1f ms   dialog answers after %8.1f ms   %s\n",
                format ? "as RTF:" : "as text:", Median(read), answer, answer <= 200.0 ? "within 200 ms" : "OVER 200 ms");
    if (answer > 200.0) status = 1;
  }
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\HalvernBench");
  DeleteFileA(g_answer.c_str());
  return status;
}
