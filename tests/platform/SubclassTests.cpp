// Binding wrappers to real windows: handle-only controls leave the window alone; a class
// with a message map subclasses it, finds its object on every message, and leaves the
// window working whichever of the window, the object or another subclass goes first.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <typeinfo>

#include "platform/Controls.h"

namespace {

constexpr UINT kPing = WM_APP + 5;

// Counts what reaches it; kPing answers 42 from the map, everything else goes on.
class CPingWnd : public CWnd {
 public:
  explicit CPingWnd(int* pings) : m_pings(pings) {}
  static const Platform::MessageMap* GetThisMessageMap() {
    static const Platform::MessageEntry entries[] = {Platform::OnMessage<&CPingWnd::OnPing>(kPing)};
    static const Platform::MessageMap map{CWnd::GetThisMessageMap(), entries};
    return &map;
  }
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
  int ncDestroys = 0;

 protected:
  void PostNcDestroy() override { ++ncDestroys; }

 private:
  LRESULT OnPing(WPARAM, LPARAM) {
    ++*m_pings;
    return 42;
  }
  int* m_pings;
};

// Another party's subclass on top of ours: counts kPing and passes everything on.
int g_otherPings = 0;
LRESULT CALLBACK OtherSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == kPing) ++g_otherPings;
  return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

class SubclassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&icc);
    parent = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    g_otherPings = 0;
  }
  void TearDown() override {
    if (::IsWindow(parent)) ::DestroyWindow(parent);
  }
  HWND Child(const char* className) const {
    return ::CreateWindowExA(0, className, "", WS_CHILD, 0, 0, 100, 100, parent, nullptr, nullptr, nullptr);
  }
  static LONG_PTR Proc(HWND hwnd) { return ::GetWindowLongPtrA(hwnd, GWLP_WNDPROC); }

  HWND parent = nullptr;
};

template <class Control>
void ExpectBindsByHandle(HWND window) {
  SCOPED_TRACE(typeid(Control).name());
  const LONG_PTR before = ::GetWindowLongPtrA(window, GWLP_WNDPROC);
  Control control;
  ASSERT_TRUE(control.SubclassWindow(window));
  EXPECT_EQ(control.m_hWnd, window);
  EXPECT_EQ(::GetWindowLongPtrA(window, GWLP_WNDPROC), before) << "its messages go straight to the control";
  EXPECT_EQ(control.UnsubclassWindow(), window);
  EXPECT_EQ(control.m_hWnd, nullptr);
  EXPECT_FALSE(control.SubclassWindow(nullptr));
}

TEST_F(SubclassTest, ControlsWithoutAMessageMapHoldTheHandleOnly) {
  ExpectBindsByHandle<CButton>(Child("BUTTON"));
  ExpectBindsByHandle<CEdit>(Child("EDIT"));
  ExpectBindsByHandle<CListCtrl>(Child(WC_LISTVIEWA));
  ExpectBindsByHandle<CProgressCtrl>(Child(PROGRESS_CLASSA));
}

TEST_F(SubclassTest, EveryMessageReachesTheObjectAndTheWindowGoingUnbindsIt) {
  int pings = 0;
  HWND tree = Child(WC_TREEVIEWA);
  CPingWnd object(&pings);
  ASSERT_TRUE(object.SubclassWindow(tree));
  EXPECT_FALSE(object.SubclassWindow(Child("BUTTON"))) << "one window per object";
  CPingWnd second(&pings);
  EXPECT_FALSE(second.SubclassWindow(tree)) << "one object per window";
  EXPECT_EQ(CWnd::FromHandlePermanent(tree), &object);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(::SendMessageA(tree, kPing, 0, 0), 42);
  EXPECT_EQ(pings, 3);
  // The control's own messages still work through the default processing.
  TVINSERTSTRUCTA insert{};
  insert.hParent = TVI_ROOT;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<char*>("Inbox");
  EXPECT_NE(::SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)), 0);
  EXPECT_EQ(::SendMessageA(tree, TVM_GETCOUNT, 0, 0), 1);

  ::DestroyWindow(tree);
  EXPECT_EQ(object.m_hWnd, nullptr);
  EXPECT_EQ(object.ncDestroys, 1);
  EXPECT_EQ(CWnd::FromHandlePermanent(tree), nullptr);
}

TEST_F(SubclassTest, AnObjectThatGoesFirstGivesTheWindowItsProcedureBack) {
  int pings = 0;
  HWND tree = Child(WC_TREEVIEWA);
  const LONG_PTR original = Proc(tree);
  {
    CPingWnd object(&pings);
    ASSERT_TRUE(object.SubclassWindow(tree));
    EXPECT_NE(Proc(tree), original);
  }
  EXPECT_EQ(Proc(tree), original);
  EXPECT_EQ(CWnd::FromHandlePermanent(tree), nullptr);
  EXPECT_EQ(::SendMessageA(tree, kPing, 0, 0), 0);
  EXPECT_EQ(pings, 0);
}

