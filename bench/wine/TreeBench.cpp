// Times the folder tree control under Wine against a bare tree view (no subclass, no
// provider) doing the same tree-view work in the same run, side by side in one visible
// window over the stand-in MAPI provider:
//   20 stores initialised;  the first expansion of a folder with 5,000 subfolders;
//   the recursive load of 10,000 folders;  "check all" on 1,000 loaded subfolders, shown
//   and hidden (the goal for "check all" is shown against hidden).
// Each figure is the median of a few rounds, messages dispatched and the window painted.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/wine/Clock.h"
#include "OrvMAPITree/OrvMAPITreeCtrl.h"
#include "mapi/MAPISession.h"
#include "standins/mapi32/StandinMapi.h"

namespace {

constexpr int kRounds = 5;
constexpr int kStores = 20;
constexpr int kWide = 5000;
constexpr int kDeepTop = 100, kDeepEach = 99;  // 100 + 100 * 99 = 10,000 folders
constexpr int kChecks = 1000;

std::string Name(const char* prefix, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%05d", prefix, n);
  return text;
}

std::string Folders(const char* prefix, int count, const std::function<std::string(int)>& inner = nullptr) {
  std::string json;
  for (int i = 0; i < count; ++i) {
    if (i) json += ',';
    json += "{\"name\":\"" + Name(prefix, i) + "\",\"containerClass\":\"IPF.Note\",\"folders\":[" +
            (inner ? inner(i) : std::string()) + "]}";
  }
  return json;
}

// One store "Bench" with the wide, deep and check folders, and 19 small stores.
std::string Fixture() {
  std::string deep = Folders("D", kDeepTop, [](int) { return Folders("E", kDeepEach); });
  std::string json = "{\"stores\":[{\"name\":\"Bench\",\"default\":true,\"folders\":["
                     "{\"name\":\"Wide\",\"folders\":[" + Folders("W", kWide) + "]},"
                     "{\"name\":\"Deep\",\"folders\":[" + deep + "]},"
                     "{\"name\":\"Checks\",\"folders\":[" + Folders("C", kChecks) + "]}]}";
  for (int s = 1; s < kStores; ++s) {
    json += ",{\"name\":\"" + Name("Store ", s) + "\",\"folders\":[{\"name\":\"Inbox\",\"special\":\"inbox\"},"
            "{\"name\":\"Sent Items\",\"special\":\"sent\"},{\"name\":\"Archive\"}]}";
  }
  return json + "]}";
}

// Milliseconds of the benchmarks' clock.
double Now() { return 1000.0 * Seconds(); }
// Dispatches what is queued (posted notices, paints) and paints the window.
void Pump(HWND window) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Median milliseconds of `timed` over the rounds, each after an untimed `prepare`.
double Median(HWND window, const std::function<void()>& prepare, const std::function<void()>& timed) {
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    prepare();
    Pump(window);
    const double start = Now();
    timed();
    Pump(window);
    rounds.push_back(Now() - start);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

// The bare tree view: the same items, inserted directly.
HTREEITEM BareInsert(HWND tree, HTREEITEM parent, const std::string& text, bool children, int state = 0) {
  TVINSERTSTRUCTA insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = const_cast<char*>(text.c_str());
  insert.item.state = INDEXTOSTATEIMAGEMASK(state);
  insert.item.stateMask = TVIS_STATEIMAGEMASK;
  insert.item.cChildren = children ? 1 : 0;
  return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

HTREEITEM Child(HWND tree, HTREEITEM parent, const char* text) {
  char buffer[64];
  for (HTREEITEM i = TreeView_GetChild(tree, parent); i; i = TreeView_GetNextSibling(tree, i)) {
    TVITEMA item{};
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = i;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    if (std::string(buffer) == text) return i;
  }
  return nullptr;
}

// The MAPI reads of one expansion without the tree: the hierarchy table, then each
// subfolder opened and its five properties read.
void ReadLikeTheTree(IMAPISession* session, const FolderItemData* folder) {
  CComPtr<IMsgStore> store;
  session->OpenMsgStore(0, folder->StoreEntryID.Count(), folder->StoreEntryID.View(), &__uuidof(IMsgStore),
                        MAPI_BEST_ACCESS | MDB_TEMPORARY | MDB_NO_MAIL, &store);
  CComPtr<IMAPIFolder> parent;
  ULONG type = 0;
  store->OpenEntry(folder->EntryID.Count(), folder->EntryID.View(), &__uuidof(IMAPIFolder), 0, &type,
                   reinterpret_cast<IUnknown**>(&parent));
  CComPtr<IMAPITable> table;
  parent->GetHierarchyTable(0, &table);
  SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
  SRowSet* rows = nullptr;
  HrQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows);
  SizedSPropTagArray(5, tags) = {5,
                                 {PR_STORE_ENTRYID, PR_ENTRYID, PR_DISPLAY_NAME_A, PR_SUBFOLDERS, PR_CONTAINER_CLASS_A}};
  for (ULONG i = 0; rows && i < rows->cRows; ++i) {
    const SBinary& id = rows->aRow[i].lpProps[0].Value.bin;
    CComPtr<IMAPIFolder> child;
    parent->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &__uuidof(IMAPIFolder), 0, &type,
                      reinterpret_cast<IUnknown**>(&child));
    ULONG count = 0;
    SPropValue* props = nullptr;
    child->GetProps(reinterpret_cast<SPropTagArray*>(&tags), 0, &count, &props);
    MAPIFreeBuffer(props);
  }
  FreeProws(rows);
}

// The messages the thread sends to `window` while `fn` runs.
long g_counted = 0;
HWND g_countedWindow = nullptr;
LRESULT CALLBACK CountHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && reinterpret_cast<const CWPSTRUCT*>(lParam)->hwnd == g_countedWindow) ++g_counted;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
long CountMessages(HWND window, const std::function<void()>& fn) {
  g_counted = 0;
  g_countedWindow = window;
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, &CountHook, nullptr, GetCurrentThreadId());
  fn();
  UnhookWindowsHookEx(hook);
  return g_counted;
}

