// The message selection dialog on large folders under Wine, with the stand-in provider:
// the loader alone (no controls: the baseline) against the real dialog from the folder's
// selection to the end of its load, for 10,000 and 100,000 matching items. Meanwhile a
// second thread samples how long the dialog's thread takes to answer a message. Also the
// process's memory growth, and how long Cancel, OK and closing the window take to end a
// 100,000-item load. Prints rows per second, the ratios to the baseline and beside them the
// longest the dialog's thread took to answer.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/wine/Clock.h"
#include "mapi/EntryIdBuffer.h"
#include "mapi/MAPISession.h"
#include "res/DialogIds.h"
#include "standins/mapi32/StandinMapi.h"
#include "ui/MessageListLoader.h"
#include "ui/SelectMsgDlg.h"
#include "uidriver/UiDriver.h"

namespace {

constexpr char kCaption[] = "Select the message for signature";
const std::string kStoreHex = "0000000011223344556677889900AABBCCDDEEFF0102030405060708";

// Committed private memory of the process (heaps, stacks, the provider's data), from a
// walk of the address space: Wine leaves the process counters' private usage at 0.
double PrivateMB() {
  double bytes = 0;
  MEMORY_BASIC_INFORMATION info{};
  for (const char* at = nullptr; VirtualQuery(at, &info, sizeof(info)) == sizeof(info);
       at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) bytes += static_cast<double>(info.RegionSize);
    if (static_cast<const char*>(info.BaseAddress) + info.RegionSize < at) break;
  }
  return bytes / (1024.0 * 1024.0);
}

std::vector<BYTE> Hex(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// One store "Bench" with the folder "Items" of `count` notes and as many contacts, which
// the restriction leaves out: the provider's table restricts twice as many rows.
std::string Fixture(int count) {
  std::string contacts;
  contacts.reserve(static_cast<size_t>(count) * 56);
  for (int i = 1; i <= count; ++i) {
    if (i > 1) contacts += ',';
    contacts += "{\"class\":\"IPM.Contact\",\"subject\":\"Contact " + std::to_string(i) + "\",\"size\":2048}";
  }
  return "{\"stores\":[{\"name\":\"Bench\",\"default\":true,\"entryId\":\"" + kStoreHex +
         "\",\"folders\":[{\"name\":\"Items\",\"containerClass\":\"IPF.Note\",\"entryId\":\"" + kStoreHex.substr(0, 40) +
         "00000000000000F1\",\"messages\":[" + contacts + "],\"generatedMessages\":{\"count\":" + std::to_string(count) +
         ",\"subject\":\"Quarterly report for the northern region, item\",\"size\":24576}}]}]}";
}

struct Measure {
  double seconds = 0;
  double memoryMB = 0;
  double worstAnswerMs = 0;
  size_t rows = 0;
};

// The loader alone on a worker thread, as the dialog runs it, with no window to tell.
Measure Baseline(int count) {
  Measure m;
  COrvMAPISession session;
  const std::vector<BYTE> store = Hex(kStoreHex), folder = Hex(kStoreHex.substr(0, 40) + "00000000000000F1");
  CEntryIdBuffer storeId(static_cast<ULONG>(store.size()), store.data());
  CEntryIdBuffer folderId(static_cast<ULONG>(folder.size()), folder.data());
  auto rows = std::make_unique<CMessageRows>();
  volatile LONG stop = 0;
  Utils::LoadRequest request{session.Session(), &storeId, &folderId, rows.get(), &stop, {}};
  const double memory = PrivateMB();
  const double start = Seconds();
  std::thread worker([&] { Utils::LoadFolderMessages(request); });
  worker.join();
  m.seconds = Seconds() - start;
  m.memoryMB = PrivateMB() - memory;
  m.rows = rows->Size();
  return m;
}

// Sends WM_NULL to the window every few milliseconds and keeps the longest answer.
class AnswerSampler {
 public:
  explicit AnswerSampler(HWND window) : m_window(window), m_thread([this] { Run(); }) {}
  ~AnswerSampler() { Stop(); }
  double Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_worstMs;
  }

 private:
  void Run() {
    while (!m_stop) {
      const double start = Seconds();
      DWORD_PTR result = 0;
      if (!SendMessageTimeoutA(m_window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result)) break;
      m_worstMs = std::max(m_worstMs, (Seconds() - start) * 1000.0);
      Sleep(5);
    }
  }
  HWND m_window;
  std::atomic<bool> m_stop{false};
  double m_worstMs = 0;
  std::thread m_thread;
};

struct OpenDialog {
  std::unique_ptr<UiDriver::UiThread> ui;
  std::atomic<double> ended{0};
  HWND dlg = nullptr, tree = nullptr, list = nullptr, progress = nullptr;
  HTREEITEM folder = nullptr;

