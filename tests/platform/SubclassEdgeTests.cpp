// Subclassing at its edges: an object that ends its own life inside one of its handlers,
// and another party's subclass that was there before ours and goes while ours stays.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "platform/Controls.h"

namespace {

constexpr UINT kPing = WM_APP + 6;
constexpr UINT kClose = WM_APP + 7;
constexpr unsigned char kGone = 0xAB;

// Destroys its window from a handler; its PostNcDestroy ends the object's life, as a
// self-owning window object does, and marks its storage so that a later write shows.
class CSelfEnding : public CWnd {
 public:
  static const Platform::MessageMap* GetThisMessageMap() {
    static const Platform::MessageEntry entries[] = {Platform::OnMessage<&CSelfEnding::OnClose>(kClose)};
    static const Platform::MessageMap map{CWnd::GetThisMessageMap(), entries};
    return &map;
  }
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 protected:
  void PostNcDestroy() override {
    void* storage = this;
    this->~CSelfEnding();
    std::memset(storage, kGone, sizeof(CSelfEnding));
  }

 private:
  LRESULT OnClose(WPARAM, LPARAM) {
    ::DestroyWindow(m_hWnd);
    return 7;
  }
};

class CPing : public CWnd {
 public:
  static const Platform::MessageMap* GetThisMessageMap() {
    static const Platform::MessageEntry entries[] = {Platform::OnMessage<&CPing::OnPing>(kPing)};
    static const Platform::MessageMap map{CWnd::GetThisMessageMap(), entries};
    return &map;
  }
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 private:
  LRESULT OnPing(WPARAM, LPARAM) { return 42; }
};

LRESULT CALLBACK Beneath(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

HWND Tree() {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TREEVIEW_CLASSES};
  ::InitCommonControlsEx(&icc);
  return ::CreateWindowExA(0, WC_TREEVIEWA, "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
}

TEST(SubclassEdge, AnObjectThatEndsInItsOwnHandlerIsNotTouchedAfterwards) {
  alignas(CSelfEnding) unsigned char storage[sizeof(CSelfEnding)];
  auto* object = new (storage) CSelfEnding;
  HWND tree = Tree();
  ASSERT_TRUE(object->SubclassWindow(tree));
  EXPECT_EQ(::SendMessageA(tree, kClose, 0, 0), 7);
  EXPECT_FALSE(::IsWindow(tree));
  size_t touched = 0;
  for (unsigned char b : storage) touched += b != kGone;
  EXPECT_EQ(touched, 0u) << "the window procedure wrote to the object after its PostNcDestroy";
}

// Removing a comctl32 subclass that was there before ours restores the procedure it saved,
// which unhooks ours. What holds then: the window no longer leads to the object, the
// object's going leaves nothing behind, and a later object on the handle is really installed.
TEST(SubclassEdge, ASubclassBeneathOursThatGoesLeavesOursInPlace) {
  struct Case {
    const char* name;
    bool windowFirst;  // the window is destroyed before the unhooked object goes
  };
  for (const Case& c : {Case{"object first", false}, Case{"window first", true}}) {
    SCOPED_TRACE(c.name);
    HWND tree = Tree();
    ASSERT_TRUE(::SetWindowSubclass(tree, &Beneath, 9, 0));
    {
      CPing object;
      ASSERT_TRUE(object.SubclassWindow(tree));
      EXPECT_EQ(::SendMessageA(tree, kPing, 0, 0), 42);
      ASSERT_TRUE(::RemoveWindowSubclass(tree, &Beneath, 9));
      EXPECT_EQ(CWnd::FromHandlePermanent(tree), nullptr) << "an unhooked object is not the window's";
      if (c.windowFirst) ::DestroyWindow(tree);
    }
    if (!c.windowFirst) {
      CPing next;
      ASSERT_TRUE(next.SubclassWindow(tree));
      EXPECT_EQ(::SendMessageA(tree, kPing, 0, 0), 42) << "the later object really receives the messages";
      EXPECT_EQ(CWnd::FromHandlePermanent(tree), &next);
      ::DestroyWindow(tree);
      EXPECT_EQ(next.m_hWnd, nullptr);
    }
    EXPECT_EQ(CWnd::FromHandlePermanent(tree), nullptr);
  }
}

}  // namespace