void Row(const char* what, double ours, double bare, const char* goal = nullptr) {
  std::printf("  %-44s %9.1f ms %9.1f ms %7.2fx%s%s\n", what, ours, bare, ours / bare, goal ? "  goal " : "",
              goal ? goal : "");
}

}  // namespace

int main() {
  StandinMapiApi mapi;
  if (!mapi.ok() || FAILED(mapi.LoadFixture(Fixture()))) {
    std::fprintf(stderr, "bench: the stand-in provider did not load the fixture: %s\n", mapi.LastLoadError().c_str());
    return 1;
  }
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "HalvernTreeBench";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, windowClass.lpszClassName, "Folder tree bench", WS_OVERLAPPEDWINDOW, 0, 0, 820,
                                620, nullptr, nullptr, windowClass.hInstance, nullptr);
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT;
  HWND ourWindow = CreateWindowExA(0, WC_TREEVIEWA, "", style, 5, 5, 400, 580, window,
                                   reinterpret_cast<HMENU>(109), windowClass.hInstance, nullptr);
  HWND bare = CreateWindowExA(0, WC_TREEVIEWA, "", style, 410, 5, 400, 580, window,
                              reinterpret_cast<HMENU>(110), windowClass.hInstance, nullptr);
  if (!window || !ourWindow || !bare) {
    std::fprintf(stderr, "bench: no window (is there a display?)\n");
    return 1;
  }
  CWnd host;  // offers the trees' notifications to the control
  host.SubclassWindow(window);
  COrvMAPITreeCtrl tree;
  tree.SubclassWindow(ourWindow);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, 0, 0);
  HIMAGELIST checks = ImageList_Create(13, 13, ILC_COLOR8 | ILC_MASK, 0, 0);
  TreeView_SetImageList(bare, images, TVSIL_NORMAL);
  TreeView_SetImageList(bare, checks, TVSIL_STATE);
  ShowWindow(window, SW_SHOW);
  Pump(window);

  COrvMAPISession session;
  CComPtr<IMAPISession> mapiSession = session.Session();
  HTREEITEM benchRoot = nullptr;
  auto initialise = [&] {
    tree.Clear();
    tree.Initialize(mapiSession, ftAll);
    benchRoot = TreeView_GetRoot(ourWindow);
  };
  auto ourFolder = [&](const char* name) {
    TreeView_Expand(ourWindow, benchRoot, TVE_EXPAND);
    return Child(tree, benchRoot, name);
  };
  std::printf("Folder tree under Wine (median of %d rounds; bare: a tree view without subclass or provider)\n",
              kRounds);
  std::printf("  %-44s %12s %12s %8s\n", "", "control", "bare", "ratio");

  // A message to each tree: the cost the subclass adds to every one.
  double messageCost = 0, bareMessageCost = 0;
  {
    constexpr int kMessages = 2000;
    auto messages = [&](HWND target) {
      return Median(window, [] {}, [&] {
        for (int i = 0; i < kMessages; ++i) SendMessageA(target, TVM_GETCOUNT, 0, 0);
      }) * 1000.0 / kMessages;
    };
    const double ours = messages(ourWindow), plain = messages(bare);
    messageCost = ours;
    bareMessageCost = plain;
    std::printf("  %-44s %9.2f us %9.2f us %7.1fx\n", "one message (TVM_GETCOUNT)", ours, plain, ours / plain);
  }

  // 20 stores.
  {
    const double ours = Median(window, [&] { tree.Clear(); }, [&] { tree.Initialize(mapiSession, ftAll); });
    const double plain = Median(window, [&] { TreeView_DeleteAllItems(bare); }, [&] {
      for (int s = 0; s < kStores; ++s) BareInsert(bare, TVI_ROOT, Name("Store ", s), true);
      SendMessageA(bare, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    });
    Row("20 stores initialised", ours, plain);
  }

  // The first expansion of 5,000 subfolders.
  {
    HTREEITEM wide = nullptr;
    const double ours = Median(window, [&] { initialise(); wide = ourFolder("Wide"); }, [&] {
      TreeView_Expand(ourWindow, wide, TVE_EXPAND);
    });
    HTREEITEM parent = nullptr;
    const double plain = Median(window, [&] {
      TreeView_DeleteAllItems(bare);
      parent = BareInsert(bare, TVI_ROOT, "Wide", true);
    }, [&] {
      for (int i = 0; i < kWide; ++i) BareInsert(bare, parent, Name("W", i), false);
      TreeView_Expand(bare, parent, TVE_EXPAND);
    });
    Row("first expansion, 5,000 subfolders", ours, plain);
    // The control sorts the children once expanded: the bare tree's same work with it.
    const double plainSorted = Median(window, [&] {
      TreeView_DeleteAllItems(bare);
      parent = BareInsert(bare, TVI_ROOT, "Wide", true);
    }, [&] {
      for (int i = 0; i < kWide; ++i) BareInsert(bare, parent, Name("W", i), false);
      TreeView_Expand(bare, parent, TVE_EXPAND);
      SendMessageA(bare, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(parent));
    });
    Row("  against a bare tree that sorts them too", ours, plainSorted);

    // What the provider alone takes for the same reads, and what the expansion would take
    // if a message to the subclassed tree cost what one to a bare tree does (the messages
    // of one expansion counted with a hook, priced at the difference measured above).
    const double provider = Median(window, [] {}, [&] { ReadLikeTheTree(mapiSession, tree.GetFolderItemData(wide)); });
    initialise();
    wide = ourFolder("Wide");
    const long messages = CountMessages(ourWindow, [&] { TreeView_Expand(ourWindow, wide, TVE_EXPAND); });
    const double estimate = ours - messages * (messageCost - bareMessageCost) / 1000.0;
    std::printf("  %-44s %9.1f ms\n", "  of which the provider's reads", provider);
    std::printf("  %-44s %9ld\n", "  messages to the tree", messages);
    std::printf("  %-44s %9.1f ms %9.1f ms %7.2fx  (estimate)\n", "  with messages at the bare cost", estimate, plain,
                estimate / plain);
    std::printf("  %-44s %9.1f ms %9.1f ms %7.2fx\n", "  without the provider's reads", ours - provider, plain,
                (ours - provider) / plain);
    Row("  the same against the bare tree that sorts", ours - provider, plainSorted, "<= 1.5x");
    TreeView_Expand(ourWindow, wide, TVE_COLLAPSE);
  }

  // The recursive load of 10,000 folders (under a collapsed folder).
  {
    HTREEITEM deep = nullptr;
    const double ours = Median(window, [&] { initialise(); deep = ourFolder("Deep"); }, [&] {
      tree.LoadChildrenFoldersRecursive(tree.GetFolderItemData(deep));
    });
    HTREEITEM parent = nullptr;
    const double plain = Median(window, [&] {
      TreeView_DeleteAllItems(bare);
      parent = BareInsert(bare, TVI_ROOT, "Deep", true);
    }, [&] {
      for (int i = 0; i < kDeepTop; ++i) {
        HTREEITEM top = BareInsert(bare, parent, Name("D", i), true);
        for (int j = 0; j < kDeepEach; ++j) BareInsert(bare, top, Name("E", j), false);
      }
    });
    Row("recursive load, 10,000 folders", ours, plain);
  }

  // "Check all" on 1,000 loaded subfolders, shown and hidden; the bare tree sets the same
  // states on shown items with drawing suspended as the control does it.
  {
    initialise();
    HTREEITEM folder = ourFolder("Checks");
    TreeView_Expand(ourWindow, folder, TVE_EXPAND);
    tree.SetCheckState(folder, csUnchecked);
    auto uncheck = [&] { tree.ChangeCheckState(folder, caUncheckAll); };
    auto checkAll = [&] { tree.ChangeCheckState(folder, caCheckAll); };
    const double shown = Median(window, uncheck, checkAll);
    TreeView_Expand(ourWindow, folder, TVE_COLLAPSE);
    const double hidden = Median(window, uncheck, checkAll);

    HTREEITEM parent = nullptr;
    std::vector<HTREEITEM> items;
    TreeView_DeleteAllItems(bare);
    parent = BareInsert(bare, TVI_ROOT, "Checks", true, 1);
    for (int i = 0; i < kChecks; ++i) items.push_back(BareInsert(bare, parent, Name("C", i), false, 1));
    TreeView_Expand(bare, parent, TVE_EXPAND);
    auto setAll = [&](int state) {
      SendMessageA(bare, WM_SETREDRAW, FALSE, 0);
      DefWindowProcA(bare, WM_SETREDRAW, FALSE, 0);
      for (HTREEITEM i : items) TreeView_SetItemState(bare, i, INDEXTOSTATEIMAGEMASK(state), TVIS_STATEIMAGEMASK);
      TreeView_SetItemState(bare, parent, INDEXTOSTATEIMAGEMASK(state), TVIS_STATEIMAGEMASK);
      DefWindowProcA(bare, WM_SETREDRAW, TRUE, 0);
      SendMessageA(bare, WM_SETREDRAW, TRUE, 0);
      InvalidateRect(bare, nullptr, TRUE);
    };
    const double plain = Median(window, [&] { setAll(1); }, [&] { setAll(3); });
    Row("check all, 1,000 shown subfolders", shown, plain);
    Row("check all, 1,000 hidden subfolders", hidden, plain);
    std::printf("  %-44s %9.2fx  goal <= 3x\n", "check all: shown / hidden", shown / hidden);
  }

  tree.Clear();
  tree.UnsubclassWindow();
  host.UnsubclassWindow();
  DestroyWindow(window);
  ImageList_Destroy(images);
  ImageList_Destroy(checks);
  return 0;
}
