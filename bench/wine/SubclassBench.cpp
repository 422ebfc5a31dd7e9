// Times one message (TVM_GETITEMSTATE) to tree controls under Wine, side by side in one
// run: a bare tree, a tree bound to a CWnd with a message map (as the folder tree is), and
// a tree subclassed through comctl32's SetWindowSubclass with a procedure that only passes
// the message on. Prints microseconds per message and each against the bare tree; the CWnd
// tree should cost at most 3 times the bare one.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/Controls.h"

namespace {

constexpr int kRounds = 7;
constexpr int kMessagesPerRound = 2000;
constexpr double kGoal = 3.0;

// A tree with a message map of the folder tree's shape: reflected notifications and
// messages of its own, none of which the timed message hits.
class CMappedTree : public CTreeCtrl {
 public:
  static const Platform::MessageMap* GetThisMessageMap() {
    static const Platform::MessageEntry entries[] = {
        Platform::OnReflectNotify<&CMappedTree::OnItemExpanding>(TVN_ITEMEXPANDINGA),
        Platform::OnReflectNotify<&CMappedTree::OnItemExpanding>(TVN_ITEMEXPANDINGW),
        Platform::OnReflectNotify<&CMappedTree::OnCustomDraw>(NM_CUSTOMDRAW),
        Platform::OnMessage<&CMappedTree::OnKeyDown>(WM_KEYDOWN),
        Platform::OnMessage<&CMappedTree::OnKeyDown>(WM_LBUTTONDOWN),
    };
    static const Platform::MessageMap map{CTreeCtrl::GetThisMessageMap(), entries};
    return &map;
  }
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 private:
  void OnItemExpanding(NMHDR*, LRESULT* result) { *result = 0; }
  void OnCustomDraw(NMHDR*, LRESULT* result) { *result = CDRF_DODEFAULT; }
  LRESULT OnKeyDown(WPARAM, LPARAM) { return Default(); }
};

// The parent, bound like a dialog, so that the trees' notifications are offered back to them.
class CHost : public CWnd {};

LRESULT CALLBACK PassOn(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

HWND CreateTree(HWND parent, int id) {
  HWND tree = ::CreateWindowExA(0, WC_TREEVIEWA, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES, 0,
                                id * 100, 200, 100, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                nullptr, nullptr);
  TVINSERTSTRUCTA insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<char*>("Inbox");
  ::SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert));
  return tree;
}

double MicrosPerMessage(HWND tree) {
  const auto item = static_cast<WPARAM>(::SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  for (int i = 0; i < kMessagesPerRound; ++i) ::SendMessageA(tree, TVM_GETITEMSTATE, item, TVIS_SELECTED);
  ::QueryPerformanceCounter(&end);
  return 1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) /
         kMessagesPerRound;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TREEVIEW_CLASSES};
  ::InitCommonControlsEx(&icc);
  HWND parent = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 400, nullptr, nullptr, nullptr, nullptr);
  if (!parent) {
    std::printf("subclass_bench: no window could be created (no display?)\n");
    return 1;
  }
  CHost host;
  host.SubclassWindow(parent);
  HWND bare = CreateTree(parent, 1);
  HWND mapped = CreateTree(parent, 2);
  HWND comctl = CreateTree(parent, 3);
  CMappedTree mappedTree;
  if (!mappedTree.SubclassWindow(mapped) || !::SetWindowSubclass(comctl, &PassOn, 1, 0)) {
    std::printf("subclass_bench: subclassing failed\n");
    return 1;
  }

  std::vector<double> bareTimes, mappedTimes, comctlTimes;
  for (int r = 0; r < kRounds; ++r) {
    bareTimes.push_back(MicrosPerMessage(bare));
    mappedTimes.push_back(MicrosPerMessage(mapped));
    comctlTimes.push_back(MicrosPerMessage(comctl));
  }
  const double b = Median(bareTimes), m = Median(mappedTimes), c = Median(comctlTimes);
  std::printf("TVM_GETITEMSTATE to a tree control, median of %d rounds of %d messages\n", kRounds,
              kMessagesPerRound);
  std::printf("%-36s %10s %10s\n", "tree", "us/msg", "x bare");
  std::printf("%-36s %10.2f %10.2f\n", "bare", b, 1.0);
  std::printf("%-36s %10.2f %10.2f\n", "CWnd with a message map (ours)", m, m / b);
  std::printf("%-36s %10.2f %10.2f\n", "SetWindowSubclass, passing on", c, c / b);
  std::printf("goal: ours at most %.0fx bare: %s\n", kGoal, m / b <= kGoal ? "met" : "MISSED");

  ::RemoveWindowSubclass(comctl, &PassOn, 1);
  mappedTree.UnsubclassWindow();
  host.UnsubclassWindow();
  ::DestroyWindow(parent);
  return 0;
}