  void Open() {
    ui = std::make_unique<UiDriver::UiThread>([this] {
      COrvMAPISession session;
      INT_PTR result;
      {
        CSelectMsgDlg dialog(session.Session(), nullptr);
        result = dialog.DoModal();
        ended = Seconds();  // the modal loop has ended; the rows go with the dialog object
      }
      return result;
    });
    dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    tree = UiDriver::WaitForControl(dlg, IDC_FOLDER_TREE);
    list = UiDriver::WaitForControl(dlg, IDC_MESSAGE_LIST);
    progress = UiDriver::WaitForControl(dlg, IDC_LOAD_PROGRESS);
    folder = UiDriver::FindTreeItem(tree, {"Bench", "Items"});
  }
  bool Loaded(int count) const { return UiDriver::ListCount(list) == count && !IsWindowVisible(progress); }
};

Measure DialogLoad(int count) {
  Measure m;
  OpenDialog d;
  d.Open();
  const double memory = PrivateMB();
  AnswerSampler sampler(d.dlg);
  const double start = Seconds();
  UiDriver::SelectTreeItem(d.tree, d.folder);
  while (!d.Loaded(count)) Sleep(2);
  m.seconds = Seconds() - start;
  m.worstAnswerMs = sampler.Stop();
  m.memoryMB = PrivateMB() - memory;
  m.rows = static_cast<size_t>(UiDriver::ListCount(d.list));
  UiDriver::SelectListItem(d.list, count - 1);
  UiDriver::Click(d.dlg, IDOK);
  d.ui->Join(60000);
  return m;
}

// Milliseconds from the request to the end of the modal loop, asked when a quarter of
// the rows is listed.
double EndDuringLoad(int count, const char* how) {
  OpenDialog d;
  d.Open();
  UiDriver::SelectTreeItem(d.tree, d.folder);
  while (UiDriver::ListCount(d.list) < count / 4) Sleep(2);
  if (std::string(how) == "OK") UiDriver::SelectListItem(d.list, 1);
  const double start = Seconds();
  if (std::string(how) == "OK")
    PostMessageA(d.dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  else if (std::string(how) == "Cancel")
    PostMessageA(d.dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  else
    PostMessageA(d.dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
  while (d.ended == 0) Sleep(1);
  const double ms = (d.ended - start) * 1000.0;
  d.ui->Join(60000);
  return ms;
}

}  // namespace

int main() {
  StandinMapiApi mapi;
  if (!mapi.ok()) {
    fputs("bench: the stand-in mapi32.dll is not loaded\n", stderr);
    return 1;
  }
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  printf("Message list, select to load-done under Wine (stand-in provider)\n");
  printf("  %-8s %-18s %9s %11s %8s %13s %11s\n", "items", "", "seconds", "rows/s", "x base", "worst answer",
         "memory MB");
  bool ok = true;
  for (int count : {10000, 100000}) {
    if (FAILED(mapi.LoadFixture(Fixture(count)))) {
      fprintf(stderr, "bench: fixture not loaded: %s\n", mapi.LastLoadError().c_str());
      return 1;
    }
    try {
      // Each run starts from the same state: an empty call log, the folder's contents
      // rows built in the provider, the dialog's one-time costs paid (a first run of each).
      Baseline(count);
      mapi.ClearCallLog();
      const Measure base = Baseline(count);
      mapi.ClearCallLog();
      DialogLoad(count);
      mapi.ClearCallLog();
      const Measure dialog = DialogLoad(count);
      printf("  %-8d %-18s %9.3f %11.0f %8s %13s %11.1f\n", count, "loader alone", base.seconds,
             base.rows / base.seconds, "1.00", "-", base.memoryMB);
      printf("  %-8d %-18s %9.3f %11.0f %8.2f %10.1f ms %11.1f%s\n", count, "dialog", dialog.seconds,
             dialog.rows / dialog.seconds, dialog.seconds / base.seconds, dialog.worstAnswerMs, dialog.memoryMB,
             count == 10000 ? "  goal <= 2x, < 100 ms" : "");
      printf("  %-8s %-18s memory growth dialog / loader alone: %.2fx\n", "", "",
             base.memoryMB > 0 ? dialog.memoryMB / base.memoryMB : 0.0);
      ok = ok && base.rows == static_cast<size_t>(count) && dialog.rows == static_cast<size_t>(count);
    } catch (const std::exception& e) {
      fprintf(stderr, "bench: %s\n", e.what());
      return 1;
    }
  }
  printf("  ending a 100000-item load when a quarter is listed (request to the end of the dialog):\n");
  try {
    for (const char* how : {"Cancel", "OK", "close"}) {
      mapi.ClearCallLog();
      printf("    %-8s %8.1f ms\n", how, EndDuringLoad(100000, how));
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
  const StandinMapiCounts c = mapi.Counts();
  if (c.liveObjects || c.liveBuffers || c.initializeBalance || c.uninitializedCalls) {
    fprintf(stderr, "bench: the provider did not get everything back\n");
    return 1;
  }
  return ok ? 0 : 1;
}