TEST_F(SubclassTest, AnotherSubclassOnTopKeepsWorkingWhicheverGoesFirst) {
  struct Case {
    const char* name;
    bool objectFirst;  // our object goes before the other subclass is removed
  };
  for (const Case& c : {Case{"object first", true}, Case{"other first", false}}) {
    SCOPED_TRACE(c.name);
    g_otherPings = 0;
    int pings = 0;
    HWND tree = Child(WC_TREEVIEWA);
    const LONG_PTR original = Proc(tree);
    auto object = std::make_unique<CPingWnd>(&pings);
    ASSERT_TRUE(object->SubclassWindow(tree));
    ASSERT_TRUE(::SetWindowSubclass(tree, &OtherSubclass, 7, 0));
    EXPECT_EQ(::SendMessageA(tree, kPing, 0, 0), 42);
    EXPECT_EQ(g_otherPings, 1);
    if (c.objectFirst) {
      object.reset();  // ours stays in the chain under the other one and passes messages on
      EXPECT_EQ(::SendMessageA(tree, kPing, 0, 0), 0);
      EXPECT_EQ(g_otherPings, 2);
      // A new object takes the window over through the procedure still in the chain.
      CPingWnd next(&pings);
      ASSERT_TRUE(next.SubclassWindow(tree));
      EXPECT_EQ(::SendMessageA(tree, kPing, 0, 0), 42);
      EXPECT_EQ(pings, 2);
      next.UnsubclassWindow();
      ASSERT_TRUE(::RemoveWindowSubclass(tree, &OtherSubclass, 7));
    } else {
      ASSERT_TRUE(::RemoveWindowSubclass(tree, &OtherSubclass, 7));
      EXPECT_EQ(::SendMessageA(tree, kPing, 0, 0), 42);
      object.reset();
      EXPECT_EQ(Proc(tree), original);
    }
    EXPECT_EQ(::SendMessageA(tree, TVM_GETCOUNT, 0, 0), 0) << "the control still answers";
    ::DestroyWindow(tree);
    EXPECT_EQ(CWnd::FromHandlePermanent(tree), nullptr);
  }
}

TEST_F(SubclassTest, AWideWindowKeepsItsWideText) {
  HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 100, 20, parent, nullptr, nullptr, nullptr);
  ASSERT_TRUE(::IsWindowUnicode(edit));
  int pings = 0;
  CPingWnd object(&pings);
  ASSERT_TRUE(object.SubclassWindow(edit));
  EXPECT_TRUE(::IsWindowUnicode(edit));
  const std::wstring text = L"\x0416\x4E2D\x20AC";  // not in the ANSI code page
  ::SetWindowTextW(edit, text.c_str());
  wchar_t read[16] = {};
  ::GetWindowTextW(edit, read, 16);
  EXPECT_EQ(std::wstring(read), text);
}

TEST_F(SubclassTest, AnObjectThatGoesOnAnotherThreadIsUnboundByTheWindowsThread) {
  int pings = 0;
  auto object = std::make_unique<CPingWnd>(&pings);
  HWND tree = nullptr;
  LONG_PTR original = 0;
  HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD uiThread = 0;
  std::thread ui([&] {
    uiThread = ::GetCurrentThreadId();
    tree = ::CreateWindowExA(0, WC_TREEVIEWA, "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    original = Proc(tree);
    const BOOL bound = object->SubclassWindow(tree);
    MSG msg;
    ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for the quit message
    ::SetEvent(ready);
    if (bound) {
      while (::GetMessageA(&msg, nullptr, 0, 0) > 0) ::DispatchMessageA(&msg);
    }
    ::DestroyWindow(tree);
  });
  ASSERT_EQ(::WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(::SendMessageA(tree, kPing, 0, 0), 42);
  object.reset();
  EXPECT_EQ(Proc(tree), original);
  EXPECT_EQ(::SendMessageA(tree, kPing, 0, 0), 0) << "the message reaches the control, not the object that went";
  EXPECT_EQ(pings, 1);
  ::PostThreadMessageA(uiThread, WM_QUIT, 0, 0);
  ui.join();
  ::CloseHandle(ready);
}

TEST_F(SubclassTest, AWindowOfAnotherThreadIsNotSubclassed) {
  HWND tree = Child(WC_TREEVIEWA);
  int pings = 0;
  BOOL bound = TRUE;
  std::thread([&] {
    CPingWnd object(&pings);
    bound = object.SubclassWindow(tree);
  }).join();
  EXPECT_FALSE(bound) << "its messages run on its own thread, whose table would not know the object";
  EXPECT_EQ(::SendMessageA(tree, kPing, 0, 0), 0);
}

}  // namespace
